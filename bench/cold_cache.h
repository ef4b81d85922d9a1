#pragma once
// A cold start for the benches: the system's page cache written back and
// dropped, as after a reboot, so that a figure includes reading the files
// from the disk. Only root may; elsewhere the figures that follow are
// OS-warm (the files as the last writer left them in memory), and the bench
// says which it got. One file's pages any user may drop (support/cold_archive.h).

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"
#include "support/cold_archive.h"

namespace bench {

// True when the caches were dropped.
inline bool drop_os_caches() {
    ::sync();
    std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (f == nullptr) return false;
    const bool written = std::fputs("3\n", f) >= 0;
    return std::fclose(f) == 0 && written;
}

// What an open that checks the pages cannot go below, from the disk: the
// time of `cat file >/dev/null` with the file's pages dropped from the OS
// cache, and then of the check of the pages (PRAGMA quick_check through the
// open's small cache) of the file the cache now holds. -1 for a failure.
struct read_and_check {
    double cat = -1, check = -1;
};

inline read_and_check read_and_check_seconds(const std::filesystem::path& file) {
    read_and_check r;
    cold_archive::drop_pages(file);
    const child_run cat = in_child([&] {
        const int out = ::open("/dev/null", O_WRONLY);
        if (out < 0) return false;
        ::dup2(out, 1);
        ::execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
        return false;
    });
    if (cat.ok) r.cat = cat.seconds;
    const auto t0 = std::chrono::steady_clock::now();
    sqlite3* h = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_exec(h, "PRAGMA cache_size = -2048", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        ok = sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK &&
             sqlite3_step(s) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok";
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    if (ok) r.check = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r;
}

inline const char* cache_state(bool dropped) {
    return dropped ? "cold (OS caches dropped before it)" : "OS-warm (the OS caches could not be dropped)";
}

}  // namespace bench
