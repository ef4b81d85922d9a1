#pragma once
// The connections' file layer: the system's own, except for the journals
// SQLite keeps first in memory and moves to a temporary file when they
// outgrow it. The system's layer writes at most 128 KiB - 1 bytes per call
// (its length is cut to 17 bits: pages are 64 KiB at most) and takes a write
// that comes out 128 KiB or more short for a full disk. Such a journal is
// moved in one write per memory chunk, and a chunk is as large as the
// statement journal's memory limit (sqlitepp.cpp): past 128 KiB every move
// failed with "database or disk is full", whatever room the disk had. Their
// writes go down in pieces.

namespace sqlitepp::journal_files {

// Registers the layer (not as the process default) on first use and returns
// its name for sqlite3_open_v2; null when SQLite has no default layer.
const char* name();

}  // namespace sqlitepp::journal_files
