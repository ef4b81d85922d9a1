// Archives with a damaged page: refused at their open, before anything is
// written to them, with the file and the check's first finding; a damage met
// after the open is named with the file in the same words.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "database/database.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/damaged_pages.h"
#include "support/folder_listing.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

using db_test::mode_of;
using db_test::read_file;
using db_test::temp_folder;
using support::names_in;
namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return from_utf8(p.string()); }

struct damage_case {
    const char* name;
    const char* btree;  // the table or index whose first leaf is damaged
    unsigned mode;      // the file's mode: 0444 is raised for the open and put back
};

std::string case_label(const ::testing::TestParamInfo<damage_case>& info) { return info.param.name; }

class DamagedArchive : public ::testing::TestWithParam<damage_case> {
protected:
    void TearDown() override { db().close(); }
    temp_folder dir;
};

// Refused with the first finding of the check, the file as it was: bytes,
// mode, and no side file. An archive open before stays open.
TEST_P(DamagedArchive, IsRefusedAtItsOpenBeforeAnythingIsWritten) {
    const fs::path sound = dir / "sound.tdb", file = dir / "a.tdb";
    old_archives::build(sound, current_schema_version, 2000);
    old_archives::build(file, current_schema_version, 2000);
    const std::int64_t page = damaged_pages::leaves(file, GetParam().btree).front();
    damaged_pages::damage(file, page);
    fs::permissions(file, fs::perms(GetParam().mode));
    const std::string before = read_file(file);

    db().open(sound, nullptr);
    try {
        db().open(file, nullptr);
        FAIL() << "a damaged archive opened";
    } catch (const database::file_damaged& e) {
        EXPECT_EQ(e.code(), SQLITE_CORRUPT);
        EXPECT_EQ(from_utf8(e.what()), L"Файл БД " + wide(file) + L" повреждён: Page " + std::to_wstring(page) +
                                           L": btreeInitPage() returns error code 11");
    }
    EXPECT_EQ(db().file_name(), sound);
    db().close();
    EXPECT_TRUE(read_file(file) == before);
    EXPECT_EQ(mode_of(file), GetParam().mode);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.tdb", "sound.tdb"}));
}

// The damage comes after the open, where the open's check cannot see it: the
// reading that meets it names the file in the same words, with SQLite's
// message, and the archive stays open.
TEST_P(DamagedArchive, DamageMetAfterTheOpenIsNamedWithTheFile) {
    const fs::path file = dir / "a.tdb";
    old_archives::build(file, current_schema_version, 2000);
    const std::vector<std::int64_t> pages = damaged_pages::leaves(file, GetParam().btree);
    db().open(file, nullptr);
    damaged_pages::damage(file, pages.back());
    try {
        // The key index leads the reading in key order, the table's rows follow.
        int n = 0;
        sqlitepp::statement st(db().session());
        st << "SELECT num, str FROM event INDEXED BY " << damaged_pages::key_index("event")
           << " WHERE device_id = 1 ORDER BY num";
        while (st.exec()) ++n;
        FAIL() << "read " << n << " events through a damaged page";
    } catch (const database::file_damaged& e) {
        EXPECT_EQ(e.code(), SQLITE_CORRUPT);
        EXPECT_EQ(from_utf8(e.what()), L"Файл БД " + wide(file) + L" повреждён: database disk image is malformed");
    }
    EXPECT_TRUE(db().is_open());
}

INSTANTIATE_TEST_SUITE_P(Pages, DamagedArchive,
                         ::testing::Values(damage_case{"event_index", "sqlite_autoindex_event_1", 0644},
                                           damage_case{"event_table_leaf", "event", 0644},
                                           damage_case{"read_only_file_event_index", "sqlite_autoindex_event_1", 0444},
                                           damage_case{"read_only_file_event_table_leaf", "event", 0444}),
                         case_label);

}  // namespace
