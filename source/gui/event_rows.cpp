/*
 * Builds the compact event list and sorts it by index. Reading pulls events from a database cursor
 * and appends each one: room is made in the shared text buffer, the text is converted into it, and
 * only then do the four parallel arrays grow by one entry. Sorting picks a key for the column and
 * returns a permutation, leaving the rows untouched, so one list can serve several orders. All
 * offsets into the text buffer are 32-bit, which limits its total length.
 */
#include "gui/event_rows.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "common/exception.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/event_store.h"

namespace {

// The calendar day and the time of day of a timestamp as numbers that order
// like the date and the time column (the same unsigned walk as
// timestamp::to_date and to_time).
std::uint64_t day_key(timestamp t) {
    // The cast comes before the division, so a negative tick count becomes a very large day and
    // sorts after the ordinary ones.
    return static_cast<std::uint64_t>(t.ticks()) / static_cast<std::uint64_t>(duration::ticks_per_day);
}
std::uint64_t time_key(timestamp t, bool subsecond) {
    const auto ticks = static_cast<std::uint64_t>(t.ticks());
    const std::uint64_t seconds = ticks / 10'000'000u % 86'400u;
    // Tenths take the last decimal digit: 01:01:01.7 is 3661 seconds and gives 36617, or 36610
    // when the times carry no tenths.
    return seconds * 10u + (subsecond ? ticks % 10'000'000u / 1'000'000u : 0u);
}

// The rows ordered by `less` (a strict order of row indexes), or nothing
// when they stand so already.
template <class Less>
std::vector<std::int32_t> order_by(std::size_t n, bool descending, const std::atomic<bool>* stop, Less less) {
    std::size_t compared = 0;
    const auto before = [&](std::int32_t a, std::int32_t b) {
        // The flag is read once in 65,536 comparisons to keep the comparison cheap. The throw
        // passes out through the sort and loses only the local index array.
        if (stop && (++compared & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed)) throw sort_stopped{};
        // Descending swaps the operands instead of negating the result: equal rows must compare
        // false both ways for the order to stay strict.
        return descending ? less(b, a) : less(a, b);
    };
    bool in_order = true;
    for (std::size_t i = 1; i < n && in_order; ++i)
        in_order = !before(static_cast<std::int32_t>(i), static_cast<std::int32_t>(i - 1));
    // An empty result means "as they stand", not "no rows"; lists of zero or one row also end
    // here.
    if (in_order) return {};
    std::vector<std::int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

// The UTF-16 units back as the code points of wide text: pairs joined, a
// lone half as it is.
std::wstring wide_text(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // For example D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hexadecimal.
            out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<wchar_t>(u);
        }
    }
    return out;
}

}  // namespace

event_rows::event_rows(const event_list& events) : subsecond(events.subsecond) {
    expect(events.size());
    for (const event_record& e : events) append(e);
}

void event_rows::expect(std::size_t events) {
    expected_ = events;
    times_.reserve(events);
    numbers_.reserve(events);
    text_ends_.reserve(events);
    codes_.reserve(events);
}

void event_rows::add_text_room(std::size_t units) {
    const std::size_t need = texts_.size() + units;
    // text_ends_ holds 32-bit offsets, so a longer buffer would make them wrap and rows would show
    // the wrong text.
    if (need > std::numeric_limits<std::uint32_t>::max())
        throw exception(L"тексты событий длиннее %u знаков", std::numeric_limits<std::uint32_t>::max());
    if (need <= texts_.capacity()) return;
    std::size_t room = std::max(need, 2 * texts_.capacity());
    // Once a few thousand events have shown how long their texts run: room
    // for those still to come as long as those, and a little over the whole.
    constexpr std::size_t sample = 4096;
    // Reached only when the buffer is full. With 4096 of 100,000 events read, 204,800 units stored
    // and 50 more needed, the average is 50, the whole comes to 5,000,050 and the room to about
    // 5,150,050.
    if (expected_ > size() && size() >= sample) {
        const double per_event = static_cast<double>(texts_.size()) / static_cast<double>(size());
        const double whole = static_cast<double>(need) + per_event * static_cast<double>(expected_ - size());
        room = std::max(need, static_cast<std::size_t>(whole * 1.03));
    }
    texts_.reserve(std::min<std::size_t>(room, std::numeric_limits<std::uint32_t>::max()));
}

void event_rows::push(std::int32_t number, timestamp time, std::uint8_t code) {
    numbers_.push_back(number);
    times_.push_back(time.ticks());
    codes_.push_back(code);
    // The text must already be in the buffer, since its current length is this row's end and the
    // next row's beginning. Texts of 2, 0 and 3 units give ends 2, 2 and 5.
    text_ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
}

void event_rows::append(std::int32_t number, timestamp time, std::uint8_t code, const std::string& utf8) {
    // A UTF-8 text never takes more UTF-16 units than it has bytes.
    add_text_room(utf8.size());
    sqlitepp::append_utf16(utf8, texts_);
    // Last on purpose: a conversion that throws leaves the four arrays at equal length.
    push(number, time, code);
}

void event_rows::append(const event_record& e) {
    // A character above FFFF becomes a surrogate pair, hence two units for each as the upper
    // bound.
    add_text_room(2 * e.text.size());
    for (const wchar_t c : e.text) sqlitepp::append_utf16(static_cast<std::uint32_t>(c), texts_);
    push(e.id, e.time, e.category);
}

event_record event_rows::record(std::size_t i) const {
    event_record e;
    e.id = number(i);
    e.time = time(i);
    e.text = wide_text(text(i));
    e.category = code(i);
    return e;
}

std::size_t event_rows::bytes() const {
    return times_.capacity() * sizeof(std::int64_t) + numbers_.capacity() * sizeof(std::int32_t) +
           text_ends_.capacity() * sizeof(std::uint32_t) + codes_.capacity() + texts_.capacity() * sizeof(char16_t);
}

std::vector<std::int32_t> sorted_rows(const event_rows& rows, int column, bool descending,
                                      const std::atomic<bool>* stop) {
    const std::size_t n = rows.size();
    const auto by = [&rows](auto key) {
        return [&rows, key](std::int32_t a, std::int32_t b) {
            const auto ka = key(static_cast<std::size_t>(a)), kb = key(static_cast<std::size_t>(b));
            if (ka != kb) return ka < kb;
            // Equal keys fall back to the number, so events of one day keep a definite order; a
            // descending sort reverses this too.
            return rows.number(static_cast<std::size_t>(a)) < rows.number(static_cast<std::size_t>(b));
        };
    };
    switch (column) {
    case number_column:
        return order_by(n, descending, stop, [&rows](std::int32_t a, std::int32_t b) {
            return rows.number(static_cast<std::size_t>(a)) < rows.number(static_cast<std::size_t>(b));
        });
    case date_column: return order_by(n, descending, stop, by([&rows](std::size_t i) { return day_key(rows.time(i)); }));
    case time_column:
        return order_by(n, descending, stop,
                        by([&rows](std::size_t i) { return time_key(rows.time(i), rows.subsecond); }));
    case text_column: return order_by(n, descending, stop, by([&rows](std::size_t i) { return rows.text(i); }));
    default: return {};  // every row ties: they stay as they are
    }
}

event_rows read_event_rows(sqlitepp::session& s, std::int64_t device_id, bool system, bool subsecond,
                           std::size_t expected, const std::function<bool(std::size_t)>& go_on) {
    event_rows rows;
    rows.subsecond = subsecond;
    // With no count given, the text buffer grows by doubling instead of by the estimate.
    if (expected != 0) rows.expect(expected);
    database::event_cursor events(s, device_id, system, subsecond);
    while (events.next()) {
        rows.append(events.id(), events.time(), events.category(), events.text());
        // Asked after the first event and then at each multiple of 4096. The event just appended
        // stays in the result when the answer is false, and an empty log never asks.
        if (go_on && (rows.size() == 1 || rows.size() % 4096 == 0) && !go_on(rows.size())) break;
    }
    return rows;
}
