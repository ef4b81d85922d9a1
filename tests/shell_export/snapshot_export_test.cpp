// Exports of an archive that another program changes in the middle of their
// reading, under SQLite's locks: the owner's own export, another user's
// export while the owner's program has the archive open, and another user's
// export of an archive with a rollback journal. The change (every third
// statistics value and event deleted by a second connection) lands at a
// point of the reading by a hook; what the export publishes is, byte for
// byte, the export of the archive as it was before. A change of what the open
// loaded of the device, landing before the export's first read, gives that
// state or a refusal that leaves no file; and the values an export computes
// are kept without waiting for another program's write lock.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/schema.h"
#include "database/store_fixture.h"
#include "export_fixture.h"
#include "shell/export_events.h"
#include "shell/export_stat.h"
#include "support/dump_files.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/owner_program.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t hour = 3600 * duration::ticks_per_second;
constexpr int channels = 24;
constexpr int events = 600;

// One device of the test family with `events` events and `channels`
// statistics channels, averages and hourly sums by turns, their calendar at
// 21 March 2024 10:00: every hour of March 2024 stored, and the even days,
// so that the running day is computed from its hours, each read on its own
// after the pages read together. `rollback`: the file keeps a rollback
// journal instead of a write-ahead log.
void build(const fs::path& file, bool rollback) {
    const std::string hex_mod = "56010142000000";  // store_test::test_mod()
    old_archives::build(file, current_schema_version, events, hex_mod);
    const std::string march = std::to_string(timestamp(2024, 3, 1).ticks());
    const std::string h = std::to_string(hour);
    old_archives::exec(file,
                       "BEGIN; DELETE FROM stat_data;"
                       "UPDATE device SET hoz_time = " + std::to_string(timestamp(2024, 3, 21, 10).ticks()) + ";"
                       "WITH RECURSIVE c(n) AS (SELECT 2 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                       std::to_string(channels) +
                       ") INSERT INTO stat_channel(id, device_id, channel_num, type) "
                       "SELECT n, 1, n, CASE n % 2 WHEN 0 THEN 4 ELSE 1 END FROM c;"
                       "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < 743) "
                       "INSERT INTO stat_data SELECT c.id, " + march + " + k.i * " + h +
                       ", 0, (c.id * 7 + k.i) % 50 + 1, 0, 100, 1 FROM stat_channel AS c, k;"
                       "WITH RECURSIVE d(i) AS (SELECT 1 UNION ALL SELECT i + 2 FROM d WHERE i < 29) "
                       "INSERT INTO stat_data SELECT c.id, " + march + " + d.i * 24 * " + h +
                       ", 2, 1000 + c.id + d.i, 0, 2000, 1 FROM stat_channel AS c, d; COMMIT;" +
                       (rollback ? "PRAGMA journal_mode = DELETE;" : ""));
}

// Every third statistics value and every third event.
const char* const change = "DELETE FROM stat_data WHERE rowid % 3 = 0; DELETE FROM event WHERE rowid % 3 = 0;";

struct export_kind {
    const char* name;
    std::uint32_t format, data;
};

// Who exports, and how the archive is kept.
enum class reader { owner, other_user_beside_owner, other_user_rollback };

struct snapshot_case {
    reader who;
    export_kind kind;
};

std::string case_name(const snapshot_case& c) {
    const char* who = c.who == reader::owner                     ? "owner"
                      : c.who == reader::other_user_beside_owner ? "other_user_beside_owner"
                                                                 : "other_user_rollback";
    return std::string(who) + "_" + c.kind.name;
}

std::string case_label(const ::testing::TestParamInfo<snapshot_case>& info) { return case_name(info.param); }

void PrintTo(const snapshot_case& c, std::ostream* out) { *out << case_name(c); }

// Exports the first device of FILE into OUT; HOOK is given the connection
// before the export begins. What the export ended with, and "read-only"
// for a file opened for reading only.
std::string export_archive(const fs::path& file, const fs::path& out, const export_kind& kind,
                           const std::function<void(sqlite3*)>& hook = {}) {
    test_family::install();
    db().open(file, nullptr);
    run_parameters p;
    p.mode = run_mode::export_;
    p.data = kind.data;
    p.format = kind.format;
    p.database_path = QString::fromStdString(file.string());
    p.output_dir = QString::fromStdString(out.string());
    p.date = QStringLiteral("05.03.2024?m");
    if (hook) hook(db().session().handle());
    std::string outcome = db().read_only() ? "read-only " : "";
    try {
        if (db().devices().size() != 1) throw std::runtime_error("the archive's device did not load");
        const device& d = db().devices()[0];
        // The archive's sources, for March 2024 (the program's "05.03.2024?m").
        stat_export_sources sources = archive_stat_sources();
        sources.date = [](const QString&) { return stat_date{statistics::month, timestamp(2024, 3, 5)}; };
        const bool done = kind.data == run_data::events ? export_events(&d, p) : export_statistics(&d, p, sources);
        outcome += done ? "exported" : "not exported";
    } catch (const database::file_changed& e) {
        outcome += e.what();
    } catch (const std::exception& e) {
        outcome += std::string("other failure: ") + e.what();
    }
    db().close();
    return outcome;
}

// The folder's files, by name, with their bytes; a workbook's parts but its
// creation time are compared by same_parts instead.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool same_exports(const fs::path& a, const fs::path& b) {
    const std::vector<std::string> names = names_in(a);
    if (names.empty() || names != names_in(b)) return false;
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
        return n.size() > 5 && n.compare(n.size() - 5, 5, ".xlsx") == 0
                   ? export_test::same_parts(a / n, b / n)
                   : export_test::read_file(a / n) == export_test::read_file(b / n);
    });
}

bool as_owner() { return true; }

// A case's archive, a copy of it as it was before the change, and the
// folders exported into.
struct case_files {
    explicit case_files(bool rollback) : dir("snapshot_export") {
        fs::permissions(dir.path(), fs::perms(0755));
        build(file, rollback);
        fs::permissions(file, fs::perms(0644));
        fs::copy_file(file, before);
        for (const fs::path& folder : {out, out_before, out_after}) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms(0777));
        }
    }
    support::temp_dir dir;
    const fs::path file = dir.path() / "a.tdb", before = dir.path() / "before.tdb", out = dir.path() / "out",
                   out_before = dir.path() / "out_before", out_after = dir.path() / "out_after";
};

// What the reader's export of the case ended with, and whether the owner's
// program did its CHANGE, landing where STOP sets the reader's point on its
// connection; no report where another user's identity cannot be taken.
struct beside_owner {
    std::optional<std::string> report;
    bool stepped = false;
};
beside_owner export_beside_owner(const snapshot_case& c, const case_files& f, const std::string& change,
                                 const std::function<void(support::owner_program&, sqlite3*)>& stop) {
    // The owner's program with the file open: its log and index beside it.
    sqlite3* owners_program = nullptr;
    if (c.who == reader::other_user_beside_owner) {
        EXPECT_EQ(sqlite3_open(f.file.c_str(), &owners_program), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(owners_program, "SELECT COUNT(*) FROM device", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_TRUE(fs::exists(fs::path(f.file).concat("-wal")) && fs::exists(fs::path(f.file).concat("-shm")));
    }
    support::owner_program owner(f.file, change);
    beside_owner result;
    result.report = support::child_report(c.who == reader::owner ? as_owner : support::become_other_user, [&] {
        const std::string outcome =
            export_archive(f.file, f.out, c.kind, [&](sqlite3* connection) { stop(owner, connection); });
        return outcome + (owner.arrived() ? "" : ", the owner's step never tried");
    });
    result.stepped = owner.finish();
    if (owners_program) sqlite3_close(owners_program);
    return result;
}

class SnapshotExport : public ::testing::TestWithParam<snapshot_case> {};

TEST_P(SnapshotExport, PublishesTheStateItFirstRead) {
    const snapshot_case c = GetParam();
    const bool rollback = c.who == reader::other_user_rollback;
    const case_files f(rollback);
    const std::string rows_query = "SELECT (SELECT COUNT(*) FROM stat_data), (SELECT COUNT(*) FROM event);";
    const std::string rows_before = old_archives::query(f.file, rows_query);

    const beside_owner run = export_beside_owner(c, f, change, [&](support::owner_program& owner, sqlite3* connection) {
        // The statistics: at the first value read on its own, once the
        // pages read together are in; the events: within their one query.
        if (c.kind.data == run_data::stats)
            owner.stop_at_statement(connection, "SELECT val, min, max, rel FROM stat_data");
        else
            owner.stop_at_first_look(connection);
    });
    if (!run.report) GTEST_SKIP() << "cannot take another user's identity (not root)";

    EXPECT_EQ(*run.report, std::string(c.who == reader::owner ? "" : "read-only ") + "exported");
    EXPECT_EQ(support::child_report(as_owner, [&] { return export_archive(f.before, f.out_before, c.kind); }),
              "exported");
    EXPECT_TRUE(same_exports(f.out, f.out_before)) << "the export is not the archive's state before the change";
    if (rollback) {
        // The reading's shared lock held the change back until it ended.
        EXPECT_FALSE(run.stepped);
        EXPECT_EQ(old_archives::query(f.file, rows_query), rows_before);
    } else {
        EXPECT_TRUE(run.stepped);
        EXPECT_NE(old_archives::query(f.file, rows_query), rows_before);
        // The change shows in an export of the state after it.
        EXPECT_EQ(support::child_report(as_owner, [&] { return export_archive(f.file, f.out_after, c.kind); }),
                  "exported");
        EXPECT_FALSE(same_exports(f.out_after, f.out_before));
    }
    EXPECT_EQ(old_archives::query(f.file, "PRAGMA integrity_check;"), "ok");
}

// The owner removes what the export lays out by between the open, which
// loaded the device, and the export's first read: the device with its
// events, or every second statistics channel with its values. The export is
// the archive's state before the change, byte for byte, or it is refused as
// a change of the file and leaves no file; never the device or the channels
// of one state with the values of another.
class DeviceChangedAfterItsLoad : public ::testing::TestWithParam<snapshot_case> {};

TEST_P(DeviceChangedAfterItsLoad, ExportsOneStateOrNone) {
    const snapshot_case c = GetParam();
    const case_files f(c.who == reader::other_user_rollback);
    const std::string removal = c.kind.data == run_data::events
                                    ? "PRAGMA foreign_keys = ON; DELETE FROM device WHERE id = 1;"
                                    : "PRAGMA foreign_keys = ON; DELETE FROM stat_channel WHERE id % 2 = 0;";
    const std::string rows_query =
        "SELECT (SELECT COUNT(*) FROM device), (SELECT COUNT(*) FROM stat_channel), (SELECT COUNT(*) FROM event);";
    const std::string rows_before = old_archives::query(f.file, rows_query);

    const beside_owner run = export_beside_owner(c, f, removal, [](support::owner_program& owner, sqlite3* connection) {
        // The first statement the export runs after the open.
        owner.stop_at_statement(connection, "");
    });
    if (!run.report) GTEST_SKIP() << "cannot take another user's identity (not root)";

    EXPECT_TRUE(run.stepped) << "the owner's change did not land";
    EXPECT_NE(old_archives::query(f.file, rows_query), rows_before);
    EXPECT_EQ(support::child_report(as_owner, [&] { return export_archive(f.before, f.out_before, c.kind); }),
              "exported");
    const std::string read_only = c.who == reader::owner ? "" : "read-only ";
    const std::string refusal =
        read_only + "Файл БД " + f.file.string() + " изменён другой программой во время чтения";
    if (*run.report == refusal) {
        EXPECT_TRUE(names_in(f.out).empty()) << "a refused export left a file";
    } else {
        EXPECT_EQ(*run.report, read_only + "exported");
        EXPECT_TRUE(same_exports(f.out, f.out_before)) << "the export mixes two states of the archive";
    }
}

const export_kind workbook{"statistics_xlsx", export_format::xlsx, run_data::stats};
const export_kind stat_xml{"statistics_xml", export_format::xml, run_data::stats};
const export_kind events_csv{"events_csv", export_format::csv, run_data::events};

// Every reader with every format.
const std::vector<snapshot_case> every_case{
    {reader::owner, workbook},
    {reader::owner, stat_xml},
    {reader::owner, events_csv},
    {reader::other_user_beside_owner, workbook},
    {reader::other_user_beside_owner, stat_xml},
    {reader::other_user_beside_owner, events_csv},
    {reader::other_user_rollback, workbook},
    {reader::other_user_rollback, stat_xml},
    {reader::other_user_rollback, events_csv},
};

INSTANTIATE_TEST_SUITE_P(ReadersAndFormats, SnapshotExport, ::testing::ValuesIn(every_case), case_label);
INSTANTIATE_TEST_SUITE_P(ReadersAndFormats, DeviceChangedAfterItsLoad, ::testing::ValuesIn(every_case), case_label);

// The values the owner's export computes (the days of March made of their
// hours) are only a saving for later readings: with another program holding
// the archive's write lock, the export publishes its workbook and ends
// without waiting for that lock to keep them.
TEST(ComputedValues, AreNotWaitedForWhileAnotherProgramWrites) {
    const case_files f(false);
    const std::string values_query = "SELECT COUNT(*) FROM stat_data;";
    const std::string values_before = old_archives::query(f.file, values_query);
    ASSERT_EQ(export_archive(f.before, f.out_before, workbook), "exported");
    ASSERT_NE(old_archives::query(f.before, values_query), values_before) << "the export computed nothing to keep";

    sqlite3* other_program = nullptr;
    ASSERT_EQ(sqlite3_open(f.file.c_str(), &other_program), SQLITE_OK);
    int busy_calls = 0;
    const std::string outcome = export_archive(f.file, f.out, workbook, [&](sqlite3* connection) {
        // Taken once the open is done: the export itself is what meets it.
        EXPECT_EQ(sqlite3_exec(other_program, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // Each wait for the lock, counted; none lasts.
        sqlite3_busy_handler(
            connection,
            [](void* calls, int) {
                ++*static_cast<int*>(calls);
                return 0;
            },
            &busy_calls);
    });
    EXPECT_EQ(sqlite3_exec(other_program, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other_program);

    EXPECT_EQ(outcome, "exported");
    EXPECT_TRUE(same_exports(f.out, f.out_before));
    EXPECT_EQ(busy_calls, 0) << "the export waited for another program's write lock to keep computed values";
    EXPECT_EQ(old_archives::query(f.file, values_query), values_before);
}

}  // namespace
