// One state of the archive for a reading of many statements: what another
// connection commits meanwhile is not seen while the snapshot's transaction
// holds; where the transaction was lost, the change is said before anything
// is published; computed statistics are stored only once the reading ended,
// and only into the state they were computed from.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "database/binding.h"
#include "database/read_snapshot.h"
#include "database/stat_store.h"
#include "store_fixture.h"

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

// What the open loaded of a device, held against the state a snapshot
// reads: another connection's change of the device's row or of a list the
// reading names is refused; a change of anything else is not, nor is a
// change this process wrote itself.
struct loaded_case {
    const char* name;
    const char* change;
    unsigned lists;
    bool holds;
};

void PrintTo(const loaded_case& c, std::ostream* out) { *out << c.name; }

class AsLoaded : public StoreTest, public ::testing::WithParamInterface<loaded_case> {};

TEST_P(AsLoaded, HeldAgainstTheSnapshotsState) {
    const loaded_case& c = GetParam();
    add_test_device(L"K1");
    sql("UPDATE device SET shift_len = 288000000000, shift_off = 0, hoz_time = 638450784000000000;"
        "INSERT INTO channel VALUES(1, 1, 1, 0, 0, 'T1', 'P01', 'C', 0, 100, 5, 10, 90, 95);"
        "INSERT INTO stat_channel(device_id, channel_num, type) VALUES(1, 1, 1), (1, 1, 4);"
        "INSERT INTO trend VALUES(NULL, 1, 0, 1, 0, 1, 'T1', 'Давление', 'C', 0, 100, 0, 10, 0, 0, 100000000, 0);");
    reopen();
    device& d = db().devices()[0];
    ASSERT_EQ(d.get_statistics()->items.size(), 2u);
    ASSERT_EQ(d.get_trend_groups()->records.items.size(), 1u);
    // This process's own write of the device.
    d.set_name(L"K1 renamed here");
    db().rename_device(d);
    // Lists as a controller gives them: in its own order, with what a family
    // keeps for its own use and the file does not.
    auto& stat_channels = d.get_statistics()->items;
    std::reverse(stat_channels.begin(), stat_channels.end());
    d.get_configuration()->channels[0].flags = 3;
    if (c.change) sql(c.change);
    const read_snapshot snapshot(db());
    std::string check = "holds";
    try {
        snapshot.require_as_loaded(d, c.lists);
    } catch (const database::file_changed& e) {
        check = e.what();
    }
    const std::string changed = "Файл БД " + file.string() + " изменён другой программой во время чтения";
    EXPECT_EQ(check, c.holds ? "holds" : changed);
    // A device found not as loaded is the file changed since the open, for
    // every reading until the file is opened anew.
    EXPECT_EQ(db().changed_since_open(), !c.holds);
    reopen();
    EXPECT_FALSE(db().changed_since_open());
}

constexpr unsigned every_list = database::statistics_lists | database::trend_list;

INSTANTIATE_TEST_SUITE_P(
    Changes, AsLoaded,
    ::testing::Values(
        loaded_case{"none", nullptr, every_list, true},
        loaded_case{"other_rows", "INSERT INTO meta VALUES('x', 'y'); DELETE FROM stat_data;", every_list, true},
        loaded_case{"trend_range", "UPDATE trend SET finish = 638450784000000000;", every_list, true},
        loaded_case{"device_renamed", "UPDATE device SET name = 'K2';", database::device_row, false},
        loaded_case{"device_removed", "DELETE FROM device_conn; DELETE FROM device;", database::device_row, false},
        loaded_case{"calendar_moved", "UPDATE device SET hoz_time = hoz_time + 1;", database::device_row, true},
        loaded_case{"calendar_moved_read", "UPDATE device SET hoz_time = hoz_time + 1;", database::statistics_lists,
                    false},
        loaded_case{"stat_channel_removed", "DELETE FROM stat_channel WHERE type = 4;", database::statistics_lists,
                    false},
        loaded_case{"channel_renamed", "UPDATE channel SET descr = 'P02';", database::trend_list, true},
        loaded_case{"channel_renamed_read", "UPDATE channel SET descr = 'P02';", database::statistics_lists, false},
        loaded_case{"trend_removed", "DELETE FROM trend;", database::statistics_lists, true},
        loaded_case{"trend_removed_read", "DELETE FROM trend;", database::trend_list, false}),
    [](const ::testing::TestParamInfo<loaded_case>& info) { return info.param.name; });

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
