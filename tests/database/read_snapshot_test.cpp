// One state of the archive for a reading of many statements: what another
// connection commits meanwhile is not seen while the snapshot's transaction
// holds; where the transaction was lost, the change is said before anything
// is published; computed statistics are stored only once the reading ended,
// and only into the state they were computed from.

#include <gtest/gtest.h>

#include "database/binding.h"
#include "database/read_snapshot.h"
#include "database/stat_store.h"
#include "store_fixture.h"

using store_test::db;
using store_test::StoreTest;

namespace {

int device_count() {
    int n = 0;
    db().session() << "SELECT COUNT(*) FROM device", sqlitepp::into(n);
    return n;
}

struct snapshot_case {
    const char* name;
    // Something ends the snapshot's transaction before the other connection commits.
    bool lost;
    // Another connection commits a change in the middle of the reading.
    bool changed;
    // What the reading sees after that commit, and what the check before a publish says.
    int seen;
    const char* check;
};

class ReadSnapshot : public StoreTest, public ::testing::WithParamInterface<snapshot_case> {};

TEST_P(ReadSnapshot, SeesOneStateOrSaysTheChange) {
    const snapshot_case& c = GetParam();
    add_test_device(L"K1");
    const read_snapshot snapshot(db());
    ASSERT_EQ(device_count(), 1);
    if (c.lost) db().session() << "COMMIT";
    if (c.changed) sql("INSERT INTO device(name) VALUES('K2');");
    EXPECT_EQ(device_count(), c.seen);
    std::string check = "unchanged";
    try {
        snapshot.require_unchanged();
        // The check of the snapshot open on the connection is the same.
        read_snapshot::require_unchanged(db());
    } catch (const database::file_changed& e) {
        check = e.what();
    }
    const std::string changed = "Файл БД " + file.string() + " изменён другой программой во время чтения";
    EXPECT_EQ(check, c.check == nullptr ? changed : std::string(c.check));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadSnapshot,
                         ::testing::Values(snapshot_case{"held", false, true, 1, "unchanged"},
                                           snapshot_case{"held_unchanged", false, false, 1, "unchanged"},
                                           snapshot_case{"lost", true, true, 2, nullptr},
                                           snapshot_case{"lost_unchanged", true, false, 1, "unchanged"}),
                         [](const ::testing::TestParamInfo<snapshot_case>& info) { return info.param.name; });

// A snapshot inside another shares its transaction: the inner one's end
// leaves the outer one's state in place.
class NestedSnapshot : public StoreTest {};

TEST_F(NestedSnapshot, KeepsTheOuterState) {
    add_test_device(L"K1");
    const read_snapshot outer(db());
    {
        const read_snapshot inner(db());
        ASSERT_EQ(device_count(), 1);
    }
    sql("INSERT INTO device(name) VALUES('K2');");
    EXPECT_EQ(device_count(), 1);
    EXPECT_NO_THROW(outer.require_unchanged());
}

// A decade over by the calendar, computed from its days within a snapshot,
// is stored when the snapshot ends, not while it reads, and not at all when
// another connection changed the file meanwhile.
class KeptValues : public StoreTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptValues, StoredAfterTheReadingIntoTheStateRead) {
    const bool changed = GetParam();
    device& d = add_test_device(L"K1");
    statistics& stats = *d.get_statistics();
    stats.add_channel(0, 1, stat_type_average);
    db().write_stat_channels(stats);
    stats.position = stat_calendar(timestamp(2024, 3, 25, 9), duration(0, 8, 0, 0), duration());
    std::vector<stat_value> days;
    for (int day = 1; day <= 10; ++day)
        days.push_back({stats[0].id, timestamp(2024, 3, day), statistics::day, 2, 0, 4, 1});
    db().write_statistics(stats, days);
    const std::string decades = "SELECT COUNT(*) FROM stat_data WHERE period = 4;";
    {
        const read_snapshot snapshot(db());
        const stat_value v = db().read_stat_value(stats[0], timestamp(2024, 3, 1), statistics::decade, true);
        EXPECT_FLOAT_EQ(v.val, 2.0f);
        EXPECT_EQ(sql(decades), "0");
        if (changed) sql("UPDATE device SET name = 'K2';");
    }
    EXPECT_EQ(sql(decades), changed ? "0" : "1");
    // Without a snapshot the value is stored as it is read.
    sql("DELETE FROM stat_data WHERE period = 4;");
    db().read_stat_value(stats[0], timestamp(2024, 3, 1), statistics::decade, true);
    EXPECT_EQ(sql(decades), "1");
}

INSTANTIATE_TEST_SUITE_P(FileChangedOrNot, KeptValues, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "changed" : "unchanged");
                         });

}  // namespace
