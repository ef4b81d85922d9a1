#include "common/timestamp.h"

#include "common/platform/clock.h"

namespace {

// Days before the start of each month of a common year; entry 12 lets month 13
// stand for January of the next year.
constexpr std::int32_t month_table[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Day 0 is 1601-01-01.
constexpr std::int64_t day_number_1601 = 584'754;

bool leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Sums in unsigned arithmetic so that absurd inputs wrap instead of overflowing.
std::int64_t wrap(std::uint64_t v) { return static_cast<std::int64_t>(v); }

}  // namespace

bool is_leap_year(std::int32_t year) { return leap(year); }

duration::duration(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
                   std::int32_t milliseconds, std::int32_t microseconds, std::int32_t nanoseconds) {
    const std::int64_t ns = nanoseconds;
    const std::int64_t rest = (ns >= 0 ? ns + 50 : ns - 50) / 100;
    ticks_ = wrap(static_cast<std::uint64_t>(std::int64_t{days}) * 864'000'000'000u +
                  static_cast<std::uint64_t>(std::int64_t{hours}) * 36'000'000'000u +
                  static_cast<std::uint64_t>(std::int64_t{minutes}) * 600'000'000u +
                  static_cast<std::uint64_t>(std::int64_t{seconds}) * 10'000'000u +
                  static_cast<std::uint64_t>(std::int64_t{milliseconds}) * 10'000u +
                  static_cast<std::uint64_t>(std::int64_t{microseconds}) * 10u +
                  static_cast<std::uint64_t>(rest));
}

timestamp::timestamp(std::int32_t year_in, std::int32_t month_in, std::int32_t day, std::int32_t hour,
                     std::int32_t minute, std::int32_t second, std::int32_t millisecond,
                     std::int32_t microsecond, std::int32_t nanosecond) {
    // Carry the small units upward with truncating division (negative parts borrow).
    std::int64_t ns = nanosecond, us = microsecond, ms = millisecond, s = second, min = minute, h = hour;
    us += ns / 1000; ns %= 1000;
    ms += us / 1000; us %= 1000;
    s += ms / 1000; ms %= 1000;
    min += s / 60; s %= 60;
    h += min / 60; min %= 60;
    const std::int64_t carry_days = h / 24;
    h %= 24;

    // A month outside 1..12 (an erased or corrupt date) carries into whole years,
    // so the month table is never indexed outside its bounds; 13 is January of
    // the next year, as the table's last entry has it.
    std::int64_t year = year_in;
    std::int64_t month = month_in;
    if (month < 1 || month > 12) {
        const std::int64_t m0 = month - 1;
        const std::int64_t years = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
        year += years;
        month = m0 - years * 12 + 1;
    }

    std::int64_t n = 365 * year + year / 4 - year / 100 + year / 400 + month_table[month - 1] + day + carry_days;
    if (leap(year) && month < 3) --n;
    n -= day_number_1601;

    const std::uint64_t seconds_total = static_cast<std::uint64_t>(n) * 86'400u +
                                        static_cast<std::uint64_t>(h * 3600 + min * 60 + s);
    ticks_ = wrap(seconds_total * 10'000'000u + static_cast<std::uint64_t>(ms * 10'000 + us * 10 + (ns + 50) / 100));
}

timestamp timestamp::now() { return timestamp(platform::utc_to_local(platform::utc_file_time_now())); }

timestamp timestamp::to_utc() const { return timestamp(platform::local_to_utc(ticks_)); }

timestamp::date timestamp::to_date() const {
    const std::uint64_t d = static_cast<std::uint64_t>(ticks_) / 10'000'000u / 86'400u;
    date r{};
    r.weekday = static_cast<std::int32_t>((d + 584'753u) % 7u + 1u);

    // From here every value is small and the divisions are signed and truncating:
    // the day before the start of a cycle or block must give -1 / n = 0.
    const std::uint64_t n = d + static_cast<std::uint64_t>(day_number_1601);
    const std::int64_t q400 = static_cast<std::int64_t>(n / 146'097u);
    const std::int64_t e = static_cast<std::int64_t>(n % 146'097u);
    const std::int64_t h = (e - 1) / 36'524;
    std::int64_t g, l;
    bool leap_block;
    if (h == 0) {
        g = e / 1461;
        l = e % 1461;
        leap_block = true;
    } else {
        const std::int64_t f = (e - 1) % 36'524;
        g = (f + 1) / 1461;
        leap_block = g > 0;
        l = leap_block ? (f + 1) % 1461 : f;
    }
    std::int64_t y;
    if (leap_block) {
        y = (l - 1) / 365;
        if (y > 0) l = (l - 1) % 365;
    } else {
        y = l / 365;
        l %= 365;
    }
    r.day_of_year = static_cast<std::int32_t>(l + 1);
    r.year = static_cast<std::int32_t>(400 * q400 + 100 * h + 4 * g + y);

    if (leap_block && y == 0) {
        if (l == 59) {
            r.month = 2;
            r.day = 29;
            return r;
        }
        if (l > 59) --l;
    }
    ++l;
    std::int32_t month = static_cast<std::int32_t>(l / 32) + 1;
    while (l > month_table[month]) ++month;
    r.month = month;
    r.day = static_cast<std::int32_t>(l - month_table[month - 1]);
    return r;
}

timestamp::time timestamp::to_time() const {
    const std::uint64_t s = static_cast<std::uint64_t>(ticks_) / 10'000'000u % 86'400u;
    return {static_cast<std::int32_t>(s / 3600), static_cast<std::int32_t>(s / 60 % 60),
            static_cast<std::int32_t>(s % 60)};
}

timestamp::fraction timestamp::to_fraction() const {
    const std::uint64_t r = static_cast<std::uint64_t>(ticks_) % 10'000'000u;
    return {static_cast<std::int32_t>(r / 10'000), static_cast<std::int32_t>(r / 10 % 1000),
            static_cast<std::int32_t>(r % 10 * 100)};
}

int timestamp::days_in_month(timestamp t) { return days_in_month(t.to_date()); }

int timestamp::days_in_month(const date& d) {
    return month_table[d.month] - month_table[d.month - 1] + (d.month == 2 && leap(d.year) ? 1 : 0);
}
