#pragma once
// A device's event list as the event log view keeps it: the numbers, times,
// codes and text ends of the events each in an array of their own, and every
// text one after another in one buffer of UTF-16 code units, the form in
// which QString shows, orders and filters it without a copy. An event takes
// 17 bytes and two per unit of its text, where an event_record in an
// event_list takes 56 bytes and a block of four bytes per character of its
// text. Sorting gives an array of row indexes; the rows stay as read.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/event_log.h"

namespace sqlitepp {
class session;
}

class event_rows {
public:
    event_rows() = default;
    // The list's events in its order, with its sub-second flag.
    explicit event_rows(const event_list& events);

    // The times carry tenths of a second.
    bool subsecond = false;

    std::size_t size() const { return numbers_.size(); }
    bool empty() const { return numbers_.empty(); }
    // Room for this many events in all, known before they are read: the
    // arrays are made once, and the texts' buffer grows by its estimate of
    // the whole rather than by doubling, so that a large list never holds
    // two or three copies of itself while it grows.
    void expect(std::size_t events);
    // Appends an event whose text is given as stored (UTF-8). A text that has
    // no UTF-8 form throws as the database's reader does, and nothing is
    // appended.
    void append(std::int32_t number, timestamp time, std::uint8_t code, const std::string& utf8);
    void append(const event_record& e);

    std::int32_t number(std::size_t i) const { return numbers_[i]; }
    timestamp time(std::size_t i) const { return timestamp(times_[i]); }
    std::uint8_t code(std::size_t i) const { return codes_[i]; }
    std::u16string_view text(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : text_ends_[i - 1];
        return std::u16string_view(texts_).substr(begin, text_ends_[i] - begin);
    }
    // The event as an event_list holds it (code and sub-code 0, as the
    // database gives them).
    event_record record(std::size_t i) const;

    // What the rows hold in memory, in bytes.
    std::size_t bytes() const;

private:
    void add_text_room(std::size_t units);
    void push(std::int32_t number, timestamp time, std::uint8_t code);

    std::vector<std::int64_t> times_;
    std::vector<std::int32_t> numbers_;
    std::vector<std::uint32_t> text_ends_;
    std::vector<std::uint8_t> codes_;
    std::u16string texts_;
    std::size_t expected_ = 0;
};

// The columns of the view, as sorted_rows takes them.
enum event_column { number_column, date_column, time_column, text_column, event_column_count };

// Thrown by sorted_rows when asked to stop.
struct sort_stopped {};

// The row indexes in the order in which the view shows the column sorted:
// the number; the calendar day; the time of day (with tenths when the times
// carry them); the text in UTF-16 code units, as QString orders it. Ties go
// by the number, all in the direction of the sort, as a stable sort leaves
// them. Empty when the rows stand in that order already. A stop flag set
// while it sorts makes it throw sort_stopped.
std::vector<std::int32_t> sorted_rows(const event_rows& rows, int column, bool descending,
                                      const std::atomic<bool>* stop = nullptr);

// A device's event log, or its system event log, as database::read_events
// gives it (newest first, numbered from 1), read through the session: the
// window's own connection or a reader's on another thread. `expected` is the
// count when known (0: not known). `go_on` is asked every few thousand
// events, with the count read so far; false ends the read with what is read.
event_rows read_event_rows(sqlitepp::session& s, std::int64_t device_id, bool system, bool subsecond,
                           std::size_t expected = 0, const std::function<bool(std::size_t)>& go_on = {});
