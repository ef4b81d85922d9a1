// An archive that another program or another user has open: a write lock
// held for a while is waited for, one held too long is named as such, two
// opens that both upgrade the same old file both succeed, and a user who may
// only read the file leaves nothing behind that its owner cannot write. A
// reading without locks notices when the owner changed the file meanwhile,
// and an archive in a place that may not be written is read there.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "core/hooks.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/schema.h"
#include "database/event_store.h"
#include "db_fixture.h"
#include "support/folder_listing.h"
#include "support/full_disk.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/owner_program.h"
#include "support/process_locks.h"
#include "support/small_disk.h"
#include "support/program_archive.h"

using db_test::cli;
using db_test::read_file;
using sqlitepp::into;
using db_test::run_child;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return from_utf8(p.string()); }

// Another program: a process of its own that runs `begin` on the file and
// keeps its connection (and what `begin` holds) until `hold_ms` have passed
// or release() is called; then it runs `end` and closes the file.
class other_program {
public:
    other_program(const fs::path& file, const char* begin, const char* end, int hold_ms) {
        int ready[2], control[2];
        if (::pipe(ready) != 0 || ::pipe(control) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(control[1]);
            sqlite3* s = nullptr;
            if (sqlite3_open(file.c_str(), &s) != SQLITE_OK || sqlite3_exec(s, begin, nullptr, nullptr, nullptr) != SQLITE_OK)
                ::_exit(2);
            if (::write(ready[1], "r", 1) != 1) ::_exit(3);
            pollfd fd{control[0], POLLIN, 0};
            ::poll(&fd, 1, hold_ms);
            sqlite3_exec(s, end, nullptr, nullptr, nullptr);
            sqlite3_close(s);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(control[0]);
        control_ = control[1];
        char c = 0;
        ready_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    ~other_program() { release(); }
    other_program(const other_program&) = delete;
    other_program& operator=(const other_program&) = delete;

    bool ready() const { return ready_; }
    void release() {
        if (pid_ <= 0) return;
        ::close(control_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    bool ready_ = false;
};

// Holds the file's write lock, which in a file with a rollback journal keeps
// readers out too.
struct lock_holder : other_program {
    lock_holder(const fs::path& file, int hold_ms) : other_program(file, "BEGIN EXCLUSIVE", "ROLLBACK", hold_ms) {}
    bool held() const { return ready(); }
};

struct short_busy_timeout {
    explicit short_busy_timeout(int ms) { sqlitepp::session::set_busy_timeout(ms); }
    ~short_busy_timeout() { sqlitepp::session::set_busy_timeout(saved); }
    int saved = sqlitepp::session::busy_timeout();
};

const char* version_name(int index) { return schema_versions[index]; }

std::string version_label(const ::testing::TestParamInfo<int>& info) {
    std::string name = std::string("v") + version_name(info.param);
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
}

class BusyArchive : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { db().close(); }
    fs::path build(long rows = 200) {
        const fs::path file = dir / "old.tdb";
        old_archives::build(file, GetParam(), rows);
        return file;
    }
    temp_folder dir;
};

// The other program writes for 4 s: well within the 10 s the open waits.
TEST_P(BusyArchive, WriteLockHeldForAWhileIsWaitedFor) {
    const fs::path file = build();
    lock_holder other(file, 4000);
    ASSERT_TRUE(other.held());
    db().open(file, nullptr);
    db().close();
    other.release();
    EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(GetParam(), 200));
}

// Two programs (two exports, say) open the same old file at once: the one
// that comes second waits for the first one's upgrade and finds it done.
TEST_P(BusyArchive, TwoOpensTogetherBothSucceed) {
    constexpr long rows = 20'000;
    const fs::path file = build(rows);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    const std::vector<int> statuses = db_test::in_children(
        2,
        [&](int) {
            ::close(start[1]);
            char c = 0;
            // Both begin when the test closes the pipe.
            if (::read(start[0], &c, 1) != 0) throw std::runtime_error("start");
            db().open(file, nullptr);
        },
        [&] {
            ::close(start[0]);
            ::close(start[1]);
        });
    for (const int status : statuses) EXPECT_EQ(status, 0);
    EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(GetParam(), rows));
}

INSTANTIATE_TEST_SUITE_P(Versions, BusyArchive, ::testing::Values(2, 3, 6), version_label);

class LockedArchive : public BusyArchive {};

// Held past the time-out: the file is named, the reason is the lock, the
// file is as it was, and it upgrades once the lock is gone.
TEST_P(LockedArchive, WriteLockHeldPastTheTimeOutIsNamed) {
    const fs::path file = build();
    const std::string before = read_file(file);
    {
        lock_holder other(file, 60'000);
        ASSERT_TRUE(other.held());
        const short_busy_timeout wait(300);
        try {
            db().open(file, nullptr);
            FAIL() << "opened a locked file";
        } catch (const sqlitepp::exception& e) {
            EXPECT_EQ(e.code() & 0xFF, SQLITE_BUSY);
            // A file with a rollback journal is locked for reading as well:
            // the open stops before the upgrade.
            const std::wstring expected =
                GetParam() == 1 ? L"Не удалось открыть файл БД " + wide(file) + L": файл занят другой программой"
                                : L"Не удалось обновить файл БД " + wide(file) +
                                      L" до формата 2.5: файл занят другой программой";
            EXPECT_EQ(from_utf8(e.what()), expected);
        }
        EXPECT_FALSE(db().is_open());
    }
    EXPECT_TRUE(read_file(file) == before);
    EXPECT_EQ(cli(file, "SELECT value FROM meta WHERE name = 'version';"), version_name(GetParam()));
    db().open(file, nullptr);
    db().close();
    EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(GetParam(), 200));
}

INSTANTIATE_TEST_SUITE_P(Versions, LockedArchive, ::testing::Values(1, 2, 3, 6), version_label);

// ---- a second user

std::vector<std::string> names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> list;
    for (const auto& [name, what] : files) list.push_back(name);
    return list;
}

// The archive in a folder every user may write to (as a shared folder on a
// plant's PC), owned by this process's user and writable by it alone.
class OtherUser : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777));
    }
    void TearDown() override { db().close(); }
    // Runs `work` as another user: its exit status, 10 when this process
    // cannot take another identity.
    int as_other_user(const std::function<int()>& work) { return run_child(work, true); }

    temp_folder dir;
    const fs::path shared = dir / "shared";
    const fs::path file = shared / "a.tdb";
};

// What the other user reads: the rows of a closed file, and those its
// owner's program has written but not yet moved from the log into the file.
// Nothing is left that the owner could not write, and the owner writes on.
TEST_F(OtherUser, CurrentArchiveIsReadWithoutLeavingAnything) {
    for (const bool owner_has_it_open : {false, true}) {
        SCOPED_TRACE(owner_has_it_open);
        fs::remove(file);
        db().create(file, nullptr);
        db().add_device(L"Boiler");
        db().close();
        fs::permissions(file, fs::perms(0644));
        std::optional<other_program> owner;
        if (owner_has_it_open) {
            owner.emplace(file, "PRAGMA wal_autocheckpoint = 0; INSERT INTO device(name) VALUES('Kiln')", "", 60'000);
            ASSERT_TRUE(owner->ready());
        }
        const auto before = support::folder_listing(shared);
        const int devices = owner_has_it_open ? 2 : 1;
        const int status = as_other_user([&] {
            db().open(file, nullptr);
            if (!db().read_only()) return 1;
            int n = 0;
            db().session() << "SELECT COUNT(*) FROM device", sqlitepp::into(n);
            if (n != devices) return 2;
            try {
                db().session() << "INSERT INTO device(name) VALUES('mine')";
                return 3;
            } catch (const sqlitepp::exception&) {
            }
            return 0;
        });
        if (status == 10) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(status, 0);
        const auto after = support::folder_listing(shared);
        EXPECT_EQ(names(after), names(before));
        EXPECT_TRUE(after == before);
        owner.reset();

        db().open(file, nullptr);
        EXPECT_FALSE(db().read_only());
        db().add_device(L"Owner's");
        db().close();
        EXPECT_EQ(cli(file, "SELECT COUNT(*) FROM device; PRAGMA integrity_check;"),
                  std::to_string(devices + 1) + "\nok");
        EXPECT_EQ(names(support::folder_listing(shared)), std::vector<std::string>{"a.tdb"});
    }
}

// An older file the other user cannot write is refused with the reason,
// untouched; its owner upgrades it afterwards.
TEST_F(OtherUser, OldArchiveIsRefusedAndLeftAsItWas) {
    for (const int index : {1, 3}) {
        SCOPED_TRACE(index);
        fs::remove(file);
        old_archives::build(file, index, 200);
        fs::permissions(file, fs::perms(0644));
        const auto before = support::folder_listing(shared);
        const int status = as_other_user([&] {
            try {
                db().open(file, nullptr);
                return 1;
            } catch (const database::upgrade_failed& e) {
                return from_utf8(e.what()) == L"Не удалось обновить файл БД " + wide(file) +
                                                   L" до формата 2.5: запись в файл или его папку запрещена"
                           ? 0
                           : 2;
            }
        });
        if (status == 10) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(support::folder_listing(shared) == before);

        db().open(file, nullptr);
        db().close();
        EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(index, 200));
    }
}

// ---- a reading without locks, and places that may not be written

int count_of(const std::string& table) {
    int n = 0;
    db().session() << "SELECT COUNT(*) FROM " << table, into(n);
    return n;
}

constexpr int archive_events = 3000;

// What the owner's program does while another user reads its archive, and
// whether the file is then changed for that reading.
struct owner_step {
    const char* name;
    const char* sql;
    bool keeps_it_open;  // the owner's program still has the file open when the reader looks
    bool changes_it;
};

std::string step_label(const ::testing::TestParamInfo<owner_step>& info) { return info.param.name; }

class UnlockedReading : public ::testing::TestWithParam<owner_step> {
protected:
    void TearDown() override { db().close(); }
    temp_folder dir;
};

// The other user's reading stops a hundred events in, the owner's program
// does its step, and the reading goes on to the end. A change made meanwhile
// is noticed (a failure of the reading is the change's, never a damage); an
// owner's program that only opened the file changed nothing, and every event
// is read.
TEST_P(UnlockedReading, NoticesWhatTheOwnerChangedMeanwhile) {
    const owner_step& step = GetParam();
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir / "a.tdb";
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    using support::owner_program;
    owner_program owner(file, step.sql, step.keeps_it_open ? owner_program::keeps_open : owner_program::closes);
    const auto report = support::child_report(support::become_other_user, [&] {
        db().open(file, nullptr);
        if (!db().read_only() || db().changed_since_open() || db().devices().size() != 1)
            return std::string("not read as another user's");
        std::string failure;
        int read = 0;
        try {
            database::event_cursor events(db(), db().devices()[0], false);
            while (events.next())
                if (++read == 100 && !owner.arrive_and_wait()) return std::string("no owner");
        } catch (const database::file_changed&) {
            // The change's: said below.
        } catch (const std::exception& e) {
            failure = std::string("the reading failed: ") + e.what() + "\n";
        }
        try {
            db().require_unchanged();
            return failure + "unchanged, " + std::to_string(read) + " events read";
        } catch (const database::file_changed& e) {
            return failure + "changed: " + e.what();
        }
    });
    const bool stepped = owner.finish();
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_TRUE(stepped);
    EXPECT_EQ(*report, step.changes_it ? "changed: Файл БД " + file.string() + " изменён другой программой во время чтения"
                                       : "unchanged, " + std::to_string(archive_events) + " events read");
    const int left = step.changes_it ? archive_events - archive_events / 3 : archive_events;
    EXPECT_EQ(cli(file, "SELECT COUNT(*) FROM event; PRAGMA integrity_check;"), std::to_string(left) + "\nok");
}

// The open's own check of the pages is the reading's first: the owner's
// program changes the file while the check is in its middle. The open fails
// naming the change, never a damage: a file opened is one whose reading met
// no change.
support::owner_program* owner_at_the_check = nullptr;

// What a reading said of itself, or the change or failure that ended it.
std::string outcome_of(const std::function<std::string()>& reading) {
    try {
        return reading();
    } catch (const database::file_changed& e) {
        return std::string("changed: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
}

int stop_in_the_check(sqlite3* connection, const char**, const sqlite3_api_routines*) {
    if (owner_at_the_check) owner_at_the_check->stop_at_first_look(connection);
    return SQLITE_OK;
}

class ChangeDuringTheOpen : public UnlockedReading {};

TEST_P(ChangeDuringTheOpen, IsTheChangesNeverADamage) {
    const owner_step& step = GetParam();
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir / "a.tdb";
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    support::owner_program owner(file, step.sql);
    const auto report = support::child_report(support::become_other_user, [&] {
        owner_at_the_check = &owner;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&stop_in_the_check));
        return outcome_of([&] {
            db().open(file, nullptr);
            if (!db().read_only()) return std::string("not read as another user's");
            return std::string(db().changed_since_open() ? "opened, changed" : "opened, unchanged");
        });
    });
    const bool stepped = owner.finish();
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_TRUE(stepped);
    EXPECT_EQ(*report, "changed: Файл БД " + file.string() + " изменён другой программой во время чтения");
}

const owner_step owner_deletes{"owner_deletes", "DELETE FROM event WHERE num % 3 = 0", false, true};
const owner_step owner_deletes_and_compacts{"owner_deletes_and_compacts",
                                            "DELETE FROM event WHERE num % 3 = 0; VACUUM", false, true};

INSTANTIATE_TEST_SUITE_P(
    OwnerSteps, UnlockedReading,
    ::testing::Values(owner_step{"owner_opens_it", "SELECT COUNT(*) FROM event", true, false},
                      owner_step{"owner_commits_to_its_log",
                                 "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0", true, true},
                      owner_deletes, owner_deletes_and_compacts),
    step_label);
// The owner keeping the file open makes the reading go through its log,
// with locks: only a closed file is read without.
INSTANTIATE_TEST_SUITE_P(OwnerSteps, ChangeDuringTheOpen, ::testing::Values(owner_deletes, owner_deletes_and_compacts),
                         step_label);

// A place this user may not write, and an archive's format and journal.
struct place_case {
    const char* name;
    bool mount;  // a read-only mount, else a 0755 folder of another user
    int version;
    bool rollback;  // a current archive with a rollback journal, not a log
};

std::string place_label(const ::testing::TestParamInfo<place_case>& info) { return info.param.name; }

class ReadOnlyPlace : public ::testing::TestWithParam<place_case> {
protected:
    void TearDown() override { db().close(); }

    // The archive of the case, built aside.
    fs::path build() {
        const fs::path built = dir / "built.tdb";
        old_archives::build(built, GetParam().version, 200);
        if (GetParam().rollback) old_archives::exec(built, "PRAGMA journal_mode = DELETE;");
        return built;
    }
    // Runs BODY where the archive (with the files BESIDE it, by name) lies in
    // a place this user may not write, as the archive's owner.
    std::optional<std::string> in_place(const fs::path& built, const std::function<std::string()>& body,
                                        std::map<std::string, fs::path> beside = {}) {
        std::map<std::string, fs::path> files = std::move(beside);
        files["a.tdb"] = built;
        return support::in_read_only_place(GetParam().mount ? support::read_only_place::read_only_mount
                                                            : support::read_only_place::other_users_folder,
                                           place, files, [&] {
                                               const std::string outcome = body();
                                               db().close();
                                               return outcome;
                                           });
    }

    // What the open there says, with the files BESIDE the archive: its
    // reason, or the events of the file it opened.
    std::optional<std::string> opened_in_place(const fs::path& built, std::map<std::string, fs::path> beside) {
        const fs::path file = place / "a.tdb";
        return in_place(
            built,
            [&] {
                try {
                    db().open(file, nullptr);
                    return "opened, events " + std::to_string(count_of("event"));
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
            },
            std::move(beside));
    }

    temp_folder dir;
    const fs::path place = dir / "place";
};

// A current archive is read there, its folder named as the reason it is only
// read; an older one is refused as it is elsewhere. Nothing is made or changed
// there: names, owners, modes and bytes.
TEST_P(ReadOnlyPlace, CurrentArchiveIsReadOlderOneRefusedNothingWritten) {
    const fs::path built = build(), file = place / "a.tdb";
    const auto report = in_place(built, [&] {
        try {
            db().open(file, nullptr);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return "read only " + std::to_string(db().read_only()) + ", events " + std::to_string(count_of("event")) +
               ": " + to_utf8(db().write_refusal());
    });
    if (!report) GTEST_SKIP() << "no other identity or file system of its own to be had here";
    const std::string expected =
        GetParam().version == current_schema_version
            ? "read only 1, events 200: Нет доступа на запись к папке файла БД " + file.string()
            : "Не удалось обновить файл БД " + file.string() + " до формата 2.5: запись в файл или его папку запрещена";
    EXPECT_EQ(*report, expected + "\nas it was");
}

INSTANTIATE_TEST_SUITE_P(
    Places, ReadOnlyPlace,
    ::testing::Values(place_case{"other_users_folder_2_5_rollback", false, current_schema_version, true},
                      place_case{"other_users_folder_2_5_wal", false, current_schema_version, false},
                      place_case{"other_users_folder_2_1", false, 3, false},
                      place_case{"read_only_mount_2_5_rollback", true, current_schema_version, true},
                      place_case{"read_only_mount_2_5_wal", true, current_schema_version, false},
                      place_case{"read_only_mount_2_1", true, 3, false}),
    place_label);

class LogWithoutIndex : public ReadOnlyPlace {};

// The owner's program stopped with changes in its log and its index gone:
// the log cannot be read without an index that may not be made there.
TEST_P(LogWithoutIndex, IsRefusedWithTheReason) {
    const fs::path built = build(), file = place / "a.tdb", stopped = dir / "stopped.tdb",
                   stopped_log = dir / "stopped.tdb-wal";
    {
        other_program owner(built, "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0", "", 60'000);
        ASSERT_TRUE(owner.ready());
        fs::copy_file(built, stopped);
        fs::copy_file(fs::path(built).concat("-wal"), stopped_log);
    }
    ASSERT_GT(fs::file_size(stopped_log), 0u);
    const auto report = opened_in_place(stopped, {{"a.tdb-wal", stopped_log}});
    if (!report) GTEST_SKIP() << "no other identity or file system of its own to be had here";
    EXPECT_EQ(*report, "Не удалось открыть файл БД " + file.string() +
                           ": рядом с ним есть журнал a.tdb-wal, а его индекс a.tdb-shm в этой папке создать нельзя"
                           "\nas it was");
}

INSTANTIATE_TEST_SUITE_P(Places, LogWithoutIndex,
                         ::testing::Values(place_case{"other_users_folder", false, current_schema_version, false}),
                         place_label);

class HotJournal : public ReadOnlyPlace {};

// A program stopped in the middle of a write to a file with a rollback
// journal: the file holds part of the write, its journal what it undoes. A
// user who may only read the file is told of that write, which only one who
// may write the file can undo; nothing there changes.
TEST_P(HotJournal, IsRefusedNamingTheUnfinishedWrite) {
    const fs::path built = build(), file = place / "a.tdb", journal = fs::path(built).concat("-journal");
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        sqlite3* s = nullptr;
        // Stops with the write's pages in the file and the journal in place.
        if (sqlite3_open(built.c_str(), &s) == SQLITE_OK &&
            sqlite3_exec(s, "PRAGMA cache_size = 1; BEGIN; UPDATE event SET str = str || ' changed'", nullptr, nullptr,
                         nullptr) == SQLITE_OK)
            ::_exit(0);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_GT(fs::file_size(journal), 0u);
    const auto report = opened_in_place(built, {{"a.tdb-journal", journal}});
    if (!report) GTEST_SKIP() << "no other identity or file system of its own to be had here";
    EXPECT_EQ(*report, "Не удалось открыть файл БД " + file.string() +
                           ": рядом с ним есть журнал a.tdb-journal незавершённой записи, откатить которую может "
                           "только программа с доступом на запись к файлу\nas it was");
    // Its owner's program, where it may write, undoes it.
    EXPECT_EQ(cli(built, "SELECT COUNT(*) FROM event WHERE str LIKE '% changed'; PRAGMA integrity_check;"), "0\nok");
}

INSTANTIATE_TEST_SUITE_P(
    Places, HotJournal,
    ::testing::Values(place_case{"other_users_folder", false, current_schema_version, true},
                      place_case{"read_only_mount", true, current_schema_version, true}),
    place_label);

// ---- the owner's program closing the file between the look for its log and
// the reading's first read

// Whose files lie in the folder: "<uid> <name>" each.
std::vector<std::string> owners_in(const fs::path& folder) {
    std::vector<std::string> owners;
    for (const auto& [name, what] : support::folder_listing(folder))
        owners.push_back(what.substr(0, what.find(' ')) + " " + name);
    return owners;
}

struct closing_case {
    const char* name;
    bool own_connection;  // a reader's connection of its own to the open file (open_reading), else the open itself
    const char* owner_sql;  // what the owner's program did with the file open
    int events;             // what the reading reads; 0: the reading is told the file changed
};

std::string closing_label(const ::testing::TestParamInfo<closing_case>& info) { return info.param.name; }

class OwnerClosesBeforeTheRead : public OtherUser, public ::testing::WithParamInterface<closing_case> {};

// The reader looks for the log, which is there while the owner's program has
// the file open; the program closes the file (its log and index go) just as
// the reader's connection opens, before that connection's first read. The
// reading makes no file there and reads the file as it is without its
// owner's program; the owner writes on afterwards.
TEST_P(OwnerClosesBeforeTheRead, LeavesNoFileOfTheReader) {
    const closing_case& c = GetParam();
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    support::owner_program owner(file, c.owner_sql, support::owner_program::closes_at_the_next_point);
    const auto report = support::child_report(support::become_other_user, [&] {
        return outcome_of([&] {
            if (c.own_connection) db().open(file, nullptr);
            if (!owner.arrive_and_wait()) return std::string("no owner");
            if (!fs::exists(fs::path(file).concat("-wal"))) return std::string("no log of the owner's");
            owner.stop_at_next_open();
            int read = 0;
            if (c.own_connection) {
                sqlitepp::session s;
                db().open_reading(s, &s, [] {});
                database::event_cursor events(s, db().devices()[0].id, false, false);
                while (events.next()) ++read;
                db().forget_reading(&s);
            } else {
                db().open(file, nullptr);
                database::event_cursor events(db(), db().devices()[0], false);
                while (events.next()) ++read;
            }
            db().require_unchanged();
            return "read " + std::to_string(read) + " events";
        });
    });
    const bool closed = owner.finish();
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_TRUE(closed);
    EXPECT_EQ(*report, c.events ? "read " + std::to_string(c.events) + " events"
                                : "changed: Файл БД " + file.string() + " изменён другой программой во время чтения");
    EXPECT_EQ(owners_in(shared), std::vector<std::string>{"0 a.tdb"});

    db().open(file, nullptr);
    EXPECT_FALSE(db().read_only());
    db().add_device(L"Owner's");
    db().close();
    EXPECT_EQ(cli(file, "SELECT COUNT(*) FROM device; PRAGMA integrity_check;"), "2\nok");
    EXPECT_EQ(owners_in(shared), std::vector<std::string>{"0 a.tdb"});
}

INSTANTIATE_TEST_SUITE_P(
    Readings, OwnerClosesBeforeTheRead,
    ::testing::Values(
        closing_case{"export_owner_only_read", false, "SELECT COUNT(*) FROM event", archive_events},
        // Its close moved the log into the file before the reading's first read.
        closing_case{"export_owner_wrote", false, "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0",
                     archive_events - archive_events / 3},
        closing_case{"own_connection_owner_only_read", true, "SELECT COUNT(*) FROM event", archive_events},
        // The open file read without locks before the owner's write.
        closing_case{"own_connection_owner_wrote", true,
                     "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0", 0}),
    closing_label);

// ---- the reader's lock, kept while the owner's program closes

struct keeping_case {
    const char* name;
    bool own_connection;    // a reader's connection of its own (open_reading), else the open's alone
    const char* owner_sql;  // what the owner's program did before it closed
};

std::string keeping_label(const ::testing::TestParamInfo<keeping_case>& info) { return info.param.name; }

class OwnerClosesWhileRead : public OtherUser, public ::testing::WithParamInterface<keeping_case> {};

// Another user reads the archive through its owner's open program, and
// (in the rows that say so) opens a connection of its own beside the
// open's, as the desktop's background reading does; then the owner's
// program closes. The reader's lock on the file is there all the time, so
// the owner's program does not take itself for the last user: the log and
// its index stay, and the reader reads on.
TEST_P(OwnerClosesWhileRead, KeepsTheReadersLockAndTheLog) {
    const keeping_case& c = GetParam();
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    support::owner_program owner(file, c.owner_sql, support::owner_program::closes_at_the_next_point);
    const auto report = support::child_report(support::become_other_user, [&] {
        return outcome_of([&] {
            if (!owner.arrive_and_wait()) return std::string("no owner");
            db().open(file, nullptr);
            if (!db().read_only()) return std::string("not read as another user's");
            std::string seen = "open: " + std::to_string(support::locks_held(::getpid(), file));
            sqlitepp::session s;
            if (c.own_connection) {
                db().open_reading(s, &s, [] {});
                seen += ", reading: " + std::to_string(support::locks_held(::getpid(), file));
            }
            if (!owner.arrive_and_wait()) return std::string("no owner at its close");
            seen += ", owner closed: " + std::to_string(support::locks_held(::getpid(), file)) + ";";
            for (const std::string& name : support::names_in(shared)) seen += " " + name;
            int read = 0;
            {
                database::event_cursor events(c.own_connection ? s : db().session(), db().devices()[0].id, false,
                                              false);
                while (events.next()) ++read;
            }
            if (c.own_connection) db().forget_reading(&s);
            return seen + "; read " + std::to_string(read) + " events";
        });
    });
    const bool closed = owner.finish();
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_TRUE(closed);
    const int events = std::string(c.owner_sql).find("DELETE") == std::string::npos
                           ? archive_events
                           : archive_events - archive_events / 3;
    EXPECT_EQ(*report, std::string("open: 1") + (c.own_connection ? ", reading: 1" : "") +
                           ", owner closed: 1; a.tdb a.tdb-shm a.tdb-wal; read " + std::to_string(events) +
                           " events");
}

INSTANTIATE_TEST_SUITE_P(
    Readings, OwnerClosesWhileRead,
    ::testing::Values(
        keeping_case{"background_reading_owner_closes", true, "SELECT COUNT(*) FROM event"},
        // Its close would copy the log into the file and remove it.
        keeping_case{"background_reading_owner_checkpoints",
                     true, "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0"},
        keeping_case{"export_owner_closes", false, "SELECT COUNT(*) FROM event"},
        keeping_case{"export_owner_checkpoints", false,
                     "PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0"}),
    keeping_label);

// ---- whole-second file times

// The descriptors of this process open on the file.
int descriptors_of(const fs::path& file) {
    int n = 0;
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        if (fs::read_symlink(fd.path(), ec) == target) ++n;
    }
    return n;
}

// Another user's open of a file whose time says it was changed within the
// last second (a whole one: its times have no fraction), read without
// locks: before its state is taken the open waits for that second to pass,
// asking the window's hook as the check of the pages does, and a stop asked
// for there ends the open before SQLite has the file open.
TEST_F(OtherUser, TheWaitForAnOlderTimeAsksTheHook) {
    old_archives::build(file, current_schema_version, archive_events);
    fs::permissions(file, fs::perms(0644));
    // Changed "now", in whole seconds: one ahead, as a share's clock may be.
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const auto report = support::child_report(support::become_other_user, [&] {
        struct asking : process_hook {
            const fs::path& file;
            int calls = 0, open_at_first = -1;
            explicit asking(const fs::path& f) : file(f) {}
            bool working() override {
                if (calls++ == 0) open_at_first = descriptors_of(file);
                return true;
            }
        } hook(file);
        std::string outcome;
        try {
            db().open(file, &hook);
            outcome = "opened";
        } catch (const sqlitepp::exception& e) {
            outcome = "code " + std::to_string(e.code());
        }
        return outcome + "; asked first with " + std::to_string(hook.open_at_first) + " descriptors of the file";
    });
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_EQ(*report, "code " + std::to_string(SQLITE_INTERRUPT) + "; asked first with 0 descriptors of the file");
}

// The owner's same-size change in the second in which the reading of
// another user began: on a file system whose times are whole seconds the
// file's size and time stay as the reading found them. The change is seen.
TEST(WholeSecondTimes, SameSizeChangeInTheSameSecondIsSeen) {
    temp_folder dir;
    const fs::path disk = dir / "disk", file = disk / "a.tdb";
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(disk);
    const auto report = support::in_whole_second_disk(disk, dir / "disk.img", [&] {
        old_archives::build(file, current_schema_version, archive_events);
        fs::permissions(file, fs::perms(0644));
        struct stat before {};
        ::stat(file.c_str(), &before);
        if (before.st_mtim.tv_nsec != 0) return std::string("times with fractions");
        // Each event's time one second on: no row, no page and no file grows.
        support::owner_program owner(file, "UPDATE event SET time = time + 1");
        const auto reading = support::child_report(support::become_other_user, [&] {
            db().open(file, nullptr);
            if (!db().read_only() || db().changed_since_open()) return std::string("not read as another user's");
            int read = 0;
            try {
                database::event_cursor events(db(), db().devices()[0], false);
                while (events.next())
                    if (++read == 100 && !owner.arrive_and_wait()) return std::string("no owner");
                db().require_unchanged();
                return "unchanged, " + std::to_string(read) + " events read";
            } catch (const database::file_changed& e) {
                return std::string("changed: ") + e.what();
            }
        });
        const bool stepped = owner.finish();
        struct stat after {};
        ::stat(file.c_str(), &after);
        return reading.value_or("no other user") + (stepped ? "" : ", no owner's step") +
               (after.st_size == before.st_size ? "" : ", the size changed");
    });
    if (!report) GTEST_SKIP() << "no ext4 image to be mounted here (needs mkfs.ext4, a loop device and the superuser)";
    EXPECT_EQ(*report, "changed: Файл БД " + file.string() + " изменён другой программой во время чтения");
}

// ---- no map of a file read without locks

// The largest map SQLite was allowed for the main file while a statement of
// any connection of this process ran.
std::int64_t largest_map = 0;

int look_at_the_map(void* connection) {
    sqlite3_int64 limit = -1;
    if (sqlite3_file_control(static_cast<sqlite3*>(connection), "main", SQLITE_FCNTL_MMAP_SIZE, &limit) == SQLITE_OK)
        largest_map = std::max<std::int64_t>(largest_map, limit);
    return 0;
}

int watch_the_map(sqlite3* connection, const char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(connection, 10, &look_at_the_map, connection);
    return SQLITE_OK;
}

// A file read without locks is never mapped, from its open's first read on:
// the owner's compaction may shrink it under any of them.
TEST_F(OtherUser, ReadingWithoutLocksNeverMapsTheFile) {
    old_archives::build(file, current_schema_version, 200);
    fs::permissions(file, fs::perms(0644));
    const auto report = support::child_report(support::become_other_user, [&] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&watch_the_map));
        db().open(file, nullptr);
        const int events = count_of("event");
        return "read only " + std::to_string(db().read_only()) + ", events " + std::to_string(events) +
               ", largest map " + std::to_string(largest_map);
    });
    if (!report) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_EQ(*report, "read only 1, events 200, largest map 0");
}

}  // namespace
