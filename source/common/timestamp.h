#pragma once
// A point in local time: signed 64-bit count of 100-ns ticks since
// 1601-01-01 00:00 on the local clock (the Windows file-time scale); 0 = no time.

#include <compare>
#include <cstdint>

class duration {
public:
    constexpr duration() = default;
    constexpr explicit duration(std::int64_t ticks) : ticks_(ticks) {}
    duration(std::int32_t days, std::int32_t hours, std::int32_t minutes, std::int32_t seconds,
             std::int32_t milliseconds = 0, std::int32_t microseconds = 0, std::int32_t nanoseconds = 0);

    constexpr std::int64_t ticks() const { return ticks_; }
    constexpr auto operator<=>(const duration&) const = default;
    constexpr duration operator+(duration d) const { return duration(ticks_ + d.ticks_); }
    constexpr duration operator-(duration d) const { return duration(ticks_ - d.ticks_); }
    constexpr duration operator-() const { return duration(-ticks_); }

    static constexpr std::int64_t ticks_per_second = 10'000'000;
    static constexpr std::int64_t ticks_per_day = 864'000'000'000;

private:
    std::int64_t ticks_ = 0;
};

class timestamp {
public:
    struct date {
        std::int32_t year, month, day, weekday, day_of_year;
    };
    struct time {
        std::int32_t hour, minute, second;
    };
    struct fraction {
        std::int32_t millisecond, microsecond, nanosecond;
    };

    constexpr timestamp() = default;
    constexpr explicit timestamp(std::int64_t ticks) : ticks_(ticks) {}
    // Out-of-range parts carry into larger units; month 13 is January of the next year.
    timestamp(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour = 0,
              std::int32_t minute = 0, std::int32_t second = 0, std::int32_t millisecond = 0,
              std::int32_t microsecond = 0, std::int32_t nanosecond = 0);

    static timestamp now();

    constexpr std::int64_t ticks() const { return ticks_; }
    constexpr bool is_null() const { return ticks_ == 0; }
    constexpr explicit operator bool() const { return ticks_ != 0; }

    date to_date() const;
    time to_time() const;
    fraction to_fraction() const;
    timestamp to_utc() const;
    static int days_in_month(timestamp t);
    // The same for a date's month (1 to 12), without building the month's ends.
    static int days_in_month(const date& d);

    constexpr auto operator<=>(const timestamp&) const = default;
    constexpr duration operator-(timestamp t) const { return duration(ticks_ - t.ticks_); }
    constexpr timestamp operator+(duration d) const { return timestamp(ticks_ + d.ticks()); }
    constexpr timestamp operator-(duration d) const { return timestamp(ticks_ - d.ticks()); }
    timestamp& operator+=(duration d) { ticks_ += d.ticks(); return *this; }
    timestamp& operator-=(duration d) { ticks_ -= d.ticks(); return *this; }

private:
    std::int64_t ticks_ = 0;
};

// Gregorian rule: divisible by 4, and either not by 100 or by 400.
bool is_leap_year(std::int32_t year);
