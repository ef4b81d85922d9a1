// The statistics page readers (hours, shifts, days, months), the calendar
// position block and the statistics page dump, on pages laid out by
// tests/support/stat_page_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "database/database.h"
#include "models/stat_pages.h"
#include "support/dump_files.h"
#include "support/stat_page_image.h"

namespace {

using models::four_day_layout;
using support::stat_channel_pages;

// A calendar at that date and time: decade from the day, shift `shift` of
// shifts `shift_hours` long, offset 0.
stat_calendar calendar(int year, int month, int day, int hour, int shift = 1, std::uint32_t shift_hours = 8) {
    // Days 1 to 10 give decade 1 and 11 to 20 give 2. The test for days above 20 is needed because
    // day 31 would otherwise come out as (31 - 1) / 10 + 1 = 4, and a month has only three
    // decades.
    const int decade = day > 20 ? 3 : (day - 1) / 10 + 1;
    // The quarter comes from the month, so March gives (3 - 1) / 3 + 1 = 1 and April gives 2. The
    // minute is always 0, and the shift length is passed in seconds.
    return stat_calendar(static_cast<std::uint8_t>(shift), static_cast<std::uint8_t>(day),
                         static_cast<std::uint8_t>(decade), static_cast<std::uint8_t>(month),
                         static_cast<std::uint8_t>((month - 1) / 3 + 1), static_cast<std::uint16_t>(year),
                         static_cast<std::uint8_t>(hour), 0, shift_hours * 3600, 72);
}

// Keeps together what a reader needs for one case: the calendar, the channel and the records
// collected. A test may change cal before it asks for a reader. Records from successive readers
// gather in the same out, so a size check after two reads covers both.
struct run {
    explicit run(stat_calendar c) : cal(c) {}

    // Builds a new reader on each call over the members of this run, so the run has to stay alive
    // while the reader is used. Without a dump stream a read is checked through its records only.
    models::stat_page_reader reader(std::ostream* dump = nullptr) {
        return models::stat_page_reader{cal, four_day_layout, channel, out, dump};
    }
    std::vector<stat_value> of(statistics::period_t p) const {
        std::vector<stat_value> r;
        std::copy_if(out.begin(), out.end(), std::back_inserter(r), [p](const stat_value& v) { return v.period == p; });
        return r;
    }

    stat_calendar cal;
    // The id 42 is what the hour test expects to find in every record.
    stat_channel channel{nullptr, 42, stat_type_average, 3};
    std::vector<stat_value> out;
};

timestamp at(int y, int mo, int d, int h = 0, int mi = 0) { return timestamp(y, mo, d, h, mi); }

// ---- hours

TEST(stat_pages_hours, days_and_todays_hours_from_the_calendar) {
    struct row {
        int hour;
        std::size_t records;
    };
    // Three whole days give 3 * 24 = 72 records, and today adds the hours already finished: 9 at
    // hour 9 and none at hour 0. Hour 25 must give the same 96 as hour 24, because a day has only
    // 24 records to read.
    for (const row r : {row{9, 3 * 24 + 9}, row{0, 72}, row{24, 96}, row{25, 96}}) {
        SCOPED_TRACE(r.hour);
        stat_channel_pages pages;
        pages.fill(0x64);
        run x(calendar(2024, 3, 15, 0));
        // The hour is set afterwards, so that 24 and 25 reach the reader while the rest of the
        // calendar stays that of a valid midnight.
        x.cal.hour = static_cast<std::uint8_t>(r.hour);
        x.reader().hours(pages.first);
        ASSERT_EQ(x.out.size(), r.records);
        // Oldest day first: 12 March 00:00 holds record (3, 0).
        EXPECT_EQ(x.out.front().time, at(2024, 3, 12));
        EXPECT_EQ(x.out.front().val, 300.f);
        // The running hour is not included, so at hour 9 the last record is 08:00. At hour 0 today
        // has no records and the last one is 23:00 of the day before.
        EXPECT_EQ(x.out.back().time, r.hour == 0 ? at(2024, 3, 14, 23) : at(2024, 3, 15, std::min(r.hour, 24) - 1));
        for (const auto& v : x.out) {
            EXPECT_EQ(v.id, 42);
            EXPECT_EQ(v.period, statistics::hour);
            // An hour record carries a single value, which the reader also reports as its minimum
            // and maximum.
            EXPECT_EQ(v.min, v.val);
            EXPECT_EQ(v.max, v.val);
        }
    }
}

TEST(stat_pages_hours, across_a_year_boundary) {
    stat_channel_pages pages;
    // Three days before 2 January 2024 is 30 December 2023, so the day index has to be turned into
    // a date through the calendar and not by subtracting from the day number.
    pages.hour(3, 5, 7.5f, 0x32);
    pages.hour(0, 1, 1.f, 0x64);
    run x(calendar(2024, 1, 2, 3));
    x.reader().hours(pages.first);
    // At hour 3 the reader goes over 75 slots, but only the two written ones become records.
    ASSERT_EQ(x.out.size(), 2u);
    EXPECT_EQ(x.out[0].time, at(2023, 12, 30, 5));
    EXPECT_EQ(x.out[0].val, 7.5f);
    EXPECT_EQ(x.out[0].rel, 0.5f);
    EXPECT_EQ(x.out[1].time, at(2024, 1, 2, 1));
}

TEST(stat_pages, status_byte_to_reliability) {
    struct row {
        std::uint8_t status;
        bool present;
        float rel;
    };
    // The status is a percentage: 0x32 is 50 and gives 0.5, and 120 is held at 1. The values tried
    // from 0x80 to 0xF0 give reliability 0 but keep the record, as does status 0. Only 0xFF means
    // that there is no record at all.
    for (const row r : {row{0x64, true, 1.f}, row{0x32, true, 0.5f}, row{0x80, true, 0.f}, row{120, true, 1.f},
                        row{0x96, true, 0.f}, row{0xF0, true, 0.f}, row{0, true, 0.f}, row{0x19, true, 0.25f},
                        row{0xFF, false, 0.f}}) {
        SCOPED_TRACE(static_cast<int>(r.status));
        stat_channel_pages pages;
        pages.month(true, 0, 3.f, r.status);
        run x(calendar(2024, 3, 15, 0));
        x.reader().months(true, pages.second);
        ASSERT_EQ(x.out.size(), r.present ? 1u : 0u);
        if (r.present) {
            EXPECT_EQ(x.out[0].rel, r.rel);
        }
    }
}

// ---- shifts

TEST(stat_pages_shifts, decade_of_each_case) {
    struct row {
        const char* name;
        int year, month, day;
        bool previous;
        timestamp start;
        std::uint32_t days;
    };
    // A previous decade 3 runs to the end of its month, so its length varies: 21 to 29 February
    // 2024 is 9 days and 21 to 31 December is 11. A current decade is counted from its first day
    // up to today, so the 25th gives 5 days.
    const row rows[] = {
        {"previous of decade 1 in March of a leap year", 2024, 3, 5, true, at(2024, 2, 21), 9},
        {"previous of decade 1 in January", 2024, 1, 5, true, at(2023, 12, 21), 11},
        {"previous of decade 2", 2023, 6, 15, true, at(2023, 6, 1), 10},
        {"previous of decade 3", 2023, 6, 25, true, at(2023, 6, 11), 10},
        {"current decade 3 of a 31-day month on the 25th", 2023, 7, 25, false, at(2023, 7, 21), 5},
        {"current decade 3 on the 31st", 2023, 7, 31, false, at(2023, 7, 21), 11},
        {"current decade 1 on the 1st", 2023, 7, 1, false, at(2023, 7, 1), 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        stat_channel_pages pages;
        pages.fill(0x64);
        run x(calendar(r.year, r.month, r.day, 12, 3, 8));
        x.reader().shifts(r.previous, pages.first);
        // Three 8-hour shifts a day; on the last day of the current decade up to the current one (3).
        ASSERT_EQ(x.out.size(), 3 * r.days);
        // The last record is the third shift of the last day, starting at 16:00. With 9 days from
        // 21 February that is 29 February 16:00, and its filled value is 10 * 8 + 2 = 82, which
        // shows that the right slot was read.
        EXPECT_EQ(x.out.front().time, r.start);
        EXPECT_EQ(x.out.back().time, r.start + duration(static_cast<std::int32_t>(r.days - 1), 16, 0, 0));
        EXPECT_EQ(x.out.back().val, static_cast<float>(10 * (r.days - 1) + 2));
        for (const auto& v : x.out) EXPECT_EQ(v.period, statistics::shift);
    }
}

TEST(stat_pages_shifts, current_decade_limits) {
    stat_channel_pages pages;
    pages.fill(0x64);
    {
        // Day within the decade 0: nothing read.
        run x(calendar(2024, 3, 15, 10, 2));
        x.cal.day_in_decade = 0;
        x.reader().shifts(false, pages.first);
        EXPECT_TRUE(x.out.empty());
    }
    {
        // The last counted day stops at the current shift (2 of 3).
        run x(calendar(2024, 3, 13, 10, 2));
        // 13 March is the third day of decade 2. Its first two days give three shifts each and the
        // third only two, 8 records in all. The last one is day index 2, shift index 1, hence the
        // value 21.
        x.reader().shifts(false, pages.first);
        ASSERT_EQ(x.out.size(), 3u + 3u + 2u);
        EXPECT_EQ(x.out.back().time, at(2024, 3, 13, 8));
        EXPECT_EQ(x.out.back().val, 21.f);
    }
}

TEST(stat_pages_shifts, empty_slots_are_skipped_and_offsets_follow_the_layout) {
    stat_channel_pages pages;
    // Day and shift indexes start at 0. On 15 March the previous decade starts on the 1st, so (9,
    // 2) is 10 March 16:00. The current one starts on the 11th, so (1, 1) is 12 March 08:00.
    pages.shift(true, 0, 0, 1.f, 0x64);
    pages.shift(true, 9, 2, 2.f, 0x64);
    pages.shift(false, 1, 1, 3.f, 0x64);
    run x(calendar(2024, 3, 15, 10, 3));
    x.reader().shifts(true, pages.first);
    x.reader().shifts(false, pages.first);
    ASSERT_EQ(x.out.size(), 3u);
    EXPECT_EQ(x.out[0].time, at(2024, 3, 1, 0));
    EXPECT_EQ(x.out[1].time, at(2024, 3, 10, 16));
    EXPECT_EQ(x.out[2].time, at(2024, 3, 12, 8));
    EXPECT_EQ(x.out[2].val, 3.f);
}

TEST(stat_pages_shifts, shifts_a_day_never_exceed_the_slots_of_a_day) {
    stat_channel_pages pages;
    pages.fill(0x64);
    // These lengths would give 6, 1440 and 86400 shifts a day, while the layout has 4 slots for a
    // day. Without the limit the reader would run into the slots of the following days or past the
    // decade.
    for (std::uint32_t seconds : {4u * 3600, 60u, 1u}) {
        SCOPED_TRACE(seconds);
        run x(calendar(2024, 3, 15, 10, 200));
        // The calendar is built directly because the helper takes whole hours and cannot express
        // 60 seconds or 1 second. Shift number 200 checks that the last day of the current decade
        // is limited to the slots as well.
        x.cal = stat_calendar(200, 15, 2, 3, 1, 2024, 10, 0, seconds, 72);
        x.reader().shifts(true, pages.first);
        x.reader().shifts(false, pages.first);
        // 10 days of the previous decade and 5 of the current one, 4 slots each.
        EXPECT_EQ(x.out.size(), 4u * 15);
    }
}

// ---- days and months

TEST(stat_pages_days, months_of_each_case) {
    struct row {
        const char* name;
        int year, month, day;
        bool previous;
        timestamp first;
        std::size_t records;
    };
    // The previous month is read in full, so its length must follow the calendar: January goes
    // back to December of the year before, and February has 29 days in 2024 but 28 in 2023. The
    // current month stops at today, which is included.
    const row rows[] = {
        {"previous month of January", 2024, 1, 10, true, at(2023, 12, 1), 31},
        {"previous month of March in a leap year", 2024, 3, 10, true, at(2024, 2, 1), 29},
        {"previous month of March", 2023, 3, 10, true, at(2023, 2, 1), 28},
        {"current month on the 1st", 2024, 3, 1, false, at(2024, 3, 1), 1},
        {"current month on the 15th", 2024, 3, 15, false, at(2024, 3, 1), 15},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        stat_channel_pages pages;
        pages.fill(0x32);
        run x(calendar(r.year, r.month, r.day, 10));
        x.reader().days(r.previous, pages.second);
        ASSERT_EQ(x.out.size(), r.records);
        EXPECT_EQ(x.out.front().time, r.first);
        const auto& last = x.out.back();
        EXPECT_EQ(last.time, r.first + duration(static_cast<std::int32_t>(r.records - 1), 0, 0, 0));
        // A filled day holds its zero-based index as the value, with the minimum one below and the
        // maximum one above. For 31 records the last day has 30, 29 and 31. Three different
        // numbers reveal fields read in the wrong order.
        EXPECT_EQ(std::make_tuple(last.val, last.min, last.max, last.rel, last.period),
                  std::make_tuple(float(r.records - 1), float(r.records) - 2, float(r.records), 0.5f, statistics::day));
    }
    // Day 0 of the current month: none.
    stat_channel_pages pages;
    pages.fill(0x64);
    run x(calendar(2024, 3, 1, 10));
    x.cal.day = 0;
    x.reader().days(false, pages.second);
    EXPECT_TRUE(x.out.empty());
}

TEST(stat_pages_months, previous_and_current_year) {
    stat_channel_pages pages;
    pages.fill(0x64);
    run x(calendar(2024, 3, 15, 10));
    x.reader().months(true, pages.second);
    x.reader().months(false, pages.second);
    // The previous year always gives twelve months, and the current one goes up to and including
    // the running month, here March.
    ASSERT_EQ(x.out.size(), 12u + 3u);
    EXPECT_EQ(x.out[0].time, at(2023, 1, 1));
    EXPECT_EQ(x.out[11].time, at(2023, 12, 1));
    EXPECT_EQ(x.out[11].val, 11.f);
    EXPECT_EQ(x.out[14].time, at(2024, 3, 1));
    EXPECT_EQ(x.out[14].period, statistics::month);
}

TEST(stat_pages, a_page_shorter_than_the_layout_is_an_error) {
    const stat_channel_pages pages(900);
    // On 31 December in shift 3 the current decade and the current year are both at their longest,
    // so the reads ask for the last records of each section. Pages of 900 bytes are below both
    // sizes checked at the end.
    run x(calendar(2024, 12, 31, 10, 3));
    EXPECT_THROW(x.reader().shifts(false, pages.first), models::data_error);
    EXPECT_THROW(x.reader().months(false, pages.second), models::data_error);
    EXPECT_EQ(four_day_layout.first_page_size(), 920u);
    EXPECT_EQ(four_day_layout.second_page_size(), 926u);
}

// ---- calendar position block

TEST(stat_position, block_to_calendar) {
    // The arguments are shift, day, decade, month, quarter, year, hour, minute and shift length in
    // seconds. The day within the decade is not among them: it is derived, 15 - 10 = 5, and so are
    // the shifts per day, 24 / 8 = 3.
    const auto block = support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600);
    const stat_calendar c = models::decode_position(block, models::position_13, 72);
    EXPECT_EQ(c.shift, 2);
    EXPECT_EQ(c.day, 15);
    EXPECT_EQ(c.decade, 2);
    EXPECT_EQ(c.day_in_decade, 5);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.quarter, 1);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.time, at(2024, 3, 15, 10, 30));
    EXPECT_EQ(c.shift_offset, duration(0));
    EXPECT_EQ(c.shift_length, duration(0, 8, 0, 0));
    EXPECT_EQ(c.shifts_per_day, 3u);

    // The last argument selects the wider block, which has to be decoded with position_16. The
    // final decoding argument sets the shift offset: 72 gave zero above, and 78 gives one hour
    // here.
    const auto wide = support::stat_position_block(1, 1, 1, 1, 1, 2025, 23, 59, 12 * 3600, true);
    const stat_calendar w = models::decode_position(wide, models::position_16, 78);
    EXPECT_EQ(w.time, at(2025, 1, 1, 23, 59));
    EXPECT_EQ(w.shift_offset, duration(0, 1, 0, 0));
    EXPECT_EQ(w.shifts_per_day, 2u);
}

TEST(stat_position, impossible_positions_are_errors) {
    struct row {
        const char* name;
        int day, decade, month;
        std::uint32_t seconds;
    };
    // Each row spoils one field and leaves the others plausible, so an error can only come from
    // that field. 0xFFFFFFFF is -1 when read as a signed 32-bit number.
    const row rows[] = {
        {"month 13", 15, 2, 13, 28800},      {"month 0 (erased 0xFF)", 15, 2, 0, 28800},
        {"day 32", 32, 3, 3, 28800},          {"decade 4", 15, 4, 3, 28800},
        {"shift length 0", 15, 2, 3, 0},      {"negative shift length", 15, 2, 3, 0xFFFFFFFFu},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto block = support::stat_position_block(1, r.day, r.decade, r.month, 1, 2024, 10, 0, r.seconds);
        EXPECT_THROW(models::decode_position(block, models::position_13, 72), models::calendar_error);
    }
    // A block that is too short is a data_error, although its zeros would also make an impossible
    // month. The length must therefore be checked before the values are judged.
    const std::vector<std::uint8_t> shorter(12, 0);
    EXPECT_THROW(models::decode_position(shorter, models::position_13, 72), models::data_error);
}

// ---- dump text

std::string dump_of(const std::function<void(models::stat_page_reader&)>& f, stat_calendar c) {
    std::ostringstream s;
    run x(c);
    auto r = x.reader(&s);
    f(r);
    return s.str();
}

TEST(stat_dump, hour_section) {
    stat_channel_pages pages;
    pages.hour(0, 1, 12.5f, 0x64);
    const std::string text = dump_of([&](auto& r) { r.hours(pages.first); }, calendar(2024, 3, 15, 2, 1, 8));
    std::string expected = "\nnHoz_Page1.Hoz_Hour\n";
    for (int d = 3; d >= 1; --d) {
        // The days go from the oldest, three days back, to yesterday. Nothing is written in their
        // slots, so every hour still gets its time, with dashes in place of a value.
        expected += sformat("Day -%d (%02d.03.2024)\n", d, 15 - d);
        for (int h = 0; h < 24; ++h) {
            expected += sformat("\t%02d.03.2024 %02d:00:00 - --- ", 15 - d, h);
            // Lines break at shift boundaries: with 8-hour shifts after hours 7, 15 and 23. The
            // newline after the loop then leaves an empty line between days.
            if (h % 8 == 7) expected += "\n";
        }
        expected += "\n";
    }
    expected += "Day -0 (15.03.2024)\n\t15.03.2024 00:00:00 - --- \t15.03.2024 01:00:00 - 12.500 100% \n";
    EXPECT_EQ(text, expected);
}

TEST(stat_dump, hour_section_without_whole_shift_hours) {
    stat_channel_pages pages;
    for (std::uint32_t hours : {24u, 0u}) {
        SCOPED_TRACE(hours);
        stat_calendar c = calendar(2024, 3, 15, 0, 1, 24);
        // Shift lengths of 24:30 and 0:30 are not whole hours, so no line may be broken by shift.
        // The second has zero whole hours, which must not end up as a divisor.
        c.shift_length = duration(0, static_cast<std::int32_t>(hours), 30, 0);
        const std::string text = dump_of([&](auto& r) { r.hours(pages.first); }, c);
        // One line per day, and today at hour 0 its "Day" line and an empty line.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 3 * 2 + 2);
        EXPECT_NE(text.find("\nDay -0 (15.03.2024)\n\n"), std::string::npos);
    }
}

TEST(stat_dump, shift_day_and_month_sections) {
    stat_channel_pages pages;
    // One slot is written in each section, so the expected texts show both forms of a line, with a
    // value and with dashes. The statuses 0x19, 0x32 and 0x64 appear as 25%, 50% and 100%.
    pages.shift(false, 0, 1, 4.25f, 0x19);
    pages.day(false, 0, 2.f, 1.f, 3.f, 0x32);
    pages.month(false, 1, -1.f, 0x64);
    const stat_calendar c = calendar(2024, 3, 2, 10, 2, 8);
    // On 2 March in shift 2 the first day lists three shifts and the second only two. Values are
    // padded to six characters, which is why 4.250 has an extra space before it.
    EXPECT_EQ(dump_of([&](auto& r) { r.shifts(false, pages.first); }, c),
              "\nHoz_Page1.Hoz_Shift.cur_dec\n"
              "Day 01 (01.03.2024)\t01.03.2024 00:00:00 - --- \t01.03.2024 08:00:00 -  4.250 25% "
              "\t01.03.2024 16:00:00 - --- \n"
              "Day 02 (02.03.2024)\t02.03.2024 00:00:00 - --- \t02.03.2024 08:00:00 - --- \n");
    EXPECT_EQ(dump_of([&](auto& r) { r.days(false, pages.second); }, c),
              "\nnHoz_Page2.Hoz_Sut.cur_month\n"
              "01.03.2024 - min:  1.000 max:  3.000 val:  2.000 50%\n"
              "02.03.2024 - ---\n");
    EXPECT_EQ(dump_of([&](auto& r) { r.months(false, pages.second); }, c),
              "\nnHoz_Page2.Hoz_Month.cur_year\n"
              "01.01.2024 - ---\n"
              "01.02.2024 - -1.000 100%\n"
              "01.03.2024 - ---\n");
    // Only the heading and the first letter of the first day line are compared, 31 characters in
    // all.
    EXPECT_EQ(dump_of([&](auto& r) { r.shifts(true, pages.first); }, calendar(2024, 3, 2, 10, 2, 8)).substr(0, 31),
              "\nHoz_Page1.Hoz_Shift.prev_dec\nD");
}

TEST(stat_dump, header) {
    configuration::channel c;
    c.descr = L"AI01.02";
    c.num = 3;
    c.name = L"Расход";
    c.eu = L"м3/ч";
    c.low = -1.5f;
    c.high = 250.f;
    stat_channel s(nullptr, 7, stat_type_sum_hour, 3);
    std::ostringstream out;
    stat_calendar cal = models::decode_position(support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600),
                                                models::position_13, 78);
    models::write_stat_dump_header(out, c, s, cal);
    EXPECT_EQ(out.str(),
              "channel: AI01.02 num: 3 name: Расход eu: м3/ч stat: сумма, ч low: -1.500000 high: 250.000000\n"
              "cur_time: 15.03.2024 10:30:00\n"
              "cur_decade: 2\n"
              "cur_kvartal: 1\n"
              "cur_shift: 2\n"
              "shift_len: 08:00\n"
              "shift_off: 01:00\n");

    std::ostringstream negative;
    // A negative offset must keep its sign in front of two-digit hours and minutes.
    cal.shift_offset = duration(0, -12, 0, 0);
    models::write_stat_dump_header(negative, c, s, cal);
    EXPECT_NE(negative.str().find("shift_off: -12:00\n"), std::string::npos);
}

// Reads the whole file, line ends included. A file that cannot be opened gives an empty string, so
// a comparison with expected text then fails.
std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(stat_dump, file_next_to_the_open_archive) {
    support::temp_dir dir("stat_dump");
    database::instance().create(dir.path() / "archive.tdb", nullptr);
    {
        // This overload gets no folder and uses that of the open archive, so the database has to
        // be open here. The block closes the stream, which writes out the buffered text before the
        // file is read.
        auto out = models::open_stat_dump(L"AI01.02");
        *out << "first";
    }
    database::instance().close();
    EXPECT_EQ(file_text(dir.path() / "stat-AI01.02.dump.txt"), "first");

    // A second read replaces the file; separators in the text stay in the name.
    {
        auto out = models::open_stat_dump(dir.path(), L"AI01.02");
        *out << "second";
        // Slashes and the colon become underscores while dots stay, so the text cannot lead out of
        // the folder: ../x/y:z turns into .._x_y_z.
        auto other = models::open_stat_dump(dir.path(), L"../x/y:z");
        *other << "third";
    }
    EXPECT_EQ(file_text(dir.path() / "stat-AI01.02.dump.txt"), "second");
    EXPECT_EQ(file_text(dir.path() / "stat-.._x_y_z.dump.txt"), "third");

    // A folder that does not exist: writing is lost quietly.
    auto lost = models::open_stat_dump(dir.path() / "missing", L"P01");
    *lost << "lost";
    // The returned stream can still be written to when its file could not be opened, and the
    // missing folder is not created along the way.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
