#include "gui/views/chart_page_cache.h"

#include <algorithm>

#include "core/trend.h"
#include "database/database.h"

void chart_page_cache::clear() {
    trends_.clear();
    pages_held_ = 0;
}

void chart_page_cache::begin_render(database& db) {
    ++render_;
    const std::uint64_t v = trend_pages_version(db);
    if (!have_version_ || v != version_) clear();
    version_ = v;
    have_version_ = true;
}

void chart_page_cache::drop(trend_pages& t, std::size_t count, bool from_front) {
    count = std::min(count, t.pages.size());
    if (from_front) {
        // What stays covered starts just after the last page dropped.
        if (count == t.pages.size())
            t.low = t.high + duration(1);
        else
            t.low = t.pages[count].time;
        t.pages.erase(t.pages.begin(), t.pages.begin() + static_cast<std::ptrdiff_t>(count));
    } else {
        if (count == t.pages.size())
            t.high = t.low - duration(1);
        else
            t.high = t.pages[t.pages.size() - count - 1].time;
        t.pages.erase(t.pages.end() - static_cast<std::ptrdiff_t>(count), t.pages.end());
    }
    pages_held_ -= count;
}

bool chart_page_cache::make_room(std::size_t count, trend_pages& mine, timestamp low, timestamp high) {
    const std::size_t limit = bound_ / sizeof(page);
    if (count > limit) return false;
    while (pages_held_ + count > limit) {
        auto oldest = trends_.end();
        for (auto it = trends_.begin(); it != trends_.end(); ++it)
            if (&it->second != &mine && it->second.used != render_ && !it->second.pages.empty() &&
                (oldest == trends_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == trends_.end()) break;
        pages_held_ -= oldest->second.pages.size();
        trends_.erase(oldest);
    }
    if (pages_held_ + count <= limit) return true;
    // Then this trend's own pages outside the window, the farther end first.
    const auto before = static_cast<std::size_t>(
        std::lower_bound(mine.pages.begin(), mine.pages.end(), low,
                         [](const page& p, timestamp t) { return p.time < t; }) -
        mine.pages.begin());
    const auto after = static_cast<std::size_t>(
        mine.pages.end() - std::upper_bound(mine.pages.begin(), mine.pages.end(), high,
                                            [](timestamp t, const page& p) { return t < p.time; }));
    drop(mine, std::min(before, pages_held_ + count - limit), true);
    if (pages_held_ + count > limit) drop(mine, std::min(after, pages_held_ + count - limit), false);
    return pages_held_ + count <= limit;
}

void chart_page_cache::read_pages(database& db, const trend_record& record, timestamp from, timestamp to,
                                  std::deque<page>& into, bool at_front) {
    if (!at_front) {
        read_trend_pages(db, record, from, to, [&](const trend_data_page& p) {
            into.push_back(p);
            ++pages_held_;
        });
        return;
    }
    std::vector<page> read;
    read_trend_pages(db, record, from, to, [&](const trend_data_page& p) { read.push_back(p); });
    pages_held_ += read.size();
    into.insert(into.begin(), read.begin(), read.end());
}

void chart_page_cache::read_through(database& db, const trend_record& record, timestamp first, timestamp last,
                                    unsigned step, std::vector<trend_sample>& out) {
    database::trend_iterator it(record, db, first, last, step);
    for (; it.valid(); ++it) out.push_back(*it);
}

void chart_page_cache::read(database& db, const trend_record& record, timestamp first, timestamp last,
                            unsigned step, std::vector<trend_sample>& out) {
    // The iterator's own bounds: the trend's stored range, and the pages that
    // can hold a slot of it.
    first = std::max(first, record.start);
    last = std::min(last, record.finish);
    step = std::clamp(step, 1u, 128u);
    const std::int64_t span = trend_grid::span(record.info.period);
    if (last < first || span <= 0) return;
    const timestamp low = first - duration(span), high = last + duration(span);
    // At most this many pages, on the trend's page grid.
    const auto window_pages = static_cast<std::size_t>((high - low).ticks() / span + 1);

    if (window_pages > widest_) {
        // One that wide is seldom panned, and would cost more to hold than to
        // read. Room for what it yields at most, taken once: grown sample by
        // sample, the list would be copied and its fresh memory touched anew
        // at each doubling.
        const std::size_t per_page = step < 3 ? trend_data_page::slot_count / step
                                              : std::min<std::size_t>(trend_data_page::slot_count,
                                                                      3 * ((trend_data_page::slot_count + step - 1) / step));
        out.reserve(out.size() + window_pages * per_page);
        return read_through(db, record, first, last, step, out);
    }
    trend_pages& t = trends_[record.id];
    t.used = render_;
    if (t.low > t.high || high < t.low - duration(1) || t.high + duration(1) < low) {
        // Far from what is held: start afresh here.
        pages_held_ -= t.pages.size();
        t.pages.clear();
        t.low = low;
        t.high = low - duration(1);
    }
    // The pages the window adds on either side, at most.
    std::size_t added = 0;
    if (low < t.low) added += static_cast<std::size_t>((t.low - low).ticks() / span + 1);
    if (t.high < high) added += static_cast<std::size_t>((high - t.high).ticks() / span + 1);
    bool room = window_pages <= bound_ / sizeof(page) && make_room(added, t, low, high);
    // Room made from all of this trend's own pages: the whole window is read.
    if (room && t.low > t.high) room = make_room(window_pages, t, low, high);
    if (!room) return read_through(db, record, first, last, step, out);
    const std::size_t out_before = out.size();
    try {
        if (t.low > t.high) {
            // Nothing held: each page is thinned as it comes, while it is at hand.
            read_trend_pages(db, record, low, high, [&](const trend_data_page& p) {
                t.pages.push_back(p);
                ++pages_held_;
                thin_trend_page(t.pages.back(), record.info.period, step, first, last, out);
            });
            t.low = low;
            t.high = high;
            return;
        } else {
            if (low < t.low) {
                read_pages(db, record, low, t.low - duration(1), t.pages, true);
                t.low = low;
            }
            if (t.high < high) {
                read_pages(db, record, t.high + duration(1), high, t.pages, false);
                t.high = high;
            }
        }
    } catch (...) {
        // A read that failed half-way leaves nothing of the trend held, nor
        // half of its samples.
        out.resize(out_before);
        pages_held_ -= t.pages.size();
        trends_.erase(record.id);
        throw;
    }
    auto it = std::lower_bound(t.pages.begin(), t.pages.end(), low,
                               [](const page& p, timestamp x) { return p.time < x; });
    for (; it != t.pages.end() && it->time <= high; ++it)
        thin_trend_page(*it, record.info.period, step, first, last, out);
}
