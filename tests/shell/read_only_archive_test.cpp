// Runs of tamri_shell on archives it may only read or must not touch: an
// archive in a place this user may not write (a 0755 folder of another user,
// a read-only mount) is exported there when current and refused when older,
// and a read into it is refused before the controller is asked anything; a
// damaged archive is refused by a read and by an export before anything is
// written to it.

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "database/schema.h"
#include "support/damaged_pages.h"
#include "support/file_facts.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/small_disk.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;

// A model with an event log (the orvan18 of the console's other tests).
std::string model_mod() { return hex(sample_controller().mod); }

std::vector<std::string> export_args(const fs::path& db, const fs::path& out) {
    return {"--mode=export", "--data=events", "--format=csv", "--tdb-file=" + db.string(), "--device-name=K1",
            "--output-dir=" + out.string()};
}

// A read over TCP from a controller that is not there: a run that got as far
// as asking it would say "reading version...".
std::vector<std::string> read_args(const fs::path& db) {
    return {"--ip=127.0.0.1", "--addr=1", "--tdb-file=" + db.string(), "--device-name=K1"};
}

// What a run says of itself: its exit status, its error line (without the
// time), and whether it asked the controller anything.
std::string run_summary(const run_result& r, const std::string& log) {
    std::string error;
    if (const auto at = log.find(" ****** Error: "); at != std::string::npos)
        error = log.substr(at, log.find('\n', at) - at);
    const bool asked = log.find("reading version") != std::string::npos;
    return "exit " + std::to_string(r.status) + error + (asked ? ", controller asked" : "");
}

std::string error_line(const std::string& text) { return " ****** Error: " + text + " *******"; }

// ---- a place this user may not write

struct place_case {
    const char* name;
    support::read_only_place place;
    int version;
    bool rollback;  // a current archive with a rollback journal, not a log
};

std::string place_label(const ::testing::TestParamInfo<place_case>& info) { return info.param.name; }

class shell_read_only_place : public ::testing::TestWithParam<place_case> {
protected:
    fs::path build() {
        const fs::path built = dir.path() / "built.tdb";
        old_archives::build(built, GetParam().version, 200, model_mod());
        if (GetParam().rollback) old_archives::exec(built, "PRAGMA journal_mode = DELETE;");
        return built;
    }
    support::temp_dir dir{"shell_place"};
    const fs::path place = dir.path() / "place", file = place / "a.tdb", out = dir.path() / "out";
};

// The export's file is the one an export of a copy of the archive in a
// folder of the user's own gives, byte for byte; its log goes to the console,
// as the folder takes no log. Whatever the run, the place is as it was.
TEST_P(shell_read_only_place, current_archive_is_exported_older_refused_and_a_read_refused_unasked) {
    const fs::path built = build();
    const bool current = GetParam().version == current_schema_version;
    std::string expected_export;
    if (current) {
        const fs::path own = dir.path() / "own", own_out = dir.path() / "own_out";
        fs::create_directory(own);
        fs::copy_file(built, own / "a.tdb");
        ASSERT_EQ(run_shell(export_args(own / "a.tdb", own_out)).status, 0) << read_file(own / "tamri.log");
        expected_export = read_file(own_out / "K1_events.csv");
        ASSERT_FALSE(expected_export.empty());
    }
    fs::create_directory(out);
    fs::permissions(out, fs::perms(0777));

    const auto report = support::in_read_only_place(GetParam().place, place, {{"a.tdb", built}}, [&] {
        const run_result exported = run_shell(export_args(file, out));
        const std::string exported_file = read_file(out / "K1_events.csv");
        const run_result read = run_shell(read_args(file));
        return "export: " + run_summary(exported, exported.err) +
               (exported_file.empty() ? "" : exported_file == expected_export ? ", file as expected" : ", other file") +
               "\nread: " + run_summary(read, read.err);
    });
    if (!report) GTEST_SKIP() << "no other identity or file system of its own to be had here";
    const std::string refusal =
        current ? error_line("Нет доступа на запись к папке файла БД " + file.string())
                : error_line("Не удалось обновить файл БД " + file.string() +
                             " до формата 2.5: запись в файл или его папку запрещена");
    EXPECT_EQ(*report, (current ? "export: exit 0, file as expected" : "export: exit 1" + refusal) +
                           "\nread: exit 1" + refusal + "\nas it was");
}

INSTANTIATE_TEST_SUITE_P(
    places, shell_read_only_place,
    ::testing::Values(
        place_case{"other_users_folder_2_5_rollback", support::read_only_place::other_users_folder, 7, true},
        place_case{"other_users_folder_2_5_wal", support::read_only_place::other_users_folder, 7, false},
        place_case{"other_users_folder_2_1", support::read_only_place::other_users_folder, 3, false},
        place_case{"read_only_mount_2_5_rollback", support::read_only_place::read_only_mount, 7, true},
        place_case{"read_only_mount_2_5_wal", support::read_only_place::read_only_mount, 7, false},
        place_case{"read_only_mount_2_1", support::read_only_place::read_only_mount, 3, false}),
    place_label);

// ---- a full folder

struct room_case {
    const char* name;
    off_t room;     // bytes left on the archive's file system
    bool rollback;  // the archive keeps a rollback journal, not a log
};

std::string room_label(const ::testing::TestParamInfo<room_case>& info) { return info.param.name; }

class shell_full_folder : public ::testing::TestWithParam<room_case> {};

// The owner's export of an archive whose folder has no room for what a
// writable open makes beside it (a log's index, or the journal that would
// switch the file to a log): the archive is read as another user's would be
// and exported whole, exit 0; the archive stays byte for byte as it was, in
// its journal mode, with nothing beside it.
TEST_P(shell_full_folder, owners_export_reads_the_archive_as_it_is) {
    support::temp_dir dir("shell_full_export");
    const fs::path built = dir.path() / "built.tdb", small = dir.path() / "small", file = small / "a.tdb",
                   out = dir.path() / "out", own = dir.path() / "own";
    old_archives::build(built, current_schema_version, 200, model_mod());
    if (GetParam().rollback) old_archives::exec(built, "PRAGMA journal_mode = DELETE;");
    fs::create_directory(own);
    fs::copy_file(built, own / "a.tdb");
    ASSERT_EQ(run_shell(export_args(own / "a.tdb", dir.path() / "own_out")).status, 0);
    const std::string expected_export = read_file(dir.path() / "own_out" / "K1_events.csv");
    ASSERT_FALSE(expected_export.empty());
    fs::create_directory(small);
    const std::string before = md5(read_file(built));
    const auto report = support::in_small_disk(small, "2m", [&] {
        fs::copy_file(built, file);
        if (!support::fill_leaving(small, GetParam().room)) return std::string("no filler");
        const run_result r = run_shell(export_args(file, out));
        const std::string exported = read_file(out / "K1_events.csv");
        std::string seen = run_summary(r, r.err + read_file(small / "tamri.log"));
        seen += exported.empty() ? ", no file" : exported == expected_export ? ", file as expected" : ", other file";
        seen += md5(read_file(file)) == before ? ";" : ", the archive changed;";
        for (const auto& name : names_in(small))
            if (name != "filler" && name != "tamri.log") seen += " " + name;
        return seen;
    });
    if (!report) GTEST_SKIP() << "no file system of its own can be made here";
    EXPECT_EQ(*report, "exit 0, file as expected; a.tdb");
}

// 24 KiB: room for a page and a log frame of it, and for the journal that
// switches the file to a log, but not for the log's index (32 KiB).
INSTANTIATE_TEST_SUITE_P(rooms, shell_full_folder,
                         ::testing::Values(room_case{"rollback_no_room", 0, true},
                                           room_case{"rollback_room_of_24_KiB", 24 << 10, true},
                                           room_case{"wal_no_room", 0, false},
                                           room_case{"wal_room_of_24_KiB", 24 << 10, false}),
                         room_label);

// ---- damaged archives

struct damage_case {
    const char* name;
    const char* btree;  // the table or index whose first leaf is damaged
    bool read;          // a read into the archive, else an export from it
};

std::string damage_label(const ::testing::TestParamInfo<damage_case>& info) { return info.param.name; }

class shell_damaged_archive : public ::testing::TestWithParam<damage_case> {};

// The run fails at the archive's open with the file and the check's first
// finding, asks the controller nothing, exports nothing, and leaves the file
// as it was (its bytes, and no side file).
TEST_P(shell_damaged_archive, is_refused_before_anything_is_written) {
    support::temp_dir dir("shell_damaged");
    const fs::path file = dir.path() / "a.tdb", out = dir.path() / "out";
    old_archives::build(file, 7, 2000, model_mod());
    const std::int64_t page = damaged_pages::leaves(file, GetParam().btree).front();
    damaged_pages::damage(file, page);
    const std::string before = md5(read_file(file));

    const run_result r = run_shell(GetParam().read ? read_args(file) : export_args(file, out));
    EXPECT_EQ(run_summary(r, read_file(dir.path() / "tamri.log")),
              "exit 1" + error_line("Файл БД " + file.string() + " повреждён: Page " + std::to_string(page) +
                                    ": btreeInitPage() returns error code 11"));
    EXPECT_EQ(md5(read_file(file)), before);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.tdb", "tamri.log"}));
    EXPECT_EQ(sql(file, "SELECT value FROM meta WHERE name = 'version'"), std::vector<std::string>{"2.5"});
}

INSTANTIATE_TEST_SUITE_P(
    pages, shell_damaged_archive,
    ::testing::Values(damage_case{"event_index_read", "sqlite_autoindex_event_1", true},
                      damage_case{"event_index_export", "sqlite_autoindex_event_1", false},
                      damage_case{"event_table_leaf_read", "event", true},
                      damage_case{"event_table_leaf_export", "event", false}),
    damage_label);

}  // namespace
