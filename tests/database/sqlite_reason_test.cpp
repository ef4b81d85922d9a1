// The Russian reason for what SQLite refused, from real failures on real files
// where one can be made here (a damaged page, a file another connection
// holds, a connection that may only read) and from the result codes, plain
// and extended, for the rest.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "common/text.h"
#include "database/sqlite_reason.h"
#include "database/sqlitepp.h"
#include "database/temp_files.h"
#include "db_fixture.h"

using db_test::cli;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

struct refused {
    int code = 0;
    std::string message;
};

// Opens the file and runs the work on it; what SQLite said when it refused
// (the open, which checks the file's pages, or the work).
refused refusal(const std::function<void(sqlitepp::session&)>& work, const fs::path& file, int flags = 0) {
    try {
        sqlitepp::session s(file.string(), flags);
        work(s);
    } catch (const sqlitepp::exception& e) {
        return {e.code(), e.what()};
    }
    ADD_FAILURE() << "SQLite refused nothing";
    return {};
}

struct reason_case {
    const char* name;
    // Makes the file fail and returns SQLite's refusal; null: `code` alone.
    std::function<refused(const fs::path&)> fail;
    int code;
    std::wstring reason;  // with "%f" for the file's folder's no-room text
};

const reason_case cases[] = {
    {"damaged_page",
     [](const fs::path& file) {
         // The table's only page gets a page type SQLite does not know: the
         // open's check of the pages refuses the file.
         const long page = std::stol(cli(file, "SELECT rootpage FROM sqlite_master WHERE name = 't';"));
         const long size = std::stol(cli(file, "PRAGMA page_size;"));
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.seekp((page - 1) * size);
         f.put(0x07);
         f.close();
         return refusal([](sqlitepp::session& s) { s << "SELECT count(b) FROM t"; }, file);
     },
     0, L"файл повреждён (Page 2: btreeInitPage() returns error code 11)"},
    {"held_by_another",
     [](const fs::path& file) {
         // The other connection's write lock refuses ours at once.
         const int wait = sqlitepp::session::busy_timeout();
         sqlitepp::session::set_busy_timeout(0);
         sqlitepp::session other(file.string());
         other << "BEGIN IMMEDIATE";
         other << "INSERT INTO t VALUES(2, 'b')";
         const refused r = refusal([](sqlitepp::session& s) { s << "INSERT INTO t VALUES(3, 'c')"; }, file);
         sqlitepp::session::set_busy_timeout(wait);
         return r;
     },
     0, L"файл занят другой программой"},
    {"read_only_connection",
     [](const fs::path& file) {
         return refusal([](sqlitepp::session& s) { s << "INSERT INTO t VALUES(3, 'c')"; }, file,
                        SQLITE_OPEN_READONLY);
     },
     0, L"запись в файл или его папку запрещена"},
    {"no_such_table",
     [](const fs::path& file) {
         return refusal([](sqlitepp::session& s) { s << "SELECT * FROM missing"; }, file);
     },
     0, L"no such table: missing"},
    {"locked_table", nullptr, SQLITE_LOCKED_SHAREDCACHE, L"файл занят другой программой"},
    {"busy_snapshot", nullptr, SQLITE_BUSY_SNAPSHOT, L"файл занят другой программой"},
    {"read_only_moved", nullptr, SQLITE_READONLY_DBMOVED, L"запись в файл или его папку запрещена"},
    {"full", nullptr, SQLITE_FULL, L"%f"},
    {"io_error", nullptr, SQLITE_IOERR_READ, L"ошибка чтения или записи файла"},
    {"no_access", nullptr, SQLITE_PERM, L"нет доступа к файлу"},
    {"constraint", nullptr, SQLITE_CONSTRAINT_UNIQUE, L"строка файла нарушает формат (message)"},
};

void PrintTo(const reason_case& c, std::ostream* out) { *out << c.name; }

class SqliteReason : public ::testing::TestWithParam<reason_case> {};

}  // namespace

TEST_P(SqliteReason, SaysWhyInRussian) {
    const reason_case& c = GetParam();
    temp_folder dir;
    const fs::path file = dir / "archive.tdb";
    cli(file, "CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES(1, 'a');");
    refused r{c.code, "message"};
    if (c.fail) r = c.fail(file);
    std::wstring expected = c.reason;
    if (expected == L"%f") expected = temp_files::no_room_reason(file);
    EXPECT_EQ(to_utf8(sqlite_reason(r.code, r.message, file)), to_utf8(expected)) << "code " << r.code;
}

INSTANTIATE_TEST_SUITE_P(Failures, SqliteReason, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });
