#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "common/text.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/folder_listing.h"
#include "support/other_user.h"
#include "support/program_archive.h"

using namespace sqlitepp;
using db_test::cli;
using db_test::mode_of;
using db_test::read_file;
using db_test::temp_folder;
using db_test::write_file;
namespace fs = std::filesystem;

namespace {

class DatabaseFileTest : public ::testing::Test {
protected:
    void TearDown() override { db().close(); }

    // A current file made by the tool from the schema texts, with one device.
    fs::path make_file(const std::string& name, const std::string& extra_sql = "") {
        const fs::path p = dir / name;
        std::string sql = "PRAGMA journal_mode = WAL;";
        for (const auto& [table, create] : schema_table()) sql += create + ";";
        sql += "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '2.5');"
               "INSERT INTO device(name) VALUES('Boiler');";
        cli(p, sql + extra_sql);
        return p;
    }
    std::string version_of(const fs::path& p) { return cli(p, "SELECT value FROM meta WHERE name = 'version';"); }

    temp_folder dir;
};

std::wstring wide(const fs::path& p) { return from_utf8(p.string()); }

TEST_F(DatabaseFileTest, OpensAFileOfTheCurrentFormat) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    EXPECT_EQ(db().file_name(), p);
    EXPECT_TRUE(db().is_open());
    EXPECT_FALSE(db().has_no_devices());
}

TEST_F(DatabaseFileTest, TableTextsCompareWithoutSpacingQuotesOrCase) {
    const fs::path p = dir / "spaced.tdb";
    std::string sql;
    for (const auto& [table, create] : schema_table()) {
        std::string text = create;
        if (table == "channel") text = "create table \"channel\"  (device_id integer not null references device(id) "
                                       "on delete cascade, num integer not null, active integer(1), type integer, "
                                       "subtype integer, name text, descr text, eu text,\n low real, high real, "
                                       "ll real, l real, h real, hh real, primary key(device_id, num))";
        sql += text + ";";
    }
    cli(p, sql + "INSERT INTO meta VALUES('version', '2.5');");
    EXPECT_NO_THROW(db().open(p, nullptr));
}

TEST_F(DatabaseFileTest, MissingTableIsCreatedAndExtraTableKept) {
    const fs::path p = make_file("a.tdb", "DROP TABLE color_scheme; CREATE TABLE notes(x TEXT);"
                                          "INSERT INTO notes VALUES('mine');");
    db().open(p, nullptr);
    db().close();
    EXPECT_EQ(cli(p, "SELECT sql FROM sqlite_master WHERE name = 'color_scheme';"), schema_table().at("color_scheme"));
    EXPECT_EQ(cli(p, "SELECT x FROM notes;"), "mine");
}

TEST_F(DatabaseFileTest, DifferingTableIsRefusedAndNothingCreated) {
    const fs::path p = make_file("a.tdb", "DROP TABLE color_scheme; DROP TABLE trend_data;"
                                          "CREATE TABLE trend_data(trend_id INTEGER, time INTEGER);");
    try {
        db().open(p, nullptr);
        ADD_FAILURE() << "opened";
    } catch (const database::invalid_schema& e) {
        EXPECT_EQ(e.detail, L"таблица trend_data не такая, как в архиве");
    }
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'color_scheme';"), "0");
    EXPECT_FALSE(db().is_open());
}

// Whatever is not one of our files is refused with the format error and left
// exactly as it was.
TEST_F(DatabaseFileTest, ForeignFilesAreRefusedUntouched) {
    struct foreign {
        const char* name;
        std::string sql;    // built by the tool when not empty
        std::string bytes;  // else written as they stand
        std::wstring detail;  // what a log says of it
    };
    const std::wstring not_sqlite = L"это не файл базы данных SQLite", no_meta = L"в файле нет таблицы meta архива";
    const foreign cases[] = {
        {"text.tdb", "", std::string(3000, 'x') + "\nnot a database\n", not_sqlite},
        {"short_text.tdb", "", "hello", not_sqlite},
        {"empty.tdb", "", "", L"файл пуст"},
        {"no_tables.tdb", "PRAGMA user_version = 7;", "", no_meta},
        {"other_program.tdb", "CREATE TABLE customers(id INTEGER, name TEXT); INSERT INTO customers VALUES(1, 'a');",
         "", no_meta},
        {"foreign_meta.tdb", "CREATE TABLE meta(key TEXT, data TEXT); INSERT INTO meta VALUES('version', '2.5');", "",
         no_meta},
        {"newer.tdb", "CREATE TABLE meta(name TEXT, value TEXT); INSERT INTO meta VALUES('version', '3.0');", "",
         L"формат 3.0 новее, чем знает эта программа (2.5)"},
        {"na.tdb", "CREATE TABLE meta(name TEXT, value TEXT); INSERT INTO meta VALUES('version', 'N/A');", "",
         L"формат N/A не поддерживается"},
        {"no_version.tdb", "CREATE TABLE meta(name TEXT, value TEXT); INSERT INTO meta VALUES('name', 'x');", "",
         L"в таблице meta нет версии формата"},
    };
    const fs::path previous = make_file("previous.tdb");
    db().open(previous, nullptr);
    for (const auto& c : cases) {
        const fs::path p = dir / c.name;
        if (c.sql.empty())
            write_file(p, c.bytes);
        else
            cli(p, c.sql);
        const std::string before = read_file(p);
        try {
            db().open(p, nullptr);
            ADD_FAILURE() << c.name << " opened";
        } catch (const database::invalid_schema& e) {
            EXPECT_EQ(e.wide_what(), L"Неизвестный формат файла БД " + wide(p)) << c.name;
            EXPECT_EQ(e.file_name, wide(p));
            EXPECT_EQ(e.detail, c.detail) << c.name;
        }
        EXPECT_EQ(read_file(p), before) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(p).concat("-wal"))) << c.name;
        // The file open before stays open.
        EXPECT_EQ(db().file_name(), previous) << c.name;
        EXPECT_FALSE(db().has_no_devices());
    }
}

TEST_F(DatabaseFileTest, DamagedFilesFailCleanly) {
    const fs::path good = make_file("good.tdb");
    const std::string image = read_file(good);
    ASSERT_GT(image.size(), 8192u);

    const fs::path truncated = dir / "truncated.tdb";
    write_file(truncated, image.substr(0, 1500));
    std::string bad_header = image;
    bad_header[3] = '?';
    const fs::path header = dir / "header.tdb";
    write_file(header, bad_header);
    std::string bad_page = image;
    for (std::size_t i = 100; i < 400; ++i) bad_page[i] = char(0xA5);
    const fs::path page = dir / "page.tdb";
    write_file(page, bad_page);

    for (const fs::path& p : {truncated, header, page}) {
        const std::string before = read_file(p);
        EXPECT_THROW(db().open(p, nullptr), std::exception) << p;
        EXPECT_FALSE(db().is_open());
        EXPECT_EQ(read_file(p), before) << p;
    }
    EXPECT_THROW(db().open(header, nullptr), database::invalid_schema);
}

TEST_F(DatabaseFileTest, MissingFile) {
    const fs::path p = dir / "missing.tdb";
    try {
        db().open(p, nullptr);
        FAIL();
    } catch (const database::file_not_exists& e) {
        EXPECT_EQ(e.wide_what(), L"Файл БД " + wide(p) + L" не существует");
    }
    EXPECT_FALSE(fs::exists(p));
    EXPECT_THROW(db().open(dir / "no_folder" / "x.tdb", nullptr), database::file_not_exists);
    EXPECT_THROW(db().create(dir / "no_folder" / "x.tdb", nullptr), ::exception);
}

TEST_F(DatabaseFileTest, BusyFileIsReportedAsSuch) {
    const fs::path p = make_file("a.tdb");
    session other(p.string());
    other << "PRAGMA locking_mode = EXCLUSIVE";
    other << "BEGIN EXCLUSIVE";
    other << "INSERT INTO device(name) VALUES('held')";
    // Waited for a moment, then reported as the lock it is.
    struct short_wait {
        short_wait() { sqlitepp::session::set_busy_timeout(100); }
        ~short_wait() { sqlitepp::session::set_busy_timeout(saved); }
        int saved = sqlitepp::session::busy_timeout();
    } wait;
    try {
        db().open(p, nullptr);
        FAIL();
    } catch (const database::invalid_schema&) {
        FAIL() << "a locked file is not a foreign one";
    } catch (const sqlitepp::exception& e) {
        EXPECT_EQ(e.code(), 5);
    }
    other << "ROLLBACK";
}

TEST_F(DatabaseFileTest, ReadOnlyAttributeIsRestoredAtClose) {
    const fs::path p = make_file("a.tdb");
    fs::permissions(p, fs::perms(0444));
    db().open(p, nullptr);
    EXPECT_EQ(mode_of(p), 0644u);
    db().session() << "INSERT INTO device(name) VALUES('new')";
    db().close();
    EXPECT_EQ(mode_of(p), 0444u);
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM device;"), "2");
}

TEST_F(DatabaseFileTest, FailedOpenRestoresAttributes) {
    const fs::path text = dir / "text.tdb";
    write_file(text, std::string(2000, 't'));
    fs::permissions(text, fs::perms(0440));
    EXPECT_THROW(db().open(text, nullptr), database::invalid_schema);
    EXPECT_EQ(mode_of(text), 0440u);
}

TEST_F(DatabaseFileTest, AttributesHandOverFromFileToFile) {
    const fs::path a = make_file("a.tdb"), b = make_file("b.tdb");
    fs::permissions(a, fs::perms(0444));
    fs::permissions(b, fs::perms(0400));
    db().open(a, nullptr);
    db().open(b, nullptr);
    EXPECT_EQ(mode_of(a), 0444u);
    EXPECT_EQ(mode_of(b), 0600u);
    db().close();
    EXPECT_EQ(mode_of(b), 0400u);
}

TEST_F(DatabaseFileTest, CreateOverTheOpenFileReplacesIt) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    db().create(p, nullptr);
    EXPECT_EQ(db().file_name(), p);
    EXPECT_TRUE(db().has_no_devices());
    db().close();
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM device; SELECT value FROM meta WHERE name = 'version';"), "0\n2.5");
}

TEST_F(DatabaseFileTest, CreateReplacesAFileAndItsLeftoverLog) {
    const fs::path p = make_file("a.tdb");
    const fs::path wal = fs::path(p).concat("-wal"), stash = dir / "stash";
    {
        // A log with rows the old file has not taken in yet, as a crashed writer leaves it.
        session old(p.string());
        old << "PRAGMA wal_autocheckpoint = 0";
        for (int i = 0; i < 20; ++i) old << "INSERT INTO device(name) VALUES('old')";
        fs::copy_file(wal, stash);
    }
    fs::copy_file(stash, wal, fs::copy_options::overwrite_existing);
    db().create(p, nullptr);
    EXPECT_TRUE(db().has_no_devices());
    db().close();
    EXPECT_EQ(cli(p, "PRAGMA integrity_check; SELECT COUNT(*) FROM device;"), "ok\n0");
}

TEST_F(DatabaseFileTest, FailedCreateKeepsPreviousFileOpen) {
    const fs::path a = make_file("a.tdb");
    db().open(a, nullptr);
    fs::create_directory(dir / "folder.tdb");
    EXPECT_THROW(db().create(dir / "folder.tdb", nullptr), std::exception);
    EXPECT_EQ(db().file_name(), a);
    EXPECT_FALSE(db().has_no_devices());
}

// A folder given the archive's name is said to be a folder, not a file of
// an unknown format; the archive open before stays open.
TEST_F(DatabaseFileTest, AFolderIsNoArchive) {
    const fs::path a = make_file("a.tdb"), folder = dir / "x.tdb";
    fs::create_directory(folder);
    for (const bool with_open_archive : {false, true}) {
        SCOPED_TRACE(with_open_archive ? "another archive open" : "nothing open");
        if (with_open_archive) db().open(a, nullptr);
        try {
            db().open(folder, nullptr);
            FAIL() << "the folder opened";
        } catch (const database::invalid_schema& e) {
            FAIL() << "said to be of an unknown format: " << e.what();
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось открыть файл БД " + folder.string() + ": это папка, а не файл");
        }
        EXPECT_EQ(db().file_name(), with_open_archive ? a : fs::path());
        db().close();
    }
}

// A folder of files named as the new archive's log or index is the user's,
// not a leftover: the archive is refused, naming that folder, and the
// folder, an older file of the name and the folder around are as they were.
TEST_F(DatabaseFileTest, AFolderNamedAsASideFileIsNamed) {
    const struct {
        const char* suffix;
        const char* what;
    } sides[] = {{"-wal", "его журнала"}, {"-shm", "индекса его журнала"}};
    for (const auto& side : sides) {
        for (const auto mode : {database::create_mode::new_only, database::create_mode::replace}) {
            const bool replace = mode == database::create_mode::replace;
            SCOPED_TRACE(std::string(side.suffix) + (replace ? ", over an older file" : ", a new name"));
            const fs::path p = dir / "a.tdb", folder = fs::path(p).concat(side.suffix);
            fs::create_directory(folder);
            write_file(folder / "notes.txt", "mine");
            if (replace) write_file(p, "older");
            const auto before = support::folder_listing(dir.path());
            try {
                db().create(p, nullptr, mode);
                ADD_FAILURE() << "created";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), "Не удалось создать файл БД " + p.string() +
                                                     ": рядом с ним есть папка a.tdb" + side.suffix + " с именем " +
                                                     side.what);
            }
            EXPECT_EQ(read_file(folder / "notes.txt"), "mine");
            EXPECT_EQ(support::folder_listing(dir.path()), before);
            EXPECT_FALSE(db().is_open());
            fs::remove_all(folder);
            fs::remove(p);
        }
    }
}

// A file opened only to be read from (an export beside a running read) is
// not written to: not even its first page.
TEST_F(DatabaseFileTest, OpeningWritesNothingWhenNothingNeedsChanging) {
    const fs::path p = dir / "a.tdb";
    db().create(p, nullptr);
    db().session() << "INSERT INTO device(name) VALUES('Boiler')";
    db().close();
    const std::string before = read_file(p);
    db().open(p, nullptr);
    db().close();
    EXPECT_EQ(read_file(p), before);
}

// Another connection's commit is waited for, not reported as a locked file.
TEST_F(DatabaseFileTest, AWriteWaitsForAnotherConnectionsCommit) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    session other(p.string());
    other << "BEGIN IMMEDIATE";
    other << "INSERT INTO device(name) VALUES('other')";
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other << "COMMIT";
    });
    EXPECT_NO_THROW(db().session() << "INSERT INTO device(name) VALUES('ours')");
    committer.join();
    EXPECT_EQ(cli(p, "SELECT name FROM device ORDER BY id;"), "Boiler\nother\nours");
}

// Whatever holds the name already, a create that must not replace it leaves
// it as it was, and leaves nothing of its own behind.
TEST_F(DatabaseFileTest, ATakenNameIsNeverReplacedOrRemoved) {
    const fs::path file = make_file("taken.tdb");
    const std::string bytes = read_file(file);
    const fs::path dangling = dir / "dangling.tdb";
    fs::create_symlink(dir / "unmounted" / "share.tdb", dangling);
    const fs::path loop = dir / "loop.tdb";
    fs::create_symlink(dir / "loop2.tdb", loop);
    fs::create_symlink(loop, dir / "loop2.tdb");
    const auto entries = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = entries();

    EXPECT_THROW(db().create(file, nullptr, database::create_mode::new_only), database::file_exists);
    EXPECT_EQ(read_file(file), bytes);
    const struct {
        fs::path link;
        std::wstring reason;
    } links[] = {{dangling, L"No such file or directory"}, {loop, L"Too many levels of symbolic links"}};
    for (const auto& l : links) {
        for (auto mode : {database::create_mode::new_only, database::create_mode::replace}) {
            try {
                db().create(l.link, nullptr, mode);
                ADD_FAILURE() << l.link << " created";
            } catch (const database::file_exists&) {
                ADD_FAILURE() << l.link << " taken for a file";
            } catch (const ::exception& e) {
                EXPECT_EQ(e.wide_what(), L"Файл БД " + wide(l.link) + L" недоступен: " + l.reason);
            }
            EXPECT_TRUE(fs::is_symlink(l.link)) << l.link;
        }
    }
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(db().is_open());
}

// Runs creating the same new archive at once: one makes it, the others are
// told it exists, and the file is whole for everyone afterwards.
TEST_F(DatabaseFileTest, SimultaneousCreatorsLeaveOneWholeFile) {
    const fs::path p = dir / "new.tdb";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 6; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(go[1]);
            char c;
            if (::read(go[0], &c, 1) != 0) ::_exit(9);  // all start when the pipe closes
            try {
                db().create(p, nullptr, database::create_mode::new_only);
                db().session() << "INSERT INTO device(name) VALUES('winner')";
                db().close();
                ::_exit(0);
            } catch (const database::file_exists&) {
                ::_exit(1);
            } catch (...) {
                ::_exit(2);
            }
        }
        children.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);
    int made = 0, told = 0;
    for (pid_t c : children) {
        int status = 0;
        ::waitpid(c, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_LE(WEXITSTATUS(status), 1);
        (WEXITSTATUS(status) == 0 ? made : told) += 1;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(told, 5);
    EXPECT_EQ(cli(p, "PRAGMA integrity_check; SELECT value FROM meta WHERE name = 'version'; SELECT name FROM device;"),
              "ok\n2.5\nwinner");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"new.tdb"});
}

TEST_F(DatabaseFileTest, CloseClearsStateAndIsHarmlessTwice) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    db().close();
    EXPECT_TRUE(db().file_name().empty());
    EXPECT_EQ(db().devices().size(), 0u);
    EXPECT_FALSE(db().is_open());
    EXPECT_NO_THROW(db().close());
    // Nothing open: every operation does nothing.
    EXPECT_NO_THROW(db().checkpoint());
    EXPECT_NO_THROW(db().vacuum());
    EXPECT_NO_THROW(db().reset_sequences());
    EXPECT_FALSE(db().has_no_devices());
    // The log is folded into the file at close.
    EXPECT_FALSE(fs::exists(fs::path(p).concat("-wal")));
}

TEST_F(DatabaseFileTest, ReopeningTheOpenFile) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    db().session() << "INSERT INTO device(name) VALUES('second')";
    db().open(p, nullptr);
    EXPECT_EQ(db().file_name(), p);
    int n = 0;
    db().session() << "SELECT COUNT(*) FROM device", into(n);
    EXPECT_EQ(n, 2);
}

TEST_F(DatabaseFileTest, VacuumRestartsIdentifiers) {
    db().create(dir / "v.tdb", nullptr);
    session& s = db().session();
    s << "INSERT INTO device(name) VALUES('a')";
    s << "INSERT INTO device(name) VALUES('b')";
    s << "INSERT INTO trend(device_id, num) VALUES(2, 1)";
    s << "INSERT INTO stat_channel(device_id, channel_num, type) VALUES(2, 1, 1)";
    s << "DELETE FROM stat_channel";
    db().reset_sequences();
    // Devices remain: only the empty table's counter restarts.
    s << "INSERT INTO stat_channel(device_id, channel_num, type) VALUES(2, 1, 1)";
    s << "INSERT INTO trend(device_id, num) VALUES(2, 2)";
    EXPECT_EQ(s.last_insert_rowid(), 2);
    EXPECT_EQ(cli(dir / "v.tdb", "SELECT id FROM stat_channel;"), "1");

    s << "DELETE FROM device";
    EXPECT_TRUE(db().has_no_devices());
    db().vacuum();
    s << "INSERT INTO device(name) VALUES('c')";
    EXPECT_EQ(s.last_insert_rowid(), 1);
}

TEST_F(DatabaseFileTest, CyrillicFileName) {
    fs::create_directory(dir.path() / fs::path(u8"Архив"));
    const fs::path p = dir.path() / fs::path(u8"Архив") / fs::path(u8"Котельная.tdb");
    db().create(p, nullptr);
    db().close();
    db().open(p, nullptr);
    EXPECT_EQ(db().file_name(), p);
}

// A relative name that looks like an SQLite URI is still the file it names.
TEST_F(DatabaseFileTest, RelativeNameIsNeverAUri) {
    const fs::path home = fs::current_path();
    fs::current_path(dir.path());
    const fs::path p = "file:a.tdb?mode=memory";
    db().create(p, nullptr);
    db().session() << "INSERT INTO device(name) VALUES('kept')";
    db().close();
    fs::current_path(home);
    ASSERT_TRUE(fs::exists(dir / p.string()));
    EXPECT_EQ(cli(dir / p.string(), "SELECT name FROM device;"), "kept");
}

// A writer killed in the middle of a transaction leaves a file that opens with
// every committed row and none of the unfinished ones.
TEST_F(DatabaseFileTest, KilledWriterLosesNothingCommitted) {
    const fs::path p = dir / "crash.tdb";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            db().create(p, nullptr);
            session& s = db().session();
            for (int i = 0; i < 50; ++i) {
                transaction t(s);
                s << "INSERT INTO device(name) VALUES(:n)", use_value("committed " + std::to_string(i));
                s << "INSERT INTO event(device_id, num, str) VALUES(:d, 1, 'e')", use_value(s.last_insert_rowid());
                t.commit();
            }
            transaction open_transaction(s);
            for (int i = 0; i < 5000; ++i)
                s << "INSERT INTO device(name) VALUES('unfinished')";
            if (::write(ready[1], "r", 1) != 1) ::_exit(2);
            for (;;) ::pause();
        } catch (...) {
            ::_exit(3);
        }
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    ASSERT_TRUE(fs::exists(fs::path(p).concat("-wal")));
    db().open(p, nullptr);
    int devices = 0, events = 0, unfinished = -1;
    db().session() << "SELECT COUNT(*) FROM device", into(devices);
    db().session() << "SELECT COUNT(*) FROM event", into(events);
    db().session() << "SELECT COUNT(*) FROM device WHERE name = 'unfinished'", into(unfinished);
    EXPECT_EQ(devices, 50);
    EXPECT_EQ(events, 50);
    EXPECT_EQ(unfinished, 0);
    db().close();
    EXPECT_EQ(cli(p, "PRAGMA integrity_check;"), "ok");
}

// Permissions do not hold back the superuser the tests may run as, so a child
// takes an ordinary user's identity to meet a folder it cannot write to. The
// file is that user's own: it is read, nothing is made beside it, and the
// folder is named as the reason it is only read.
TEST_F(DatabaseFileTest, ReadOnlyFolderIsReadAndNamedAsTheReason) {
    const fs::path folder = dir / "ro";
    fs::create_directory(folder);
    const fs::path p = make_file("ro/a.tdb");
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(p, fs::perms(0644));
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    fs::permissions(folder, fs::perms(0555));
    const std::string before = read_file(p);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::getuid() == 0 && !support::become_user(65534)) ::_exit(10);
        try {
            db().open(p, nullptr);
            if (!db().read_only()) ::_exit(1);
            if (db().has_no_devices()) ::_exit(4);
            ::_exit(db().write_refusal() == L"Нет доступа на запись к папке файла БД " + wide(p) ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "cannot change identity";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(p), before);
    EXPECT_EQ(mode_of(p), 0644u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"a.tdb"});
}

// A write SQLite refuses as read-only in a file opened for writing (the
// connection made query-only here; a mode or folder changed after the open
// alike) is named as the refusals at open name the file: the file, or its
// folder where SQLite could not make its files there; any other failure has
// no such reason.
TEST_F(DatabaseFileTest, AWriteRefusedAsReadOnlyIsNamedAsTheFileOrFolder) {
    const fs::path p = make_file("a.tdb");
    db().open(p, nullptr);
    ASSERT_FALSE(db().read_only());
    EXPECT_EQ(db().write_refusal(), L"");
    db().session() << "PRAGMA query_only = 1";
    const std::string before = read_file(p);
    std::optional<sqlitepp::exception> refused;
    try {
        db().session() << "UPDATE device SET name = 'Pump'";
    } catch (const sqlitepp::exception& e) {
        refused = e;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code() & 0xFF, SQLITE_READONLY);
    EXPECT_EQ(db().write_refusal(*refused), L"Нет доступа на запись к файлу БД " + wide(p));
    EXPECT_EQ(db().write_refusal(sqlitepp::exception(SQLITE_READONLY_DIRECTORY, "")),
              L"Нет доступа на запись к папке файла БД " + wide(p));
    EXPECT_EQ(db().write_refusal(sqlitepp::exception(SQLITE_CONSTRAINT, "")), L"");
    EXPECT_EQ(read_file(p), before);
    db().close();
    EXPECT_EQ(db().write_refusal(sqlitepp::exception(SQLITE_READONLY, "")), L"");
}

}  // namespace
