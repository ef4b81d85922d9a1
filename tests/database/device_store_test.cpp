/*
 * Checks that devices and their parts survive the trip through the SQLite archive, and that
 * loading copes with rows written by something else. Tests change the model in memory, write it
 * through db(), then look at the tables with plain SQL or call reopen() and compare what was
 * loaded. make_trend() and fill_device() supply the model data. Writing puts row ids back into the
 * trend records and statistics channels, and the calls that store samples and values for them come
 * after that. Devices belong to the open archive, so they are fetched again after a reopen.
 */
#include <gtest/gtest.h>

#include "core/color_scheme.h"
#include "core/configuration.h"
#include "core/model.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/binding.h"
#include "database/event_store.h"
#include "database/stat_store.h"
#include "database/trend_store.h"
#include "store_fixture.h"

using store_test::StoreTest;
using store_test::test_mod;

namespace {

// The number drives what differs between records: num 0 is not discrete and has a period of 1
// second, num 1 is discrete with 2 seconds, num 2 is not discrete with 3 seconds. A mix-up of rows
// therefore shows in the comparison of info.
trend_record make_trend(device& d, std::int32_t num, const std::wstring& name) {
    trend_record r(&d, 0);
    r.info.num = num;
    r.info.active = true;
    r.info.discrete = num % 2 == 1;
    r.info.period = duration(0, 0, 0, 1 + num);
    r.info.length = duration(7, 0, 0, 0);
    r.info.param = 0x00010000 | num;
    r.info.low = -1.5f;
    r.info.high = 250.25f;
    r.info.name = name;
    r.info.eu = L"°C";
    r.info.s_type = trend::information::average;
    r.info.s_int = trend::information::alarm_zone;
    // Only number 0 has no description, so one record goes through the fallback to the name while
    // the others keep their own text.
    r.descr = num == 0 ? L"" : L"Описание " + name;
    r.start = timestamp(2024, 3, 5, 10, 0, 0);
    r.finish = timestamp(2024, 3, 6, 11, 30, 0);
    return r;
}

// A device with something in every part the store keeps.
void fill_device(device& d) {
    // These values differ from what a new device gets (address 0, port COM1, timeout 500, TCP off,
    // no host or file), so a field left out of the write would come back as its default and fail
    // the comparison.
    connection_settings c;
    c.type = protocol::bus;
    c.address = 17;
    c.use_tcp = true;
    c.tcp_host = "10.0.0.7";
    c.serial_port = "/dev/ttyUSB0";
    c.serial_timeout = 750;
    c.dat_file = "/data/EEPR0042.DAT";
    d.set_connection(c);

    auto config = d.get_configuration();
    for (int i = 0; i < 3; ++i) {
        configuration::channel ch;
        ch.num = i;
        // Channel 1 is the inactive one and channel 2 the calculated one, so neither flag nor type
        // is the same in all three rows.
        ch.active = i != 1;
        ch.type = i == 2 ? configuration::channel::calculated : configuration::channel::input;
        ch.subtype = configuration::channel::subtype_1;
        ch.name = L"T" + std::to_wstring(i);
        ch.descr = L"Температура " + std::to_wstring(i);
        ch.eu = L"°C";
        ch.low = -50, ch.high = 150.5f, ch.ll = -40, ch.l = -30, ch.h = 120, ch.hh = 140;
        config->channels.push_back(ch);
    }

    auto stats = d.get_statistics();
    // The shift is 8 hours long with an offset of -4 hours; the negative offset has to survive
    // storage as a signed number of ticks.
    stats->position = stat_calendar(timestamp(2024, 3, 5, 14, 20, 0), duration(0, 8, 0, 0), duration(0, -4, 0, 0));
    stats->add_channel(0, 0, stat_type_average);
    stats->add_channel(0, 2, stat_type_sum_hour);

    auto trends = d.get_trend_groups();
    trends->records.items.push_back(make_trend(d, 0, L"Давление"));
    trends->records.items.push_back(make_trend(d, 1, L"Уровень"));
    trends->records.items.push_back(make_trend(d, 2, L"Расход"));
    // Groups are built only once the three records exist, since membership refers to them by
    // number.
    trends->reset_groups();
    trends->add_group(0);
    trends->groups[0].set_name(L"Котёл");
    trends->groups[0].descr = L"Котельная";
    trends->add_to_group(0, 1);
    trends->add_to_group(0, 2);
    // Trends 1 and 2 are now in group 0. Loading lists as ungrouped only trends without a group,
    // so both are taken out here and trend 0 remains; otherwise the reloaded list would differ
    // from this one.
    trends->ungrouped.remove(2);
    trends->ungrouped.remove(1);
    trends->colors.set_text(L"{\"trends\":{\"0\":\"#ff0000\"}}");
}

// The typed 1 in find() looks the device up by its id, and the same pointer must come back as
// add_device() returned. The model code stays NULL until one is set, while the connection row is
// created at once with its defaults.
TEST_F(StoreTest, AddDeviceStoresItsRowAndConnectionDefaults) {
    device* d = db().add_device(L"Boiler");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->id, 1);
    EXPECT_EQ(d->name(), L"Boiler");
    EXPECT_EQ(db().devices().find(std::int64_t{1}), d);
    EXPECT_EQ(sql("SELECT id, name, mod IS NULL FROM device;"), "1|Boiler|1");
    EXPECT_EQ(sql("SELECT device_id, type, address, serial_port, serial_timeout, dat_file IS NULL, use_tcp, "
                  "tcp_host IS NULL FROM device_conn;"),
              "1|0|0|COM1|500|1|0|1");
}

// The trigger lets the device row in and then aborts the insert of its connection row. A count of
// 0 shows that the first insert was rolled back with the second, and the list in memory must not
// gain a device either.
TEST_F(StoreTest, AddDeviceWritesBothRowsOrNeither) {
    sql("CREATE TRIGGER no_conn BEFORE INSERT ON device_conn BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(db().add_device(L"Boiler"), sqlitepp::exception);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM device;"), "0");
    EXPECT_TRUE(db().devices().empty());
}

// With no open file, add_device() answers null and the other calls return without throwing. The
// device is built by hand because the closed archive has none to offer.
TEST_F(StoreTest, ClosedDatabaseDoesNothing) {
    db().close();
    EXPECT_EQ(db().add_device(L"x"), nullptr);
    device d(5);
    EXPECT_NO_THROW(db().write_device(d));
    EXPECT_NO_THROW(db().rename_device(d));
    EXPECT_NO_THROW(db().delete_device(d, true));
}

// Full round trip: fill, write, copy the expected values, reopen, compare. Ids are checked right
// after the write, as a record still at 0 would mean that its new row id was not handed back.
TEST_F(StoreTest, DeviceWithEveryPartComesBackFieldByField) {
    device& d = add_test_device();
    fill_device(d);
    db().write_device(d);
    for (const auto& r : d.get_trend_groups()->records) EXPECT_NE(r.id, 0);
    for (const auto& c : *d.get_statistics()) EXPECT_NE(c.id, 0);

    const device expected(d);  // same model, fresh parts: compared part by part below
    auto trends = d.get_trend_groups();
    auto config = d.get_configuration();
    auto stats = d.get_statistics();
    // The expected parts are copied by value before reopen(), so the comparison sets loaded data
    // against the state that was written and not against a part shared with the old device.
    const test_family::trend_groups want_trends(static_cast<const test_family::trend_groups&>(*trends));
    const auto want_channels = config->channels;
    const auto want_stat = stats->items;
    const stat_calendar want_calendar = stats->position;

    reopen();
    ASSERT_EQ(db().devices().size(), 1u);
    device& got = db().devices()[0];
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.mod(), expected.mod());
    EXPECT_EQ(got.connection(), expected.connection());
    EXPECT_EQ(got.serial_number, 42u);
    // Back pointers are not stored, so loading has to set them anew. Here and below they must lead
    // to the loaded objects, from device to list, channel to statistics, record to device and
    // group to its parent.
    EXPECT_EQ(got.parent, &db().devices());

    ASSERT_TRUE(got.get_configuration());
    EXPECT_EQ(got.get_configuration()->channels, want_channels);

    auto got_stats = got.get_statistics();
    ASSERT_TRUE(got_stats);
    EXPECT_EQ(got_stats->items, want_stat);
    EXPECT_EQ(got_stats->position, want_calendar);
    for (const auto& c : *got_stats) EXPECT_EQ(c.owner, got_stats.get());

    auto got_trends = got.get_trend_groups();
    ASSERT_TRUE(got_trends);
    ASSERT_EQ(got_trends->records.size(), want_trends.records.size());
    // Records are compared field by field because two things differ by design: the owner is the
    // newly loaded device, and the empty description of trend 0 comes back as its name.
    for (std::size_t i = 0; i < want_trends.records.size(); ++i) {
        const trend_record& w = want_trends.records[i];
        const trend_record& g = got_trends->records[i];
        EXPECT_EQ(g.id, w.id);
        EXPECT_EQ(g.info, w.info);
        EXPECT_EQ(g.descr, w.caption());  // an empty description is stored as the name
        EXPECT_EQ(g.start, w.start);
        EXPECT_EQ(g.finish, w.finish);
        EXPECT_EQ(g.owner, &got);
    }
    EXPECT_EQ(got_trends->groups, want_trends.groups);
    EXPECT_EQ(got_trends->ungrouped, want_trends.ungrouped);
    EXPECT_EQ(got_trends->colors, want_trends.colors);
    EXPECT_EQ(got_trends->groups[0].parent, got_trends.get());
    EXPECT_EQ(got_trends->groups[0][0].parent, &got_trends->groups[0]);
    EXPECT_EQ(got_trends->parent, &got);
}

// Rows another program or a damaged disk left behind: the file opens with a
// clear error or without one, and what it holds is read without fault.
TEST_F(StoreTest, DamagedRowsAreReadWithoutFault) {
    // Each statement has no WHERE clause and so hits every row of its table. The values include
    // both ends of the 64-bit range, where adding a shift or a period could overflow, enum numbers
    // outside the usual ones, 1e400, which SQLite reads as infinity, and blobs of odd lengths.
    const char* damages[] = {
        "UPDATE device SET hoz_time = 9223372036854775807, shift_len = -9223372036854775808, "
        "shift_off = 9223372036854775807;",
        "UPDATE device SET hoz_time = -9223372036854775808, shift_len = 9223372036854775807;",
        "UPDATE trend SET period = -1, start = -9223372036854775808, finish = 9223372036854775807, s_type = 99, "
        "s_int = -7;",
        "UPDATE trend SET period = 9223372036854775807, start = 1, finish = 9223372036854775807;",
        "UPDATE device_conn SET type = 77, address = 100000, serial_timeout = -5, use_tcp = 9;",
        "UPDATE channel SET type = 1234, subtype = -1, low = 1e400;",
        "UPDATE stat_channel SET type = 42;",
        "UPDATE trend_data SET gm = randomblob(40), cm = X'', data = randomblob(7);",
        "UPDATE trend_data SET gm = X'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', cm = X'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', "
        "data = X'0000A040';",
        "UPDATE stat_data SET rel = 1e300, period = 200;",
        "UPDATE event SET str = CAST(X'C328FF' AS TEXT), code = -5;",
        "UPDATE color_scheme SET colors = '{not json';",
    };
    // Each damage gets a new file, so that one statement's effect cannot hide or cause that of
    // another. The archive is closed before its file is removed.
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        db().close();
        std::filesystem::remove(file);
        db().create(file, nullptr);
        device& d = add_test_device();
        fill_device(d);
        // This write comes before the samples and statistics values, because both are stored under
        // the row ids it hands out.
        db().write_device(d);
        trend_record& r = d.get_trend_groups()->records[0];
        // Trend 0 has a period of 1 second, so samples at 0 and 3 seconds leave a gap at 1 and 2,
        // and the stored page holds both present and absent points.
        const trend_sample samples[] = {{r.start, 1.0f}, {r.start + duration(0, 0, 0, 3), 2.0f}};
        db().write_trend_page(r, samples, 2);
        stat_value v;
        v.id = (*d.get_statistics())[0].id;
        v.time = timestamp(2024, 3, 5, 13);
        v.rel = 1;
        db().write_statistics(*d.get_statistics(), {v});
        event_list events;
        events.push_back(event_record{});
        db().write_events(d, events, false);
        sql(damage);

        db().close();
        // Either outcome of opening is accepted, but an error must carry a text. After one, the
        // reading below is skipped and the next damage begins with close().
        try {
            db().open(file, nullptr);
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()), "") << "an error says what is wrong";
            continue;
        }
        for (device& got : db().devices()) {
            // Only the event read may throw. Statistics and trends are read outside this block, so
            // an exception from them fails the test.
            try {
                db().read_events(got, false);
            } catch (const std::exception&) {
                // A text that is not UTF-8 is reported, not read.
            }
            if (auto stats = got.get_statistics())
                for (const stat_channel& c : *stats)
                    for (auto p : {statistics::day, statistics::shift, statistics::year})
                        db().read_stat_value(c, timestamp(2024, 3, 5), p, true);
            // The loop body is empty on purpose: walking the iterator up to the largest timestamp
            // is the check, and it has to end even when the stored start, finish or period is
            // extreme.
            if (auto trends = got.get_trend_groups())
                for (const trend_record& t : trends->records)
                    for (database::trend_iterator it(t, db(), timestamp(), timestamp(INT64_MAX), 3); it.valid(); ++it) {
                    }
        }
    }
}

// The rows are inserted directly, so grouping comes from the tables alone. Memberships are (0,1),
// (1,1), (1,3) and (1,9): trend 1 lands in both groups, trend 2 in none.
TEST_F(StoreTest, LoadingBuildsGroupsFromMembership) {
    device& d = add_test_device();
    const auto id = std::to_string(d.id);
    sql("INSERT INTO trend(device_id, num, name) VALUES(" + id + ", 1, 'one'), (" + id + ", 2, 'two'), (" + id +
        ", 3, 'three');"
        "INSERT INTO trend_group(device_id, num, name, descr) VALUES(" + id + ", 0, 'G', 'G'), (" + id +
        ", 1, 'H', 'H'), (" + id + ", 2, NULL, NULL);"
        "INSERT INTO trend_in_group VALUES(" + id + ", 0, 1), (" + id + ", 1, 1), (" + id + ", 1, 3), (" + id +
        ", 1, 9);");
    reopen();
    auto t = db().devices()[0].get_trend_groups();
    ASSERT_EQ(t->groups.size(), 3u);
    EXPECT_EQ(t->groups[0].group_name, L"G");
    ASSERT_EQ(t->groups[0].size(), 1u);
    EXPECT_EQ(t->groups[0][0].number, 1);
    // A trend in two groups is a child of both; a missing trend 9 changes nothing.
    ASSERT_EQ(t->groups[1].size(), 2u);
    EXPECT_EQ(t->groups[1][0].number, 1);
    EXPECT_EQ(t->groups[1][1].number, 3);
    // A group without a name gets a default one that counts from 1, so the stored number 2 becomes
    // 3 in the text.
    EXPECT_EQ(t->groups[2].group_name, L"Группа трендов 3");
    ASSERT_EQ(t->ungrouped.size(), 1u);
    EXPECT_EQ(t->ungrouped[0].number, 2);
    EXPECT_EQ(t->records.size(), 3u);
}

// Three devices are stored: one complete, one without a model code and one whose code is unknown.
// Opening throws at the third, and the test then looks at what the first two hold.
TEST_F(StoreTest, LoadingStopsAtAModThatNoFamilyHas) {
    add_test_device(L"first");
    db().add_device(L"never read");
    device* bad = db().add_device(L"bad");
    sql("UPDATE device SET mod = X'01020304' WHERE id = " + std::to_string(bad->id) + ";");
    db().close();
    EXPECT_THROW(db().open(file, nullptr), device::invalid_mod);
    // The file stays open with the devices before the failing one.
    EXPECT_TRUE(db().is_open());
    // The count of 3 includes the failing device itself: it is in the list although its parts
    // could not be made.
    ASSERT_EQ(db().devices().size(), 3u);
    EXPECT_TRUE(db().devices()[0].get_trend_groups());
    // A device whose model code is NULL is no error; it is listed with an empty code, no
    // configuration and no children.
    EXPECT_TRUE(db().devices()[1].mod().empty());
    EXPECT_FALSE(db().devices()[1].get_configuration());
    EXPECT_EQ(db().devices()[1].child_count(), 0u);
}

// The second device row has no partner in device_conn, and loading leaves such a device out
// without an error.
TEST_F(StoreTest, DeviceWithoutConnectionRowIsNotLoaded) {
    add_test_device();
    sql("INSERT INTO device(name) VALUES('orphan');");
    reopen();
    ASSERT_EQ(db().devices().size(), 1u);
    EXPECT_EQ(db().devices()[0].name(), L"Boiler");
}

TEST_F(StoreTest, StatisticsChannelsAreReadOnlyWithAConfiguration) {
    // A model whose parts are trends and statistics, but no configuration.
    register_family_parts(model_family::orvan18, [](device& owner, device_parts& parts) {
        parts.stats = std::make_shared<test_family::statistics>(&owner);
    });
    device* d = db().add_device(L"no config");
    d->set_mod(test_mod(), true);
    db().write_device(*d);
    // The row belongs to an existing device, so the empty list below comes from the missing
    // configuration and not from a missing row.
    sql("INSERT INTO stat_channel(device_id, channel_num, type) VALUES(" + std::to_string(d->id) + ", 1, 1);");
    reopen();
    auto stats = db().devices()[0].get_statistics();
    ASSERT_TRUE(stats);
    EXPECT_TRUE(stats->empty());
    // The registration above replaced the parts for this family, and later tests in the same
    // process need the usual ones back.
    test_family::install();
}

// Writing unchanged data twice must update rows in place. Deleting and inserting again could give
// the trends new ids, which the comparison of the id column would reveal; the counts and
// memberships show that nothing was doubled.
TEST_F(StoreTest, RewritingTrendGroupsKeepsTheSameRows) {
    device& d = add_test_device();
    fill_device(d);
    db().write_device(d);
    const std::string before = sql("SELECT id, num, descr FROM trend ORDER BY id;");
    db().write_device(d);
    EXPECT_EQ(sql("SELECT id, num, descr FROM trend ORDER BY id;"), before);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend;"), "3");
    EXPECT_EQ(sql("SELECT group_num, trend_num FROM trend_in_group ORDER BY trend_num;"), "0|1\n0|2");
    EXPECT_EQ(sql("SELECT name, descr FROM trend_group;"), "Котёл|Котельная");
}

// The argument of add_group() is the group's number, not its index: group 4 sits at groups[0] and
// is stored as 4. Member 9 has no record, so only the pair 4|0 reaches the table.
TEST_F(StoreTest, GroupDescriptionDefaultsToItsNameAndUnknownTrendsAreNotMembers) {
    device& d = add_test_device();
    auto t = d.get_trend_groups();
    t->records.items.push_back(make_trend(d, 0, L"a"));
    t->add_group(4);
    t->groups[0].set_name(L"G");
    t->groups[0].add_trend(0);
    t->groups[0].add_trend(9);
    db().write_trend_groups(*t);
    EXPECT_EQ(sql("SELECT num, name, descr FROM trend_group;"), "4|G|G");
    EXPECT_EQ(sql("SELECT group_num, trend_num FROM trend_in_group;"), "4|0");
}

// A record with id 0 counts as new, but its device and number are already stored. The write must
// find that row and return its id rather than insert a second one.
TEST_F(StoreTest, NewTrendRecordOfAStoredNumberTakesThatRow) {
    device& d = add_test_device();
    device& other = add_test_device(L"other");
    auto t = d.get_trend_groups();
    t->records.items.push_back(make_trend(d, 0, L"a"));
    db().write_trend_groups(*t);
    const std::int64_t stored = t->records[0].id;
    // A later insert elsewhere makes the connection's last row id another one.
    auto o = other.get_trend_groups();
    o->records.items.push_back(make_trend(other, 5, L"b"));
    db().write_trend_groups(*o);
    ASSERT_NE(o->records[0].id, stored);

    // Taking the connection's last inserted row id would now give the id of the other device's
    // trend, so the id has to come from the row that matches.
    t->records[0].id = 0;
    db().write_trend_groups(*t);
    EXPECT_EQ(t->records[0].id, stored);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend;"), "2");
}

// Record 1 keeps its row but takes number 0, which record 0 of the same device already has. The
// new device name is part of the same write, so it must be rolled back too: the table still says
// Boiler and the numbers are still 0 and 1.
TEST_F(StoreTest, DuplicateTrendNumbersFailTheWholeWrite) {
    device& d = add_test_device();
    auto t = d.get_trend_groups();
    t->records.items.push_back(make_trend(d, 0, L"a"));
    t->records.items.push_back(make_trend(d, 1, L"b"));
    db().write_device(d);
    d.set_name(L"renamed");
    t->records[1].info.num = 0;
    EXPECT_THROW(db().write_device(d), sqlitepp::exception);
    EXPECT_EQ(sql("SELECT name FROM device;"), "Boiler");
    EXPECT_EQ(sql("SELECT num FROM trend ORDER BY num;"), "0\n1");
}

// Clearing the list and adding the same channel gives an object that knows nothing of its row. The
// write matches it by its content, hands back the stored id and leaves one row.
TEST_F(StoreTest, NewStatisticsChannelTakesTheIdOfTheStoredOne) {
    device& d = add_test_device();
    auto s = d.get_statistics();
    s->add_channel(0, 3, stat_type_average);
    db().write_stat_channels(*s);
    const std::int64_t stored = (*s)[0].id;
    ASSERT_NE(stored, 0);
    s->items.clear();
    s->add_channel(0, 3, stat_type_average);
    db().write_stat_channels(*s);
    EXPECT_EQ((*s)[0].id, stored);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM stat_channel;"), "1");
}

TEST_F(StoreTest, CalendarThatWasNeverReadKeepsTheStoredOne) {
    device& d = add_test_device();
    auto s = d.get_statistics();
    s->position = stat_calendar(timestamp(2024, 3, 5, 14, 0, 0), duration(0, 8, 0, 0), duration(0, 2, 0, 0));
    db().write_device(d);
    const std::string stored = sql("SELECT shift_len, shift_off, hoz_time FROM device;");
    // A tick is 100 nanoseconds: 8 hours are 28800 seconds, or 288000000000 ticks, and 2 hours are
    // 72000000000.
    EXPECT_EQ(stored, "288000000000|72000000000|" + std::to_string(timestamp(2024, 3, 5, 14, 0, 0).ticks()));
    // An events-only read: the statistics part holds no calendar position.
    s->position = stat_calendar();
    db().write_device(d);
    EXPECT_EQ(sql("SELECT shift_len, shift_off, hoz_time FROM device;"), stored);
}

// Each of these calls updates a single text without writing the whole device. An empty description
// is replaced by the name here as well, so the group ends with G and the trend goes from new to
// name.
TEST_F(StoreTest, RenameAndDescriptions) {
    device& d = add_test_device();
    auto t = d.get_trend_groups();
    t->records.items.push_back(make_trend(d, 0, L"name"));
    t->add_group(2);
    t->groups[0].set_name(L"G");
    db().write_trend_groups(*t);

    d.set_name(L"Котёл 2");
    db().rename_device(d);
    t->records[0].descr = L"new";
    db().set_trend_descr(t->records[0]);
    t->groups[0].descr = L"";
    db().set_trend_group_descr(t->groups[0], d.id);
    EXPECT_EQ(sql("SELECT name FROM device;"), "Котёл 2");
    EXPECT_EQ(sql("SELECT descr FROM trend;"), "new");
    EXPECT_EQ(sql("SELECT descr FROM trend_group;"), "G");
    t->records[0].descr = L"";
    db().set_trend_descr(t->records[0]);
    EXPECT_EQ(sql("SELECT descr FROM trend;"), "name");
}

// With vacuum requested, deleting the last device must leave no row in any of the listed tables,
// even those that hold data of its parts. The next device gets id 1 again, so numbering starts
// over as well.
TEST_F(StoreTest, DeletingTheOnlyDeviceWithVacuumEmptiesTheFile) {
    device& d = add_test_device();
    fill_device(d);
    db().write_device(d);
    db().delete_device(d, true);
    EXPECT_TRUE(db().devices().empty());
    for (const char* table : {"device", "device_conn", "channel", "event", "system_events", "trend_group", "trend",
                              "trend_in_group", "trend_data", "stat_channel", "stat_data", "color_scheme"})
        EXPECT_EQ(sql(std::string("SELECT COUNT(*) FROM ") + table + ";"), "0") << table;
    EXPECT_EQ(db().add_device(L"again")->id, 1);
}

TEST_F(StoreTest, FailedVacuumIsReportedApartFromTheDeletion) {
    device& d = add_test_device();
    add_test_device(L"second");
    // A read still in progress makes VACUUM fail.
    std::int64_t id = 0;
    // exec() has fetched the first row but the statement is not finished, and SQLite refuses
    // VACUUM while another statement is active on the connection.
    sqlitepp::statement busy(db().session());
    busy << "SELECT id FROM device", sqlitepp::into(id);
    ASSERT_TRUE(busy.exec());
    // The exception has its own type because the deletion has already taken effect: afterwards
    // both the list and the table hold only the second device.
    EXPECT_THROW(db().delete_device(d, true), database::vacuum_failed);
    busy.finalize(false);
    ASSERT_EQ(db().devices().size(), 1u);
    EXPECT_EQ(db().devices()[0].name(), L"second");
    EXPECT_EQ(sql("SELECT name FROM device;"), "second");
}

}  // namespace
