#pragma once
// A cold start for the benches: the system's page cache written back and
// dropped, as after a reboot, so that a figure includes reading the files
// from the disk. Only root may; elsewhere the figures that follow are
// OS-warm (the files as the last writer left them in memory), and the bench
// says which it got.

#include <unistd.h>

#include <cstdio>

namespace bench {

// True when the caches were dropped.
inline bool drop_os_caches() {
    ::sync();
    std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (f == nullptr) return false;
    const bool written = std::fputs("3\n", f) >= 0;
    return std::fclose(f) == 0 && written;
}

inline const char* cache_state(bool dropped) {
    return dropped ? "cold (OS caches dropped before it)" : "OS-warm (the OS caches could not be dropped)";
}

}  // namespace bench
