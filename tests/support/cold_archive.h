#pragma once
// Archives at size whose pages are not in the OS cache, for the tests and
// benches of an open from the disk: an archive of many events built with
// SQL alone, its pages written back and dropped from the cache (any user may,
// for a file it can read), and what share of them the cache holds.

#include <filesystem>

namespace cold_archive {

// An archive of the current format as the program makes them (pages of
// 16 KiB, WAL, no log left beside it) with one device "K1" and `events`
// events, built by the sqlite3 tool from the current table texts.
void build(const std::filesystem::path& file, long events);

// Writes the file's changed pages back and drops its pages from the OS cache.
// False when the file could not be opened.
bool drop_pages(const std::filesystem::path& file);

// The share of the file's pages the OS cache holds, 0 to 1; a file system
// that keeps its files in memory (tmpfs) holds them all, whatever was dropped.
double resident_share(const std::filesystem::path& file);

}  // namespace cold_archive
