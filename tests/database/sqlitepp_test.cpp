#include <gtest/gtest.h>

#include <boost/format.hpp>

#include <sqlite3.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "database/binding.h"
#include "database/database.h"
#include "database/journal_files.h"
#include "database/schema.h"
#include "database/sqlitepp.h"
#include "db_fixture.h"
#include "support/old_archives.h"
#include "support/other_places.h"

using namespace sqlitepp;
using db_test::cli;
using db_test::temp_folder;

namespace {

class SqliteppTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "t.db";
        s.open(file.string());
        s << "CREATE TABLE t(a INTEGER, b TEXT)";
    }
    int count(const std::string& where = "1") {
        int n = -1;
        s << "SELECT COUNT(*) FROM t WHERE " << where, into(n);
        return n;
    }

    temp_folder dir;
    std::filesystem::path file;
    session s;
};

use_binder_ptr failing_binder() { throw std::runtime_error("binder could not be made"); }

}  // namespace

TEST(SqliteppSession, TextFileIsNotADatabase) {
    temp_folder dir;
    const auto file = dir / "text.tdb";
    db_test::write_file(file, "This is plainly a text file and not a database at all.\n"
                              "It goes on for a while so that SQLite reads a whole header of it..........\n");
    session s;
    try {
        s.open(file.string());
        FAIL() << "opened a text file";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 26);
        EXPECT_STREQ(e.what(), "file is not a database");
    }
    EXPECT_FALSE(s.is_open());
}

TEST(SqliteppSession, NeverOpenedSessionRefusesOneShot) {
    session s;
    try {
        s << "SELECT 1";
        FAIL();
    } catch (const session_not_open& e) {
        EXPECT_EQ(e.code(), -3);
        EXPECT_STREQ(e.what(), "session not open");
    }
    EXPECT_EQ(s.changes(), 0);
    EXPECT_EQ(s.last_insert_rowid(), 0);
}

TEST_F(SqliteppTest, OnlyOneStatementPerText) {
    struct row {
        const char* sql;
        bool refused;
    };
    const row rows[] = {
        {"SELECT 1; SELECT 2", true},
        {"SELECT 1; ", true},
        {"SELECT 1;", false},
        {"SELECT 1", false},
    };
    for (const auto& r : rows) {
        statement st(s);
        st << r.sql;
        if (r.refused) {
            try {
                st.exec();
                ADD_FAILURE() << r.sql;
            } catch (const multi_stmt_not_supported& e) {
                EXPECT_EQ(e.code(), -4) << r.sql;
                EXPECT_STREQ(e.what(), "only one statement is supported");
            }
            EXPECT_FALSE(st.prepared());
        } else {
            EXPECT_TRUE(st.exec()) << r.sql;
        }
    }
}

TEST_F(SqliteppTest, SelectStepsRowsThenRestarts) {
    s << "INSERT INTO t VALUES(1, 'a'), (2, 'b'), (3, 'c')";
    int a = 0;
    std::string b;
    statement st(s);
    st << "SELECT a, b FROM t ORDER BY a", into(a), into(b);
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, "a");
    EXPECT_TRUE(st.exec());
    EXPECT_TRUE(st.exec());
    EXPECT_EQ(a, 3);
    EXPECT_FALSE(st.exec());
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(a, 1);
}

TEST_F(SqliteppTest, OneShotWithoutRowKeepsTargets) {
    int a = 42;
    std::string b = "kept";
    s << "SELECT a, b FROM t WHERE a = 7", into(a), into(b);
    EXPECT_EQ(a, 42);
    EXPECT_EQ(b, "kept");
}

TEST_F(SqliteppTest, TransactionsDoNotNest) {
    transaction t1(s);
    try {
        transaction t2(s);
        FAIL();
    } catch (const nested_txn_not_supported& e) {
        EXPECT_EQ(e.code(), -1);
        EXPECT_STREQ(e.what(), "nested transactions are not supported");
    }
    t1.commit();
    EXPECT_THROW(transaction t3(s), nested_txn_not_supported);
}

TEST_F(SqliteppTest, TransactionWithoutCommitRollsBack) {
    s << "INSERT INTO t VALUES(1, 'kept')";
    {
        transaction t(s);
        s << "INSERT INTO t VALUES(2, 'gone')";
        s << "DELETE FROM t WHERE a = 1";
    }
    EXPECT_EQ(cli(file, "SELECT a, b FROM t;"), "1|kept");
    {
        transaction t(s);
        s << "INSERT INTO t VALUES(3, 'committed')";
        t.commit();
    }
    EXPECT_EQ(count(), 2);
    // A transaction left by an exception rolls back too, and the session takes a new one.
    try {
        transaction t(s);
        s << "INSERT INTO t VALUES(4, 'x')";
        s << "INSERT INTO missing VALUES(1)";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 1);
    }
    EXPECT_EQ(count(), 2);
    EXPECT_NO_THROW(transaction again(s));
}

TEST_F(SqliteppTest, NullBinderIsRefusedAndStatementUnchanged) {
    s << "INSERT INTO t VALUES(5, 'x')";
    int a = 0;
    statement st(s);
    st << "SELECT a FROM t", into(a);
    try {
        st << "DELETE FROM t", use_binder_ptr();
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null use binder");
    }
    try {
        st.add_into(into_binder_ptr());
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null into binder");
    }
    EXPECT_EQ(st.sql(), "SELECT a FROM t");
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(a, 5);
    EXPECT_EQ(count(), 1);
}

TEST_F(SqliteppTest, EmptyStringBindsNull) {
    const std::string empty, text = "x";
    s << "INSERT INTO t VALUES(1, :b)", use(empty);
    s << "INSERT INTO t VALUES(2, :b)", use(text);
    EXPECT_EQ(cli(file, "SELECT a, typeof(b) FROM t ORDER BY a;"), "1|null\n2|text");
}

// An expression that fails while it is being built must not run its statement
// with the parameters it never got.
TEST_F(SqliteppTest, StatementNeverRunsWhileUnwinding) {
    s << "INSERT INTO t VALUES(1, 'keep')";
    const std::string b = "overwritten";
    EXPECT_THROW((s << "UPDATE t SET b = :b WHERE a = :a", use(b), failing_binder()), std::runtime_error);
    EXPECT_EQ(cli(file, "SELECT b FROM t;"), "keep");

    int a = 0;
    statement st(s);
    st << "SELECT a FROM t", into(a);
    EXPECT_THROW((st << "DELETE FROM t", failing_binder()), std::runtime_error);
    EXPECT_EQ(st.sql(), "SELECT a FROM t");
}

// A failed step reports SQLite's own code and message, and the statement is
// prepared anew at the next exec.
TEST_F(SqliteppTest, FailedStepKeepsItsCodeAndReprepares) {
    s << "CREATE UNIQUE INDEX t_a ON t(a)";
    s << "INSERT INTO t VALUES(1, 'x')";
    int a = 1;
    statement insert(s);
    insert << "INSERT INTO t(a) VALUES(:a)", use(a);
    try {
        insert.exec();
        FAIL();
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 19);
        EXPECT_STREQ(e.what(), "UNIQUE constraint failed: t.a");
    }
    EXPECT_FALSE(insert.prepared());
    a = 2;
    EXPECT_FALSE(insert.exec());
    EXPECT_EQ(count(), 2);
}

TEST_F(SqliteppTest, PreparedStatementSurvivesSchemaChange) {
    s << "INSERT INTO t VALUES(1, 'x')";
    int n = 0;
    statement st(s);
    st << "SELECT COUNT(*) FROM t", into(n);
    ASSERT_TRUE(st.exec());
    st.reset(false);
    s << "ALTER TABLE t ADD COLUMN c INTEGER";
    s << "VACUUM";
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(n, 1);
}

TEST_F(SqliteppTest, ResetWithRebindTakesCurrentValues) {
    int a = 0;
    std::string b;
    statement insert(s);
    insert << "INSERT INTO t(a, b) VALUES(:a, :b)", use(a), use(b);
    transaction t(s);
    for (int i = 1; i <= 3; ++i) {
        a = i, b = "row" + std::to_string(i);
        insert.reset(true);
        insert.exec();
        EXPECT_EQ(s.last_insert_rowid(), i);
        EXPECT_EQ(s.changes(), 1);
    }
    t.commit();
    EXPECT_EQ(cli(file, "SELECT a, b FROM t ORDER BY a;"), "1|row1\n2|row2\n3|row3");
}

TEST_F(SqliteppTest, NewTextReplacesStatementAndAppendedTextExtendsIt) {
    int v = 0;
    statement st(s);
    st << "SELECT 1", into(v);
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(v, 1);
    st << "SELECT 2", into(v);
    ASSERT_TRUE(st.exec());
    EXPECT_EQ(v, 2);

    s << "INSERT INTO t VALUES(1, 'a'), (2, 'b'), (3, 'c')";
    statement del(s);
    del.append("DELETE FROM t WHERE a > :lo");
    del.add_use(use_value(1));
    del.append(" AND a < :hi");
    del.add_use(use_value(3));
    EXPECT_FALSE(del.exec());
    EXPECT_EQ(cli(file, "SELECT a FROM t ORDER BY a;"), "1\n3");
}

TEST_F(SqliteppTest, FormattedTextIsAccepted) {
    s << boost::format("INSERT INTO %s VALUES(%d, 'f')") % "t" % 7;
    EXPECT_EQ(count("a = 7"), 1);
}

TEST_F(SqliteppTest, CloseWithLiveStatementStillCloses) {
    s << "INSERT INTO t VALUES(1, 'a'), (2, 'b')";
    int a = 0;
    statement st(s);
    st << "SELECT a FROM t", into(a);
    ASSERT_TRUE(st.exec());
    EXPECT_NO_THROW(s.close());
    EXPECT_FALSE(s.is_open());
    EXPECT_THROW(s << "SELECT 1", session_not_open);
}

TEST_F(SqliteppTest, SqliteFailureCarriesCodeAndMessage) {
    try {
        s << "SELECT * FROM nowhere";
        FAIL();
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "no such table: nowhere");
        const sqlitepp::exception copy = e;
        EXPECT_EQ(copy.code(), 1);
        EXPECT_STREQ(copy.what(), e.what());
    }
}

TEST(SqliteppSession, OpenFailureLeavesSessionClosed) {
    session s;
    try {
        s.open("/nonexistent-folder-of-tamri/x.db");
        FAIL();
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 14);
    }
    EXPECT_FALSE(s.is_open());
}

// Journals SQLite keeps in memory and moves to a temporary file when they
// outgrow it: a statement's journal, and a temporary table's own. Journals of
// every size around and past that point, in both journal modes: a move of
// more than 128 KiB once failed with "database or disk is full".
TEST(SqliteppSession, LargeJournalsMoveToTheirFile) {
    // Each leaves every row of table copy ending in '.'.
    struct spill_case {
        const char* name;
        void (*run)(session& s, int rows);
    };
    static const std::string numbered =
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < :n) "
        "SELECT i, 'row text number ' || i FROM k";
    const spill_case cases[] = {
        // Drops pages the transaction has already changed: in WAL mode each
        // goes into the statement's journal. In rollback mode the file's own
        // journal takes a page the transaction changes first.
        {"copied table's original dropped",
         [](session& s, int rows) {
             s << "CREATE TABLE old(n INTEGER, text TEXT)";
             s << "INSERT INTO old " + numbered, use(rows);
             transaction t(s);
             s << "CREATE TABLE copy(n INTEGER PRIMARY KEY, text TEXT)";
             s << "INSERT INTO copy SELECT n, text FROM old";
             s << "DROP TABLE old";
             s << "UPDATE copy SET text = text || '.'";
             t.commit();
         }},
        // Pages the transaction added, changed again by a statement that may
        // stop part-way (NOT NULL): into the statement's journal in both modes.
        {"added rows changed",
         [](session& s, int rows) {
             transaction t(s);
             s << "CREATE TABLE copy(n INTEGER PRIMARY KEY, text TEXT NOT NULL)";
             s << "INSERT INTO copy " + numbered, use(rows);
             s << "UPDATE copy SET text = text || '.'";
             t.commit();
         }},
        // The temporary database's own journal, in both modes.
        {"temporary table changed",
         [](session& s, int rows) {
             s << "CREATE TEMP TABLE copy(n INTEGER PRIMARY KEY, text TEXT)";
             s << "INSERT INTO copy " + numbered, use(rows);
             transaction t(s);
             s << "UPDATE copy SET text = text || '.'";
             t.commit();
         }},
    };
    for (const char* mode : {"WAL", "DELETE"}) {
        for (const spill_case& c : cases) {
            for (int rows : {1000, 3000, 6000, 9000, 20000, 60000}) {
                SCOPED_TRACE(std::string(mode) + ", " + c.name + ", " + std::to_string(rows));
                temp_folder dir;
                session s((dir / "j.db").string());
                s << "PRAGMA journal_mode = " << mode;
                try {
                    c.run(s, rows);
                } catch (const sqlitepp::exception& e) {
                    ADD_FAILURE() << e.what();
                    continue;
                }
                int n = 0;
                s << "SELECT COUNT(*) FROM copy WHERE text LIKE '%.'", into(n);
                EXPECT_EQ(n, rows);
            }
        }
    }
}

// A file the journal-file layer takes keeps the system layer's methods
// version: SQLite memory-maps a sorter's files (they open as temporary
// journals too) only through version 3 methods. A write larger than the
// system's layer takes in one call, read back through a mapping.
TEST(SqliteppSession, JournalFilesKeepTheSystemsMemoryMapping) {
    sqlite3_vfs* const system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs* const layer = sqlite3_vfs_find(sqlitepp::journal_files::name());
    ASSERT_TRUE(system && layer);
    ASSERT_NE(system, layer);
    // A handle of either layer, closed at the end of the scope.
    struct open_file {
        explicit open_file(sqlite3_vfs* vfs) : space(vfs->szOsFile / sizeof(std::max_align_t) + 1) {}
        ~open_file() {
            if (file()->pMethods) file()->pMethods->xClose(file());
        }
        sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(space.data()); }
        std::vector<std::max_align_t> space;
    };
    std::string bytes(300 << 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 / 3);
    const int size = static_cast<int>(bytes.size());
    for (int kind : {SQLITE_OPEN_SUBJOURNAL, SQLITE_OPEN_TEMP_JOURNAL}) {
        SCOPED_TRACE(kind);
        const int flags = kind | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE |
                          SQLITE_OPEN_DELETEONCLOSE;
        open_file own(system), ours(layer);
        ASSERT_EQ(system->xOpen(system, nullptr, own.file(), flags, nullptr), SQLITE_OK);
        ASSERT_EQ(layer->xOpen(layer, nullptr, ours.file(), flags, nullptr), SQLITE_OK);
        sqlite3_file* const f = ours.file();
        ASSERT_GE(own.file()->pMethods->iVersion, 3) << "the system's layer maps no file";
        EXPECT_EQ(f->pMethods->iVersion, own.file()->pMethods->iVersion);
        ASSERT_EQ(f->pMethods->xWrite(f, bytes.data(), size, 0), SQLITE_OK);
        sqlite3_int64 map_limit = 1 << 20;
        ASSERT_EQ(f->pMethods->xFileControl(f, SQLITE_FCNTL_MMAP_SIZE, &map_limit), SQLITE_OK);
        void* mapped = nullptr;
        ASSERT_EQ(f->pMethods->xFetch(f, 0, size, &mapped), SQLITE_OK);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(mapped), bytes.size()), bytes);
        EXPECT_EQ(f->pMethods->xUnfetch(f, 0, mapped), SQLITE_OK);
    }
}

// The folders of the temporary files this process has open now, by the
// names they had (the system lists a removed file's name as it was).
std::vector<std::string> temporary_file_folders() {
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        char target[4096];
        const ssize_t n = ::readlink(e.path().c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::filesystem::path p(std::string(target, static_cast<std::size_t>(n)));
        if (p.filename().string().rfind("tamri-temp-", 0) == 0) folders.push_back(p.parent_path().string());
    }
    return folders;
}

struct temp_case {
    const char* name;
    const char* folder;  // below the test's folder
    bool uri;            // opened for reading, by a file URI
};

class ConnectionTemporaryFiles : public ::testing::TestWithParam<temp_case> {
protected:
    // Makes the case's file, with one table, in its folder below the test's;
    // the name a session opens it by (with open_flags).
    std::string make_file() {
        const temp_case c = GetParam();
        folder = dir / c.folder;
        const std::filesystem::path file = folder / "t.db";
        std::filesystem::create_directories(folder);
        cli(file, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
        std::string name = file.string();
        if (!c.uri) return name;
        std::string escaped;
        for (const char ch : name) escaped += ch == '%' ? "%25" : ch == '?' ? "%3F" : ch == '#' ? "%23" : std::string(1, ch);
        return "file://" + escaped + "?mode=ro";
    }
    int open_flags() const { return GetParam().uri ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : 0; }

    temp_folder dir;
    std::filesystem::path folder;
};

// A connection's temporary files (here the temporary database of a large
// temporary table) are made in the folder of the file it opened, also when
// the file is named by a URI with escaped characters, and nowhere else.
TEST_P(ConnectionTemporaryFiles, AreMadeInTheFolderOfItsFile) {
    session s(make_file(), open_flags());
    s << "PRAGMA temp_store = FILE";
    s << "CREATE TEMP TABLE big AS WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 200000) "
         "SELECT i, 'row text number ' || i AS text FROM k";
    const std::vector<std::string> folders = temporary_file_folders();
    ASSERT_FALSE(folders.empty());
    for (const std::string& f : folders) EXPECT_EQ(f, folder.string());
}

// The temporary files open now, when a statement calls seen(N), its
// argument being N; for the file's other statements, not at all.
struct seen_files {
    std::int64_t at = 0;
    std::vector<std::string> folders;
    bool called = false;

    static void function(sqlite3_context* context, int, sqlite3_value** values) {
        auto* self = static_cast<seen_files*>(sqlite3_user_data(context));
        if (sqlite3_value_int64(values[0]) == self->at) {
            self->folders = temporary_file_folders();
            self->called = true;
        }
        sqlite3_result_int(context, 1);
    }
};

// A statement journal that outgrows its memory (256 KiB), here of an update
// of every row of a large temporary table inside a transaction, and the
// spill of a sort larger than its memory go into the folder of the file the
// connection opened: more temporary files are open while each statement
// runs than before it, all of them there.
TEST_P(ConnectionTemporaryFiles, JournalsAndSortsSpillIntoTheFolderOfItsFile) {
    constexpr std::int64_t rows = 100000;
    session s(make_file(), open_flags());
    seen_files seen;
    seen.at = rows;
    ASSERT_EQ(sqlite3_create_function(s.handle(), "seen", 1, SQLITE_UTF8, &seen, &seen_files::function, nullptr,
                                      nullptr),
              SQLITE_OK);
    s << "PRAGMA temp_store = FILE";
    // A sort keeps about as much in memory as the page cache holds (1 MiB
    // here), a third of what it sorts below.
    s << "PRAGMA cache_size = -1024";
    s << "CREATE TEMP TABLE big(i INTEGER, text TEXT)";
    s << "INSERT INTO big WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
             std::to_string(rows) + ") SELECT i, 'row text number ' || i FROM k";
    {
        SCOPED_TRACE("statement journal");
        const char* const update = "UPDATE big SET text = text || '.' WHERE seen(i)";
        // The first update puts every page into the transaction's journal;
        // the second, inside a savepoint, each page again into the
        // savepoint's (statement) journal, which grows far past its memory.
        transaction t(s);
        s << update;
        ASSERT_TRUE(seen.called);
        const std::size_t outside = seen.folders.size();
        seen.called = false;
        s << "SAVEPOINT inner";
        s << update;
        s << "RELEASE inner";
        t.commit();
        ASSERT_TRUE(seen.called);
        EXPECT_GT(seen.folders.size(), outside);
        for (const std::string& f : seen.folders) EXPECT_EQ(f, folder.string());
    }
    {
        SCOPED_TRACE("sort");
        const std::size_t before = temporary_file_folders().size();
        std::string text;
        statement sorted(s);
        sorted << "SELECT text FROM big ORDER BY text DESC", into(text);
        // The sort is done, its parts on the disk, once its first row is out.
        ASSERT_TRUE(sorted.exec());
        const std::vector<std::string> folders = temporary_file_folders();
        EXPECT_GT(folders.size(), before);
        for (const std::string& f : folders) EXPECT_EQ(f, folder.string());
    }
}

const temp_case temp_cases[] = {
    {"plain_name", "plain", false},
    {"uri_read_only", "a%b?c#d", true},
};

INSTANTIATE_TEST_SUITE_P(Names, ConnectionTemporaryFiles, ::testing::ValuesIn(temp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A watched session asks its poll during a long statement; what the poll
// throws stops the statement and comes out of it; a poll answering true stops
// it with code 9. The statements after it are not stopped again.
TEST_F(SqliteppTest, WatchedLongStatementStopsWhereThePollSays) {
    struct stop : std::runtime_error {
        stop() : std::runtime_error("stop") {}
    };
    const char* const long_query =
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 100000000) SELECT COUNT(*) FROM k";
    for (bool throws : {true, false}) {
        SCOPED_TRACE(throws);
        int polls = 0;
        progress_watch watch(s, [&] {
            ++polls;
            if (throws) throw stop();
            return true;
        });
        if (throws)
            EXPECT_THROW(s << long_query, stop);
        else
            try {
                s << long_query;
                ADD_FAILURE() << "not stopped";
            } catch (const sqlitepp::exception& e) {
                EXPECT_EQ(e.code(), 9);
            }
        EXPECT_EQ(polls, 1);
        s << "INSERT INTO t VALUES(1, 'after')";
        EXPECT_EQ(count("b = 'after'"), throws ? 1 : 2);
    }
}

// Every connection is serialized whatever threading mode the library was
// started in: the archive's connection is shared by the window's thread and
// the statistics reading ahead of it. The library is started anew, in a
// process of its own, in the mode that leaves the locking to its user.
TEST(SqliteppSession, ConnectionsAreSerializedWhateverTheLibrarysMode) {
    temp_folder dir;
    const std::filesystem::path file = dir / "a.tdb";
    old_archives::build(file, current_schema_version, 10);
    const auto report = support::child_report([] { return true; }, [&] {
        if (sqlite3_shutdown() != SQLITE_OK || sqlite3_config(SQLITE_CONFIG_MULTITHREAD) != SQLITE_OK ||
            sqlite3_initialize() != SQLITE_OK)
            return std::string("the library was not started anew");
        std::string seen;
        const auto look = [&](const char* name, const session& s) {
            seen += std::string(name) + (sqlite3_db_mutex(s.handle()) ? " serialized; " : " not serialized; ");
        };
        {
            session plain(file.string());
            look("session", plain);
            session read_only;
            read_only.open("file:" + file.string() + "?mode=ro", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, false);
            look("read-only", read_only);
        }
        database& db = database::instance();
        db.open(file, nullptr);
        look("archive", db.session());
        session reading;
        db.open_reading(reading, &reading, [] {});
        look("reading", reading);
        db.forget_reading(&reading);
        reading.close();
        db.close();
        return seen;
    });
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, "session serialized; read-only serialized; archive serialized; reading serialized; ");
}
