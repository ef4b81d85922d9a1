/*
 * Looks up, writes and serialises trend colours inside one JSON document. Reading and writing turn
 * the group and trend numbers into the same path, but reading creates nothing, while writing
 * builds the missing levels. Text carries the whole document, so loading replaces the complete
 * scheme at once.
 */
#include "core/color_scheme.h"

#include <array>

#include "common/text.h"

namespace {

// The place a (group, trend) pair addresses, or null when it does not exist.
const nlohmann::json* find_place(const nlohmann::json& value, std::int32_t group, std::uint32_t trend) {
    if (!value.is_object()) return nullptr;
    if (group == -1) {
        auto trends = value.find("trends");
        if (trends == value.end() || !trends->is_object()) return nullptr;
        auto it = trends->find(std::to_string(trend));
        return it == trends->end() ? nullptr : &*it;
    }
    auto groups = value.find("groups");
    if (groups == value.end() || !groups->is_object()) return nullptr;
    auto it = groups->find(std::to_string(group));
    // The size test has to come before the indexing below; a trend past the end of the array
    // counts as unset.
    if (it == groups->end() || !it->is_array() || it->size() <= trend) return nullptr;
    return &(*it)[trend];
}

}  // namespace

QColor color_scheme::color(std::int32_t group, std::uint32_t trend) const {
    const nlohmann::json* place = find_place(value, group, trend);
    // Null padding in a group's array is not a string, so it gives an invalid colour just as a
    // missing place does.
    if (!place || !place->is_string()) return QColor();
    return QColor(QString::fromStdString(place->get<std::string>()));
}

void color_scheme::set_color(std::int32_t group, std::uint32_t trend, const QColor& c, bool force) {
    // Reshapes whatever stands in the way into the layout the scheme needs.
    auto as_object = [](nlohmann::json& j) -> nlohmann::json& {
        if (!j.is_object()) j = nlohmann::json::object();
        return j;
    };
    nlohmann::json* place;
    if (group == -1) {
        place = &as_object(as_object(value)["trends"])[std::to_string(trend)];
    } else {
        nlohmann::json& list = as_object(as_object(value)["groups"])[std::to_string(group)];
        if (!list.is_array()) list = nlohmann::json::array();
        while (list.size() <= trend) list.push_back(nullptr);
        // Taken only after the padding, because push_back can move the elements. Writing trend 2
        // into a new group gives [null, null, colour].
        place = &list[trend];
    }
    if (place->is_null() || force) *place = c.name().toStdString();
}

std::wstring color_scheme::text() const {
    if (value.is_null()) return {};
    return from_utf8(value.dump());
}

void color_scheme::set_text(const std::wstring& text) {
    if (text.empty()) return;
    // Parsing finishes before the assignment, so a parser error leaves the previous scheme in
    // place.
    value = nlohmann::json::parse(to_utf8(text));
}

QColor default_trend_color(std::uint32_t index) {
    static const std::array<QColor, 12> palette{
        QColor(0, 0, 0),     QColor(160, 112, 64), QColor(0, 0, 255),    QColor(0, 176, 0),
        QColor(255, 128, 0), QColor(255, 0, 255),  QColor(176, 176, 136), QColor(0, 184, 184),
        QColor(0, 64, 144),  QColor(128, 0, 48),   QColor(172, 168, 40),  QColor(144, 104, 144),
    };
    // Index 12 wraps to the first colour, 13 to the second.
    return palette[index % palette.size()];
}
