#pragma once
// The system clock and the local time-zone rules, on the Windows file-time
// scale (100-ns ticks since 1601-01-01).

#include <cstdint>

namespace platform {
// The current UTC time.
std::int64_t utc_file_time_now();
// Local time of a UTC time, by the time-zone rules in force at that instant.
std::int64_t utc_to_local(std::int64_t utc_ticks);
// UTC time of a local time, by the time-zone rules in force at that local time.
std::int64_t local_to_utc(std::int64_t local_ticks);
}  // namespace platform
