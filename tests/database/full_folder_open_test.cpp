// An archive whose folder has no room left, not even for the index of the
// log SQLite keeps beside it, or for the journal of an archive that keeps
// none yet: its owner's export reads it as another user's reading would,
// says why it is not written, and leaves the file (its journal mode too)
// as it was, with nothing beside it.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>

#include "common/text.h"
#include "database/database.h"
#include "database/event_store.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/folder_listing.h"
#include "support/old_archives.h"
#include "support/small_disk.h"
#include "support/program_archive.h"

using db_test::read_file;
using db_test::temp_folder;
namespace fs = std::filesystem;

namespace {

constexpr int archive_events = 200;

struct room_case {
    const char* name;
    off_t room;  // bytes left on the archive's file system
    bool wal;    // the archive keeps a log, else a rollback journal
};

class FullFolder : public ::testing::TestWithParam<room_case> {
protected:
    void TearDown() override { db().close(); }
    temp_folder dir;
};

// The export reads every event of the file, which is left as it was with
// nothing beside it.
TEST_P(FullFolder, OwnersExportReadsTheArchiveAndLeavesNothing) {
    const fs::path built = dir / "built.tdb", folder = dir / "disk", file = folder / "a.tdb";
    old_archives::build(built, current_schema_version, archive_events);
    if (!GetParam().wal) old_archives::exec(built, "PRAGMA journal_mode = DELETE");
    ASSERT_EQ(old_archives::query(built, "PRAGMA journal_mode"), GetParam().wal ? "wal" : "delete");
    fs::create_directory(folder);
    const auto report = support::in_small_disk(folder, "2m", [&] {
        fs::copy_file(built, file);
        if (!support::fill_leaving(folder, GetParam().room)) return std::string("not filled");
        const std::string before = read_file(file);
        std::string outcome;
        try {
            db().open(file, nullptr);
            int read = 0;
            {
                database::event_cursor events(db(), db().devices()[0], false);
                while (events.next()) ++read;
            }
            db().require_unchanged();
            outcome = "read " + std::to_string(read) + " events; " + to_utf8(db().write_refusal());
        } catch (const std::exception& e) {
            outcome = std::string("failed: ") + e.what();
        }
        db().close();
        for (const std::string& name : support::names_in(folder)) outcome += "\n" + name;
        return outcome + (read_file(file) == before ? "" : "\nthe file changed");
    });
    if (!report) GTEST_SKIP() << "no file system of its own to be had here";
    EXPECT_EQ(*report, "read " + std::to_string(archive_events) + " events; Файл БД " + file.string() +
                           " открыт только для чтения: в папке " + folder.string() + " нет места\na.tdb\nfiller");
}

// 24 KiB: room for a page and a log frame of it, and for the journal that
// switches the file to a log, but not for the log's index (32 KiB).
INSTANTIATE_TEST_SUITE_P(Rooms, FullFolder,
                         ::testing::Values(room_case{"no_room", 0, true}, room_case{"room_of_24_KiB", 24 << 10, true},
                                           room_case{"rollback_no_room", 0, false},
                                           room_case{"rollback_room_of_24_KiB", 24 << 10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
