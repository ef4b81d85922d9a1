/*
 * Picks the colours of trends and works out the ranges and scales a chart of them needs. A colour
 * is keyed in the scheme by group and place, with group -1 keyed by trend number; change_color
 * writes the series' own entry, may spread it through apply_color_everywhere and stores the scheme
 * last. The list computes its results from the series at each call, and only store_full_range
 * writes to the list.
 */
#include "gui/views/trend_serie.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/color_scheme.h"
#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/prompt.h"

namespace {

constexpr float float_epsilon = std::numeric_limits<float>::epsilon();

QString tr(const char* text) { return QCoreApplication::translate("trend_serie", text); }

// Earlier (or later) of two times, a null time counting as none.
timestamp union_begin(timestamp a, timestamp b) { return a.is_null() ? b : b.is_null() ? a : std::min(a, b); }
timestamp union_end(timestamp a, timestamp b) { return a.is_null() ? b : b.is_null() ? a : std::max(a, b); }

template <class Pred>
trend_serie_list::range union_range(const std::deque<trend_serie>& series, Pred take) {
    timestamp begin, end;
    for (const trend_serie& s : series) {
        if (!take(s) || !s.record) continue;
        begin = union_begin(begin, s.record->start);
        end = union_end(end, s.record->finish);
    }
    return {begin, end};
}

}  // namespace

trend_serie::trend_serie(const trend_record* record, int running_index, int group, color_scheme* scheme)
    : record(record), index(group == -1 && record ? record->info.num : running_index), group(group),
      scheme(scheme) {}

QColor trend_serie::color() const {
    const auto place = static_cast<std::uint32_t>(std::max(index, 0));
    if (scheme) {
        const QColor c = scheme->color(group, place);
        if (c.isValid()) return c;
    }
    return default_trend_color(place);
}

// A grouped series knows its position, not its trend number, so the number is looked up in the
// group: position 2 holding trend 14 spreads with 14. If the write at the end throws, the scheme
// in memory keeps the new colour.
void trend_serie::change_color(const QColor& c, bool save) {
    if (!scheme || !record) return;
    scheme->set_color(group, static_cast<std::uint32_t>(std::max(index, 0)), c, true);
    if (group == -1) {
        apply_color_everywhere(c, index);
    } else if (record->owner) {
        // Held so that g stays valid while the user answers the question.
        if (auto groups = record->owner->get_trend_groups()) {
            // Groups are addressed by their number, as the scheme keys them.
            if (const trend_group* g = groups->groups.find(group);
                g && index >= 0 && static_cast<std::size_t>(index) < g->size())
                apply_color_everywhere(c, (*g)[static_cast<std::size_t>(index)].number);
        }
    }
    if (save && record->owner) database::instance().write_color_scheme(*scheme, record->owner->id);
}

// Say trend 14 stands at place 2 of group 1, at place 0 of group 5 and under -1. Changed from
// group 1, its own entry is skipped, the question comes at group 5, and -1 follows without a
// second one. A No returns before anything is written here.
void trend_serie::apply_color_everywhere(const QColor& c, std::int32_t n) {
    if (!scheme || !record || !record->owner) return;
    auto groups = record->owner->get_trend_groups();
    bool asked = false;
    auto ask = [&] {
        const auto answer = prompts().question(nullptr, tr("Trend color changing"),
                                               tr("Change the color for this trend everywhere?"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        asked = true;
        return answer == QMessageBox::Yes;
    };
    if (groups) {
        for (const trend_group& g : groups->groups) {
            for (std::size_t p = 0; p < g.size(); ++p) {
                if (g[p].number != n) continue;
                if (g.number == group && static_cast<int>(p) == index) continue;
                if (!asked && !ask()) return;
                scheme->set_color(g.number, static_cast<std::uint32_t>(p), c, true);
            }
        }
    }
    // With group -1 this entry is the series' own, already written by change_color.
    if (group != -1 && (asked || ask())) scheme->set_color(-1, static_cast<std::uint32_t>(n), c, true);
}

bool trend_serie_list::any_shown() const {
    return std::any_of(series.begin(), series.end(), [](const trend_serie& s) { return s.shown; });
}

// Clips first and widens after, so filter ends are widened too: 10.3 to 20.1 seconds becomes 10 to
// 21, while an end on a whole second stays.
trend_serie_list::range trend_serie_list::time_range() const {
    auto [begin, end] = union_range(series, [](const trend_serie& s) { return s.shown; });
    // Nothing stored: there is nothing to clip either.
    if (filter_set && !(begin.is_null() && end.is_null())) {
        if (!range_begin.is_null() && range_begin > begin) begin = range_begin;
        // A filter that ends before the data gives an empty range, not a reversed one: with data
        // from 10 to 20 and a filter end of 5, the end becomes 10.
        if (!range_end.is_null() && range_end < end) end = std::max(range_end, begin);
    }
    constexpr std::int64_t second = duration::ticks_per_second;
    begin = timestamp(begin.ticks() / second * second);
    if (end.ticks() % second != 0) end = timestamp((end.ticks() / second + 1) * second);
    return {begin, end};
}

// Hidden series count too, so hiding one does not narrow the stored range.
void trend_serie_list::store_full_range() {
    std::tie(range_begin, range_end) = union_range(series, [](const trend_serie&) { return true; });
}

trend_serie_list::range trend_serie_list::filter_range() const {
    if (range_begin.is_null() && range_end.is_null()) return time_range();
    return {range_begin, range_end};
}

bool trend_serie_list::same_scale() const {
    const trend_serie* first = nullptr;
    for (const trend_serie& s : series) {
        if (!s.shown || !s.record) continue;
        if (!first) {
            first = &s;
            continue;
        }
        const trend::information& a = first->record->info;
        const trend::information& b = s.record->info;
        if (a.eu != b.eu || std::fabs(a.low - b.low) > float_epsilon || std::fabs(a.high - b.high) > float_epsilon)
            return false;
    }
    return true;
}

// gcd(0, x) is x, so the first shown series sets the value; 200 ms and 500 ms give 100 ms, finer
// than either. No shown series gives zero.
duration trend_serie_list::min_interval() const {
    std::int64_t g = 0;
    for (const trend_serie& s : series)
        if (s.shown && s.record) g = std::gcd(g, s.record->info.period.ticks());
    return duration(g);
}

// The flag lets the first series set both limits, as a start from 0 would stretch 20..50 down to
// 0. Limits 0.5 and 99.2 become 0 and 100; no shown series gives 0 and 0.
std::pair<double, double> trend_serie_list::value_range() const {
    bool any = false;
    double low = 0, high = 0;
    for (const trend_serie& s : series) {
        if (!s.shown || !s.record) continue;
        const double l = s.record->info.low, h = s.record->info.high;
        low = any ? std::min(low, l) : l;
        high = any ? std::max(high, h) : h;
        any = true;
    }
    if (!any) return {0, 0};
    return {std::floor(low), std::ceil(high)};
}
