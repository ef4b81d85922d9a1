#pragma once
// Whether an archive can take a write now, known before a run asks a
// controller anything: a read that could not store what it reads would only
// keep the controller busy for nothing.

#include <cstdint>
#include <filesystem>

class database;
namespace sqlitepp {
class session;
class layer_file;
}  // namespace sqlitepp

namespace write_check {

// What an archive's header says of it: its page size, and whether it keeps
// its changes in a write-ahead log. False when FILE has no such header.
// Read through SQLite's file layer: a connection of this process may hold the
// file, and its locks stay. Given an open session, its own handle of the file
// is read.
struct header_facts {
    std::uintmax_t page_size = 0;
    bool wal = false;
};
bool read_header(const std::filesystem::path& file, header_facts& facts);
bool read_header(const sqlitepp::session& open, header_facts& facts);

// Whether a writable open of ARCHIVE would find no room in its folder for
// what SQLite makes beside the file before its first write (the log's index
// and the log's first page; for a file that keeps a rollback journal, which
// the open switches to a log, the journal's first page before them); false
// when the folder has that room, or ARCHIVE is not there. What is there
// already (the index another program made) needs no more room.
bool no_room_beside(const std::filesystem::path& archive);

// Waits for the write lock of DB's open file as a write does (up to the busy
// time-out) and lets it go at once: sqlitepp::exception (SQLITE_BUSY) when
// another program held it all that time. Nothing is written.
void wait_for_write_lock(database& db);

}  // namespace write_check
