#include "common/platform/clock.h"

#include <ctime>

namespace platform {
namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;
// 1970-01-01 on the file-time scale.
constexpr std::int64_t unix_epoch_ticks = 116'444'736'000'000'000;

// Whole seconds since 1970 (rounded down) of a file time.
std::int64_t unix_seconds(std::int64_t ticks) {
    const std::int64_t t = ticks - unix_epoch_ticks;
    return t / ticks_per_second - (t % ticks_per_second < 0 ? 1 : 0);
}

// Local minus UTC in seconds at a UTC instant, or 0 when the C library cannot tell.
std::int64_t offset_at(std::time_t utc) {
    std::tm local{};
    if (!localtime_r(&utc, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

std::int64_t utc_file_time_now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return unix_epoch_ticks + static_cast<std::int64_t>(now.tv_sec) * ticks_per_second + now.tv_nsec / 100;
}

std::int64_t utc_to_local(std::int64_t utc_ticks) {
    return utc_ticks + offset_at(static_cast<std::time_t>(unix_seconds(utc_ticks))) * ticks_per_second;
}

std::int64_t local_to_utc(std::int64_t local_ticks) {
    // Read the local clock's fields as if they were UTC, then let mktime apply
    // the zone's rules (daylight saving included) to them.
    const std::time_t as_if_utc = static_cast<std::time_t>(unix_seconds(local_ticks));
    std::tm fields{};
    if (!gmtime_r(&as_if_utc, &fields)) return local_ticks;
    fields.tm_isdst = -1;
    fields.tm_wday = -1;  // set by a successful mktime, whose -1 is also a valid time
    const std::time_t utc = mktime(&fields);
    std::int64_t offset;
    if (fields.tm_wday < 0)
        offset = offset_at(as_if_utc);  // the C library cannot place this time
    else
        offset = static_cast<std::int64_t>(as_if_utc) - static_cast<std::int64_t>(utc);
    return local_ticks - offset * ticks_per_second;
}

}  // namespace platform
