#pragma once
// The colours in which a device's trends are drawn, kept as one JSON document:
// {"trends": {"<trend>": "#rrggbb"}, "groups": {"<group>": [colour or null, ...]}}.

#include <cstdint>
#include <string>

#include <QColor>
#include <nlohmann/json.hpp>

class color_scheme {
public:
    // Group -1 addresses the trends shown without a group. Invalid when unset.
    QColor color(std::int32_t group, std::uint32_t trend) const;
    // Writes the colour where none is set yet, or always when forced.
    void set_color(std::int32_t group, std::uint32_t trend, const QColor& c, bool force);

    // Compact JSON; empty while the scheme is unset.
    std::wstring text() const;
    // An empty text keeps the scheme; invalid JSON throws the parser's error.
    void set_text(const std::wstring& text);

    bool is_null() const { return value.is_null(); }
    bool operator==(const color_scheme& o) const { return value == o.value; }

    nlohmann::json value;
};

// The default palette colour of a trend index (twelve colours, repeating).
QColor default_trend_color(std::uint32_t index);
