#pragma once
// One trend of a device as the trends view and the chart show it, and the
// list of them with the selection and the time filter. The records and the
// colour scheme belong to the device in the open archive; a series only
// points at them.

#include <QColor>

#include <cstdint>
#include <deque>
#include <utility>

#include "common/timestamp.h"

class color_scheme;
class trend_record;

class trend_serie {
public:
    // An ungrouped trend (group -1) is placed by its trend number instead of
    // the running index.
    trend_serie(const trend_record* record, int running_index, int group, color_scheme* scheme);

    // The scheme's colour for the series' place, else the default palette's.
    QColor color() const;
    // Sets the series' own entry, offers to spread the colour to the trend's
    // other entries, and stores the scheme when save is true.
    void change_color(const QColor& c, bool save);
    // Colours every other entry of trend number n after one question.
    void apply_color_everywhere(const QColor& c, std::int32_t n);

    const trend_record* record = nullptr;
    bool shown = true;
    int index = 0;
    int group = -1;
    color_scheme* scheme = nullptr;
};

class trend_serie_list {
public:
    using range = std::pair<timestamp, timestamp>;

    bool any_shown() const;
    // The chartable range of the shown series: clipped by the filter when it
    // is set, widened to whole seconds.
    range time_range() const;
    // Stores the union of all series' stored ranges as the list's range.
    void store_full_range();
    // The stored range, or the chartable range while none is stored.
    range filter_range() const;
    // Whether every shown series has the first one's unit, low and high.
    bool same_scale() const;
    // The greatest common divisor of the shown series' sample intervals.
    duration min_interval() const;
    // The shown series' lowest low (floor) and highest high (ceiling).
    std::pair<double, double> value_range() const;

    std::deque<trend_serie> series;
    int selected = -1;
    bool filter_set = false;
    timestamp range_begin;
    timestamp range_end;
};
