/*
 * Checks calendar arithmetic on a count of 100-nanosecond ticks that starts at 1 January 1601, in
 * both directions: parts to ticks and ticks back to parts. Fixed dates anchor the scale, and a
 * walk through 550 years then covers the days between them. Further tests cover carrying of
 * out-of-range parts, rounding of nanoseconds, durations and conversion from local time to UTC.
 * The zone tests change the process-wide TZ variable, so their fixture puts it back after each
 * test.
 */
#include "common/timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Weekdays run from 1 for Sunday to 7 for Saturday, and day_of_year starts at 1.
struct calendar_case {
    std::int32_t year, month, day;
    std::int64_t ticks;
    std::int32_t weekday, day_of_year;
};

class worked_dates : public ::testing::TestWithParam<calendar_case> {};

TEST_P(worked_dates, build_and_decompose) {
    const auto& c = GetParam();
    const timestamp t(c.year, c.month, c.day);
    EXPECT_EQ(t.ticks(), c.ticks);
    const auto d = t.to_date();
    EXPECT_EQ(d.year, c.year);
    EXPECT_EQ(d.month, c.month);
    EXPECT_EQ(d.day, c.day);
    EXPECT_EQ(d.weekday, c.weekday);
    EXPECT_EQ(d.day_of_year, c.day_of_year);
}

// Offsets are whole days from a known date. 29 February 2000 is 31 + 28 = 59 days after 1 January
// and so day 60; 1604 begins after three common years, 3 * 365 = 1095 days.
INSTANTIATE_TEST_SUITE_P(
    table, worked_dates,
    ::testing::Values(calendar_case{1601, 1, 1, 0, 2, 1},
                      calendar_case{1970, 1, 1, 116'444'736'000'000'000, 5, 1},
                      calendar_case{2000, 1, 1, 125'911'584'000'000'000, 7, 1},
                      calendar_case{2000, 2, 29, 125'911'584'000'000'000 + 59 * duration::ticks_per_day, 3, 60},
                      calendar_case{2000, 12, 31, 125'911'584'000'000'000 + 365 * duration::ticks_per_day, 1, 366},
                      calendar_case{1604, 1, 1, 1095 * duration::ticks_per_day, 5, 1},
                      calendar_case{2024, 1, 1, 133'485'408'000'000'000, 2, 1}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the date is joined with
        // underscores instead of dashes.
        return "d" + std::to_string(info.param.year) + "_" + std::to_string(info.param.month) + "_" +
               std::to_string(info.param.day);
    });

TEST(timestamp, calendar_edges) {
    // 1900 is divisible by 100 but not by 400, so it has no 29 February.
    const auto next = (timestamp(1900, 2, 28) + duration(1, 0, 0, 0)).to_date();
    EXPECT_EQ(next.month, 3);
    EXPECT_EQ(next.day, 1);
    EXPECT_EQ(timestamp(2020, 1, 1, 25, 0, 0), timestamp(2020, 1, 2, 1, 0, 0));
    EXPECT_EQ(timestamp(2001, 5, 24, 11, 10, 30).ticks(), 126'351'762'300'000'000);
    EXPECT_EQ(timestamp(2023, 13, 1), timestamp(2024, 1, 1));
    // A tick is 100 nanoseconds and the remainder is rounded to the nearest one: 149 gives 1, 150
    // gives 2.
    EXPECT_EQ(timestamp(2020, 1, 1, 0, 0, 0, 0, 0, 149).ticks() - timestamp(2020, 1, 1).ticks(), 1);
    EXPECT_EQ(timestamp(2020, 1, 1, 0, 0, 0, 0, 0, 150).ticks() - timestamp(2020, 1, 1).ticks(), 2);
    EXPECT_FALSE(timestamp());
    // Null is the tick count 0, so the first instant of 1601 cannot be told apart from an unset
    // timestamp.
    EXPECT_TRUE(timestamp(1601, 1, 1).is_null());
}

// The carry has to round down for months below 1. Month -12 is 13 months before January 2023,
// which is December 2021; month 255 is 254 months after it, 21 years and 2 months, which is March
// 2044.
TEST(timestamp, months_outside_the_year_carry_into_years) {
    // An erased controller byte gives month 0xFF, or -1 when taken as signed.
    struct { std::int32_t year, month, day, want_year, want_month; } cases[] = {
        {2023, 0, 1, 2022, 12},  {2023, -1, 5, 2022, 11}, {2023, 14, 1, 2024, 2},
        {2023, 25, 1, 2025, 1},  {2023, 255, 1, 2044, 3}, {2023, -12, 1, 2021, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.month));
        EXPECT_EQ(timestamp(c.year, c.month, c.day), timestamp(c.want_year, c.want_month, c.day));
    }
}

// The expected ticks, weekday and day of the year are kept by plain counting, independent of the
// conversion formulas. The month lengths come from days_in_month, so a wrong one shifts the
// running tick count for the dates after it.
TEST(timestamp, day_by_day_round_trip_1601_to_2150) {
    std::int64_t expected = 0;
    // 1 January 1601 was a Monday, hence 2.
    std::int32_t weekday = 2, failures = 0;
    for (std::int32_t y = 1601; y <= 2150; ++y) {
        std::int32_t day_of_year = 0;
        for (std::int32_t m = 1; m <= 12; ++m) {
            const std::int32_t days = timestamp::days_in_month(timestamp(y, m, 1));
            for (std::int32_t d = 1; d <= days; ++d) {
                ++day_of_year;
                const timestamp t(y, m, d, 13, 14, 15);
                const auto date = t.to_date();
                // 13:14:15 is 13 * 3600 + 14 * 60 + 15 = 47655 seconds past the midnight held in
                // expected.
                const bool ok = t.ticks() == expected + 47'655 * duration::ticks_per_second && date.year == y &&
                                date.month == m && date.day == d && date.weekday == weekday &&
                                date.day_of_year == day_of_year;
                // Failures are all counted but just the first five are printed, as one early slip
                // could fail some 200,000 days.
                if (!ok && ++failures <= 5) ADD_FAILURE() << y << '-' << m << '-' << d;
                expected += duration::ticks_per_day;
                weekday = weekday % 7 + 1;
            }
        }
        EXPECT_EQ(day_of_year, is_leap_year(y) ? 366 : 365) << y;
    }
    EXPECT_EQ(failures, 0);
}

TEST(timestamp, days_in_month) {
    struct { std::int32_t year, month, days; } cases[] = {
        {2023, 1, 31}, {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29}, {2023, 4, 30}, {2023, 12, 31},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timestamp::days_in_month(timestamp(c.year, c.month, 15)), c.days);
        // The overload for a decomposed date must agree with the one for a timestamp.
        EXPECT_EQ(timestamp::days_in_month(timestamp(c.year, c.month, 15).to_date()), c.days);
    }
}

TEST(timestamp, time_and_fraction) {
    // 1,234,567 ticks are 123.4567 milliseconds, which split into 123 ms, 456 us and 700 ns. Each
    // field holds the remainder of the one before, not a total.
    const timestamp t(timestamp(2021, 3, 5, 14, 7, 9).ticks() + 1'234'567);
    const auto tm = t.to_time();
    EXPECT_EQ(tm.hour, 14);
    EXPECT_EQ(tm.minute, 7);
    EXPECT_EQ(tm.second, 9);
    const auto f = t.to_fraction();
    EXPECT_EQ(f.millisecond, 123);
    EXPECT_EQ(f.microsecond, 456);
    EXPECT_EQ(f.nanosecond, 700);
}

TEST(duration, from_parts) {
    EXPECT_EQ(duration(0, 0, 0, 0, 0, 0, 150).ticks(), 2);
    // Halves round away from zero, so a negative duration mirrors the positive one.
    EXPECT_EQ(duration(0, 0, 0, 0, 0, 0, -150).ticks(), -2);
    EXPECT_EQ(duration(0, 0, 0, 0, 0, 0, 149).ticks(), 1);
    EXPECT_EQ(duration(1, 0, 0, 0).ticks(), 864'000'000'000);
    EXPECT_EQ(duration(1, 2, 3, 4, 5, 6, 700).ticks(),
              864'000'000'000 + 2 * 36'000'000'000 + 3 * 600'000'000 + 4 * 10'000'000 + 5 * 10'000 + 6 * 10 + 7);
    // Parts may differ in sign and are summed: -60 + 30 minutes is -30.
    EXPECT_EQ(duration(0, -1, 30, 0).ticks(), -30LL * 600'000'000);
}

// Sets the time zone for one test and restores the previous one.
class time_zone : public ::testing::Test {
protected:
    void use(const char* zone) {
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has already loaded, so tzset is needed for the new TZ to
        // take effect reliably.
        tzset();
    }
    void SetUp() override {
        // The value is copied because a later setenv may invalidate the pointer. had_ tells a
        // variable that was unset from one set to an empty string.
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
    }
    void TearDown() override {
        if (had_) setenv("TZ", saved_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST_F(time_zone, to_utc_applies_the_zone_rules) {
    use("Europe/Moscow");
    EXPECT_EQ(timestamp(2024, 1, 1, 12).to_utc(), timestamp(2024, 1, 1, 9));
    // Moscow is three hours ahead of UTC, so half past midnight moves back across both the day and
    // the month.
    EXPECT_EQ(timestamp(2024, 7, 1, 0, 30).to_utc(), timestamp(2024, 6, 30, 21, 30));
    use("Europe/Berlin");
    EXPECT_EQ(timestamp(2024, 1, 1, 12).to_utc(), timestamp(2024, 1, 1, 11));
    // Summer time makes the offset two hours; the January case above has one.
    EXPECT_EQ(timestamp(2024, 7, 1, 12).to_utc(), timestamp(2024, 7, 1, 10));
    use("UTC");
    // The part below a second must come through the conversion unchanged.
    EXPECT_EQ(timestamp(2024, 7, 1, 12, 0, 0, 123).to_utc(), timestamp(2024, 7, 1, 12, 0, 0, 123));
}

TEST_F(time_zone, now_is_local_time) {
    use("Europe/Moscow");
    const timestamp local = timestamp::now();
    EXPECT_EQ(local - local.to_utc(), duration(0, 3, 0, 0));
    const std::time_t utc_seconds = std::time(nullptr);
    // The first number is the tick count of 1 January 1970, which turns Unix seconds into this
    // scale at 10,000,000 ticks a second.
    const timestamp utc(116'444'736'000'000'000 + static_cast<std::int64_t>(utc_seconds) * 10'000'000);
    // The two clock readings lie within the same minute or so.
    EXPECT_LT(std::abs((local.to_utc() - utc).ticks()), 60 * duration::ticks_per_second);
}

}  // namespace
