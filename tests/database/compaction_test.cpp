// The compaction that follows a clean, a removal or the move of an old-layout
// file: its temporary copy is built beside the archive, not in a small
// system temporary folder; when the archive's own folder has no room for it
// the change stays stored, the file opens, and the warning names the folder.
// And an upgrade stopped in each of its phases: before its commit the file is
// as it was, after it the file opens upgraded, only left uncompacted.
//
// The small disks are file systems of a child process of their own
// (support/full_disk.h); the child runs the operation and copies the file
// out, and the test reads that copy with the sqlite3 tool.

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <vector>

#include "common/text.h"
#include "core/hooks.h"
#include "core/trend.h"
#include "core/unit.h"
#include "database/database.h"
#include "database/temp_files.h"
#include "db_fixture.h"
#include "support/old_archives.h"
#include "support/full_disk.h"
#include "support/folder_listing.h"
#include "support/program_run.h"
#include "support/small_disk.h"
#include "support/program_archive.h"

using db_test::read_file;
using support::names_in;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

std::string sql(const fs::path& file, const std::string& text) { return old_archives::query(file, text); }

// What a child process told, and whether it could make its file system.
struct child_result {
    bool ran = false;
    std::string text;
};

// Runs F in a child process whose FOLDER is given a file system of its own of
// SIZE ("64m"); what F returns comes back as the text.
child_result in_child(const fs::path& folder, const std::string& size, const std::function<std::string()>& f) {
    const auto text = support::in_small_disk(folder, size.c_str(), f);
    return {text.has_value(), text.value_or(std::string())};
}

std::uintmax_t free_bytes(const fs::path& folder) {
    struct statvfs st {};
    ::statvfs(folder.c_str(), &st);
    return static_cast<std::uintmax_t>(st.f_bavail) * st.f_frsize;
}

// Takes the folder's free room down to LEFT bytes.
void fill(const fs::path& folder, std::uintmax_t left) {
    std::ofstream out(folder / "filler", std::ios::binary);
    const std::string block(4096, '\0');
    for (std::uintmax_t free = free_bytes(folder); free > left + block.size(); free -= block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.flush();
}

// The archive of the clean and removal cases: device 1 "K1" with one trend
// of ROWS pages, its events and statistics values; device 2 "K2" with four
// times as many events, so that what a clean or a removal frees is a small
// part of the file and its compacted copy a large one.
void build_current(const fs::path& file, long rows) {
    old_archives::build(file, 6, rows);
    db().open(file, nullptr);
    db().close();
    old_archives::exec(file,
                       "INSERT INTO device(id, name, mod, shift_len, shift_off) VALUES(2, 'K2', x'86', 0, 0);"
                       "INSERT INTO device_conn(device_id, type, address, serial_port) VALUES(2, 1, 6, 'COM3');" +
                           old_archives::numbers(4) +
                           "INSERT INTO event(device_id, num, time, str, code) SELECT 2, e.num + k.i * 1000000, "
                           "e.time, e.str, e.code FROM event AS e, k WHERE e.device_id = 1;");
}

enum class operation { clean_trend, delete_trend, remove_device, migrate_old_layout, migrate_with_window };

// What the desktop's progress window is to the upgrade: its long steps,
// the compaction among them, run on a thread of their own.
class window_hook : public process_hook {
public:
    bool serves_window() const override { return true; }
};

bool migrates(operation op) { return op == operation::migrate_old_layout || op == operation::migrate_with_window; }

// Runs the operation on the archive; the warning it gave, or "" when none.
std::string run(operation op, const fs::path& file) {
    std::string warning;
    try {
        window_hook window;
        db().open(file, op == operation::migrate_with_window ? &window : nullptr);
        warning = to_utf8(db().open_warning());
        trend_record record(nullptr, 1);
        switch (op) {
            case operation::clean_trend:
                db().clear_trend_data(record, false);
                db().vacuum();
                break;
            case operation::delete_trend: db().delete_trend(record, true); break;
            case operation::remove_device: db().delete_device(db().devices()[0], true); break;
            case operation::migrate_old_layout:
            case operation::migrate_with_window: break;
        }
    } catch (const database::vacuum_failed& e) {
        warning = e.what();
    }
    db().close();
    return warning;
}

// What the operation must have stored, whatever the compaction did.
std::string stored_state(operation op) {
    switch (op) {
        case operation::clean_trend: return "2|1|0|25000";
        case operation::delete_trend: return "2|0|0|25000";
        case operation::remove_device: return "1|0|0|20000";
        case operation::migrate_old_layout:
        case operation::migrate_with_window: return "1|1|30000|30000";
    }
    return {};
}

const char* const state_query =
    "SELECT (SELECT COUNT(*) FROM device), (SELECT COUNT(*) FROM trend), (SELECT COUNT(*) FROM trend_data), "
    "(SELECT COUNT(*) FROM event); PRAGMA integrity_check; PRAGMA journal_mode;";

// Whether the file is compacted: no free page, pages bookkept, and its size is its pages.
std::string compaction_state(const fs::path& file) {
    const std::string pages = sql(file, "PRAGMA page_count; PRAGMA page_size;");
    const auto cut = pages.find('\n');
    const std::uintmax_t size = std::stoull(pages.substr(0, cut)) * std::stoull(pages.substr(cut + 1));
    return sql(file, "PRAGMA freelist_count; PRAGMA auto_vacuum;") + (size == fs::file_size(file) ? "" : " size");
}

struct compaction_case {
    const char* name;
    operation op;
};

const compaction_case compaction_cases[] = {
    {"clean of a trend", operation::clean_trend},
    {"removal of a trend", operation::delete_trend},
    {"removal of a device", operation::remove_device},
    {"move of the old layout", operation::migrate_old_layout},
    {"move of the old layout with a window", operation::migrate_with_window},
};

// The moved file is made larger than the cache SQLite holds a temporary copy in.
void build_for(operation op, const fs::path& file) {
    if (migrates(op))
        old_archives::build(file, 1, 30'000);
    else
        build_current(file, 5000);
}

class CompactionTest : public ::testing::TestWithParam<compaction_case> {
protected:
    temp_folder dir;
};

// SQLite's own choice of temporary folder for a connection whose layer names
// none: its process-wide setting, which comes before TMPDIR.
void system_temporary_folder(const fs::path& folder) {
    sqlite3_mutex* const mutex = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_VFS1);
    sqlite3_mutex_enter(mutex);
    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = sqlite3_mprintf("%s", folder.c_str());
    sqlite3_mutex_leave(mutex);
}

// A full system temporary folder (a full TMPDIR) is not where the copy is
// built: the operation is done and the file compacted, with no warning.
TEST_P(CompactionTest, FullTemporaryFolderIsNotUsed) {
    const operation op = GetParam().op;
    const fs::path file = dir / "plant.tdb";
    build_for(op, file);
    const fs::path full = dir / "tmp";
    fs::create_directory(full);
    const child_result r = in_child(full, "4k", [&] {
        fill(full, 0);
        system_temporary_folder(full);
        return run(op, file);
    });
    if (!r.ran) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(sql(file, state_query), stored_state(op) + "\nok\nwal");
    EXPECT_EQ(compaction_state(file), "0\n1");
}

// The archive's folder has room for the operation but not for the compacted
// copy: the operation stays, and the warning names that folder.
TEST_P(CompactionTest, NoRoomForTheCopyKeepsTheChange) {
    const operation op = GetParam().op;
    const fs::path source = dir / "source.tdb";
    build_for(op, source);
    const std::uintmax_t size = fs::file_size(source);
    const fs::path small = dir / "small";
    fs::create_directory(small);
    const fs::path file = small / "plant.tdb";
    const fs::path result = dir / "result.tdb";
    // The move of the old layout writes a copy of every row and journals the
    // pages it frees; a clean or a removal writes a little log.
    const std::uintmax_t room = migrates(op) ? size * 5 / 2 : size * 6 / 10;
    const child_result r = in_child(small, std::to_string((size * 4 + room) / 1024 + 64) + "k", [&] {
        fs::copy_file(source, file);
        fill(small, room);
        const std::string warning = run(op, file);
        for (const char* side : {"", "-wal"})
            if (fs::exists(fs::path(file).concat(side)))
                fs::copy_file(fs::path(file).concat(side), fs::path(result).concat(side));
        return warning;
    });
    if (!r.ran) GTEST_SKIP() << "no file system of its own can be made here";
    const std::string reason = ", но не сжат: в папке " + small.string() + " нет места";
    if (migrates(op))
        EXPECT_EQ(r.text, "Файл БД " + file.string() + " обновлён до формата 2.5" + reason);
    else
        EXPECT_EQ(r.text, "Изменения сохранены, но файл БД " + file.string() + " не сжат: в папке " + small.string() +
                              " нет места");
    EXPECT_EQ(sql(result, state_query), stored_state(op) + "\nok\nwal");
    if (migrates(op)) {
        // Left as the move made it: twice its size, without free-page bookkeeping.
        EXPECT_EQ(sql(result, "PRAGMA auto_vacuum;"), "0");
        EXPECT_NE(sql(result, "PRAGMA freelist_count;"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, CompactionTest, ::testing::ValuesIn(compaction_cases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// The reason given for a lack of room names the folder that is full: the
// temporary folder when the archive's connection keeps its files in another
// one (SQLite's own choice, for an archive in a folder this process may not
// write) that cannot hold a copy of the archive, else the archive's own.
TEST(NoRoomReason, NamesTheFullFolder) {
    temp_folder dir;
    const fs::path file = dir / "plant.tdb";
    old_archives::build(file, 1, 100);
    const fs::path full = dir / "tmp", shut = dir / "read-only";
    fs::create_directory(full);
    fs::create_directory(shut);
    const child_result r = in_child(full, "4k", [&] {
        fill(full, 0);
        system_temporary_folder(full);
        if (!support::mount_small_disk(shut.c_str(), "1m")) return std::string("no second file system");
        fs::copy_file(file, shut / "plant.tdb");
        if (!support::remount_read_only(shut.c_str())) return std::string("not made read-only");
        std::string text;
        for (const fs::path& archive : {file, shut / "plant.tdb"}) {
            const fs::path folder = temp_files::folder_for(archive);
            text += "[" + folder.string() + "] " + to_utf8(temp_files::no_room_reason(archive)) + "\n";
        }
        return text;
    });
    if (!r.ran) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(r.text, "[" + dir.path().string() + "] в папке " + dir.path().string() + " нет места\n[] во временной папке " +
                          full.string() + " нет места\n");
}

// ---- the temporary folder of each archive of a process

// What archive_probe printed for the steps, run with TMPDIR (and SQLite's own
// variable) naming FOLDER: the system's temporary folder as SQLite takes it
// when it starts.
std::string probe(const std::vector<std::string>& steps, const fs::path& folder) {
    std::vector<std::string> args{ARCHIVE_PROBE_PATH};
    args.insert(args.end(), steps.begin(), steps.end());
    const support::program_output r =
        support::run_program(args, {{"TMPDIR", folder.string()}, {"SQLITE_TMPDIR", folder.string()}});
    return r.out + (r.status == 0 ? "" : "status " + std::to_string(r.status));
}

struct sequence_case {
    const char* name;
    bool create_a;  // A is made by the program; else an existing archive is opened
};

class ArchiveSequence : public ::testing::TestWithParam<sequence_case> {
protected:
    temp_folder dir;
};

// Archive A is opened (or created) and then B, in another folder, while A
// is open, as the desktop program does (a created archive is compacted in
// memory: its cache holds the whole copy); the system's temporary folder is
// full. The compaction of B builds its copy beside B and succeeds; so does
// that of A opened again afterwards. Nothing is left in any of the folders.
TEST_P(ArchiveSequence, EachArchiveCompactsBesideItself) {
    const sequence_case c = GetParam();
    const fs::path full = dir / "tmp", a = dir / "a" / "plant.tdb", b = dir / "b" / "plant.tdb";
    for (const fs::path& folder : {full, a.parent_path(), b.parent_path()}) fs::create_directory(folder);
    // Older, uncompacted files: a compaction brings them to full free-page bookkeeping.
    if (!c.create_a) build_current(a, 2000);
    build_current(b, 2000);
    const child_result r = in_child(full, "4k", [&] {
        fill(full, 0);
        return probe({c.create_a ? "create" : "open", a.string(), "open", b.string(),
                      "compact", "open", a.string(), "compact"},
                     full);
    });
    if (!r.ran) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(r.text, "");
    for (const fs::path& file : {a, b}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(compaction_state(file), "0\n1");
        EXPECT_EQ(sql(file, "PRAGMA integrity_check; SELECT value FROM meta WHERE name = 'version';"), "ok\n2.5");
        EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"plant.tdb"});
    }
}

const sequence_case sequence_cases[] = {
    {"opened_then_opened", false},
    {"created_then_opened", true},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ArchiveSequence, ::testing::ValuesIn(sequence_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- an upgrade stopped in each phase

enum class phase { move, steps, after_commit, compaction };

// Stands for the progress window: once the stop was asked for, in the given
// phase, every later call throws, as the window's calls do.
class stopping_hook : public process_hook {
public:
    explicit stopping_hook(phase at) : at_(at) {}

    bool cancelled() override {
        check(committed_ ? phase::compaction : totals_ <= 1 ? phase::move : phase::steps);
        return false;
    }
    void set_total(unsigned) override {
        ++totals_;
        advances_ = 0;
    }
    void advance(unsigned) override {
        // The move's advances come under the first total; the steps' and the
        // commit's under the second, the commit's being its fifth.
        if (totals_ == 2 && ++advances_ == 5) {
            check(phase::after_commit);
            committed_ = true;
            return;
        }
        cancelled();
    }

    bool stopped = false;

private:
    void check(phase now) {
        if (now == at_) stopped = true;
        if (stopped) throw unit::interrupt_exception("stopped");
    }

    phase at_;
    int totals_ = 0;
    int advances_ = 0;
    bool committed_ = false;
};

struct stop_case {
    const char* name;
    phase at;
    bool upgraded;
};

class StoppedUpgradeTest : public ::testing::TestWithParam<stop_case> {
protected:
    temp_folder dir;
};

TEST_P(StoppedUpgradeTest, NeverLeavesAChangedFileReportedAsStopped) {
    const stop_case c = GetParam();
    const fs::path file = dir / "old.tdb";
    // The compaction is stopped at its first look at the window, which comes
    // some milliseconds into it: the file grows until it lasts that long.
    for (long rows = 20'000;; rows *= 2) {
        fs::remove(file);
        old_archives::build(file, 1, rows);
        const std::string before = read_file(file);
        stopping_hook hook(c.at);
        bool thrown = false;
        try {
            db().open(file, &hook);
        } catch (const unit::interrupt_exception&) {
            thrown = true;
        }
        const std::string warning = db().is_open() ? to_utf8(db().open_warning()) : "";
        db().close();
        if (c.at == phase::compaction && !hook.stopped) {
            ASSERT_LT(rows, 5'000'000) << "the compaction never looked at the window";
            continue;
        }
        ASSERT_TRUE(hook.stopped);
        EXPECT_EQ(thrown, !c.upgraded);
        if (!c.upgraded) {
            EXPECT_TRUE(read_file(file) == before);
            for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(fs::path(file).concat(side)));
            EXPECT_EQ(sql(file, "SELECT value FROM meta WHERE name = 'version'; PRAGMA quick_check;"), "1.0\nok");
            return;
        }
        EXPECT_EQ(warning, "Файл БД " + file.string() +
                               " обновлён до формата 2.5, но не сжат: сжатие остановлено пользователем");
        EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(1, rows));
        EXPECT_EQ(sql(file, "PRAGMA journal_mode; PRAGMA auto_vacuum;"), "wal\n0");
        // It opens again, as any upgraded file, and without a warning.
        db().open(file, nullptr);
        EXPECT_EQ(db().open_warning(), L"");
        EXPECT_EQ(db().devices().size(), 1u);
        db().close();
        return;
    }
}

const stop_case stop_cases[] = {
    {"during_the_move_of_the_old_tables", phase::move, false},
    {"during_the_steps", phase::steps, false},
    {"after_the_commit", phase::after_commit, true},
    {"during_the_compaction", phase::compaction, true},
};

INSTANTIATE_TEST_SUITE_P(Phases, StoppedUpgradeTest, ::testing::ValuesIn(stop_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
