#pragma once
// The connections' file layer: the system's own, except for two kinds of file.
//
// The journals SQLite keeps first in memory and moves to a temporary file when
// they outgrow it. The system's layer writes at most 128 KiB - 1 bytes per call
// (its length is cut to 17 bits: pages are 64 KiB at most) and takes a write
// that comes out 128 KiB or more short for a full disk. Such a journal is
// moved in one write per memory chunk, and a chunk is as large as the
// statement journal's memory limit (sqlitepp.cpp): past 128 KiB every move
// failed with "database or disk is full", whatever room the disk had. Their
// writes go down in pieces.
//
// The temporary files of a connection (the copy a compaction builds, the
// spills of large sorts, the temporary database and the journals above): the
// system's layer puts them into one folder for the whole process. A layer
// made for a folder puts them there, so that each connection keeps its own
// (two archives open at once, the create of a new one beside an open one).
// They are nameless from their open on, as the system's are.
//
// A connection that reads another user's file makes no file beside it: its
// name asks for the log's index only to be read ("readonly_shm"), and the
// layer then opens the log and the rollback journal only where they are.
// SQLite opens a WAL file's log to be created whenever the file's header says
// it keeps one: a log its owner's program removed meanwhile would be made
// anew, as the reading user's, and the owner could not write the file again
// until it was removed by hand. Without the log SQLite says it cannot open
// the file.

#include <filesystem>

namespace sqlitepp::journal_files {

// Registers the layer (not as the process default) on first use and returns
// its name for sqlite3_open_v2; its temporary files go where SQLite puts
// them. Null when SQLite has no default layer.
const char* name();

// The layer whose temporary files go into FOLDER (name() for an empty
// folder, or one whose files' names would be too long); one per folder,
// registered on first use and kept for the rest of the process, as SQLite
// finds a connection's layer by name again (the compaction's copy).
const char* name_for(const std::filesystem::path& folder);

}  // namespace sqlitepp::journal_files
