#include "database/write_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <sqlite3.h>

#include <cstdint>

#include "database/database.h"
#include "database/sqlitepp.h"

namespace fs = std::filesystem;

namespace write_check {

namespace {

// SQLite's shared-memory index of a log: 32 KiB for its first 4,062 frames.
constexpr std::uintmax_t index_size = 32 * 1024;
// The log's header and a frame's header.
constexpr std::uintmax_t log_header = 32, frame_header = 24;
// A rollback journal's header sector and a page record's number and checksum.
constexpr std::uintmax_t journal_header = 512, record_header = 8;

std::uintmax_t size_of(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// What a file of at least SIZE bytes takes beyond what it holds already.
std::uintmax_t still_needed(const fs::path& file, std::uintmax_t size) {
    const std::uintmax_t there = size_of(file);
    return there >= size ? 0 : size - there;
}

fs::path with_suffix(const fs::path& file, const char* suffix) { return fs::path(file).concat(suffix); }

}  // namespace

namespace {

bool read_header(const sqlitepp::layer_file& file, header_facts& facts) {
    unsigned char header[20] = {};
    if (!file.read(header, sizeof header, 0)) return false;
    const unsigned size = header[16] << 8 | header[17];
    facts.page_size = size == 1 ? 65536 : size;
    facts.wal = header[18] == 2 && header[19] == 2;
    return facts.page_size >= 512;
}

}  // namespace

bool read_header(const fs::path& file, header_facts& facts) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(file, ec);
    if (ec) return false;
    return read_header(sqlitepp::layer_file(absolute.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB), facts);
}

bool read_header(const sqlitepp::session& open, header_facts& facts) {
    return read_header(sqlitepp::layer_file(open.handle()), facts);
}

bool no_room_beside(const fs::path& archive) {
    header_facts facts;
    if (!read_header(archive, facts)) return false;
    std::uintmax_t needed = still_needed(with_suffix(archive, "-shm"), index_size) +
                            still_needed(with_suffix(archive, "-wal"), log_header + frame_header + facts.page_size);
    // A file that keeps a rollback journal is switched to a log as it opens:
    // the journal of that switch first, the log's files after it.
    if (!facts.wal) needed += journal_header + record_header + facts.page_size;
    std::error_code ec;
    const fs::path folder = fs::absolute(archive, ec).parent_path();
    struct statvfs st {};
    // A file system that tells no size (some shares) tells nothing of its room.
    if (needed == 0 || ::statvfs(folder.c_str(), &st) != 0 || st.f_blocks == 0) return false;
    return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize < needed;
}

void wait_for_write_lock(database& db) {
    if (!db.is_open()) return;
    // Immediate: the write lock is taken (or waited for) at the begin; the
    // transaction, holding nothing, is rolled back as it ends.
    sqlitepp::transaction probe(db.session(), 1);
}

}  // namespace write_check
