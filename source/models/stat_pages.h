#pragma once
// Statistics kept in two flash pages per channel (hours and shifts on the
// first, days and months on the second): the calendar position block, the
// four page readers over a page layout, the statistics page dump text, and the
// statistics part that reads each channel's pages. The families supply their
// layouts, addresses and page numbers.

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "models/framework.h"

namespace models {

// Where the records of one channel lie on its two pages. Value records (hour,
// shift, month) hold a float and a status byte at 4; day records hold val,
// min and max and a status byte at 12; longer records leave the rest unread.
struct stat_page_layout {
    std::uint32_t hour_days;       // days of hour records, today first
    std::uint32_t value_record;    // bytes of an hour, shift or month record
    std::uint32_t day_record;      // bytes of a day record
    std::uint32_t shifts_at;       // first page: previous decade's shifts
    std::uint32_t shifts_current;  // ... and the current decade's, from there
    std::uint32_t shift_day;       // bytes of one day's shift slots
    std::uint32_t days_current;    // second page: current month's days (previous at 0)
    std::uint32_t months_at;       // second page: previous year's months
    std::uint32_t months_current;  // ... and the current year's, from there

    // Shift slots of one day; days a decade can have.
    std::uint32_t shift_slots() const { return shift_day / value_record; }
    static constexpr std::uint32_t decade_days = 11;
    // Bytes each page must have for every slot of the layout.
    std::uint32_t first_page_size() const;
    std::uint32_t second_page_size() const;
};

// 4 days of hours, 5- and 13-byte records: orvan18, orvan27c, orvan_kumr.
inline constexpr stat_page_layout four_day_layout{4, 5, 13, 480, 220, 20, 403, 806, 60};

// The controller's calendar position block.
struct stat_position_layout {
    std::uint32_t size;
    std::uint32_t year_at, hour_at, minute_at, length_at;
};
// Shift, day, decade, month, quarter (each less one) in bytes 0-4, then year,
// hour, minute and the shift length in seconds.
inline constexpr stat_position_layout position_13{13, 5, 7, 8, 9};
inline constexpr stat_position_layout position_16{16, 6, 8, 9, 12};

// A calendar position that no controller can be at.
class calendar_error : public exception {
public:
    calendar_error(int month, int day, int decade, std::int32_t shift_seconds);
};

// The calendar of a position block and the shift-offset byte (ten-minute
// steps from 12 hours before midnight). A month outside 1-12, a day outside
// 1-31, a decade outside 1-3 or a shift length that is not positive is a
// calendar_error.
stat_calendar decode_position(const byte_view& block, const stat_position_layout& layout,
                              std::uint8_t offset_steps);
// Reads the block and the offset byte (without progress) and decodes them.
stat_calendar read_position_block(protocol& p, std::uint32_t address, const stat_position_layout& layout,
                                  std::uint32_t offset_address);

// Reliability of a status byte: the signed percentage as a fraction, limited
// to 0..1.
float stat_reliability(std::uint8_t status);

// ---- the page readers; each appends its records and writes its dump section
// when given a stream.

struct stat_page_reader {
    const stat_calendar& calendar;
    const stat_page_layout& layout;
    const stat_channel& channel;
    std::vector<stat_value>& out;
    std::ostream* dump = nullptr;

    // Hours of the layout's days, oldest first; today's up to the calendar hour.
    void hours(const byte_view& page) const;
    // Shifts of the previous (true) or the current decade.
    void shifts(bool previous, const byte_view& page) const;
    // Days of the previous (true) or the current month.
    void days(bool previous, const byte_view& page) const;
    // Months of the previous (true) or the current year.
    void months(bool previous, const byte_view& page) const;

private:
    // A value record, and in the dump its value or "---" and the separator.
    void value(const byte_view& page, std::size_t at, timestamp time, statistics::period_t period,
               const char* separator) const;
};

// ---- the statistics page dump

// "DD.MM.YYYY" and "HH:MM:SS".
std::string dump_date(timestamp t);
std::string dump_time(timestamp t);

// The folder the dump texts go to: that of the open archive file.
std::filesystem::path stat_dump_folder();
// Creates (or empties) "stat-<text>.dump.txt" in the folder. A file that
// cannot be made gives a stream that swallows what is written.
std::unique_ptr<std::ofstream> open_stat_dump(const std::wstring& text);
std::unique_ptr<std::ofstream> open_stat_dump(const std::filesystem::path& folder, const std::wstring& text);
// The channel's lines and the calendar's.
void write_stat_dump_header(std::ostream& out, const configuration::channel& c, const stat_channel& s,
                            const stat_calendar& calendar);

// ---- statistics read from two flash pages per channel

class paged_statistics : public ::statistics {
public:
    using ::statistics::statistics;

    // The calendar, then every channel's pages; the calendar is kept only
    // when all of them were read.
    std::vector<stat_value> read(protocol& p) override;
    void read_position(protocol& p) override;

    // The page number of the channel's hours and shifts (days and months on
    // the next page); none when the channel keeps no statistics pages.
    virtual std::optional<std::uint32_t> first_page(const configuration::channel&) const { return std::nullopt; }

    // Where a channel's values lie: its two flash pages, or one block of
    // controller memory cut into the two page views.
    struct source {
        enum kind_t { pages, memory_block } kind = pages;
        std::uint32_t first_page = 0;  // pages: hours and shifts; days and months on the next
        std::uint32_t address = 0;     // memory block
        std::uint32_t size = 0;
        std::uint32_t second_at = 0;   // where the block's second view begins
    };
    // The source of the channel at `position` in the list; by default its
    // first_page.
    virtual std::optional<source> channel_source(const configuration::channel& c, std::size_t position) const;

protected:
    virtual stat_calendar read_calendar(protocol& p) = 0;
    virtual const stat_page_layout& page_layout() const { return four_day_layout; }
    // The status text of a channel.
    virtual std::string channel_status(const configuration::channel& c) const;

private:
    void read_channel(protocol& p, const stat_calendar& calendar, const stat_channel& s, std::size_t position,
                      std::vector<stat_value>& out);
};

}  // namespace models
