/*
 * Checks that opening an archive of an older version upgrades it to the current tables and keeps
 * its rows. Old files are written directly with the command-line helper, opened and closed through
 * db(), and then inspected with the helper again, so the checks do not depend on the code under
 * test. A newly created archive serves as the model for the columns. Other tests make the upgrade
 * fail and expect the file unchanged, and the last one starts from a layout with entirely
 * different tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/hooks.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/schema.h"
#include "db_fixture.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

using namespace sqlitepp;
using db_test::cli;
using db_test::temp_folder;
using old_archives::cache_2_1;
using old_archives::old_schema;
using old_archives::without;
namespace fs = std::filesystem;

namespace {

// Moscow keeps one offset all year: +3 h.
constexpr std::int64_t moscow_offset = 3LL * 3600 * 10'000'000;
// Counted in 100 ns ticks, so hour / 3600 is one second, the slack allowed when upgrade times are
// compared.
constexpr std::int64_t hour = 3600LL * 10'000'000;

// Joins all progress calls into one string, so a single comparison checks their order, number and
// arguments.
class recorder : public process_hook {
public:
    void start() override { log += "start;"; }
    void stage(const std::string& text) override { log += "stage:" + text + ";"; }
    void set_total(unsigned n) override { log += "total:" + std::to_string(n) + ";"; }
    void advance(unsigned n) override { log += "+" + std::to_string(n) + ";"; }
    std::string log;
};

std::string old_rows(int index) {
    std::string sql =
        "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '" + std::string(schema_versions[index]) +
        "');"
        "INSERT INTO device(id, name, shift_len, shift_off) VALUES(1, 'Boiler', 864000000000, 36000000000);"
        "INSERT INTO device_conn(device_id, type, address, serial_port) VALUES(1, 1, 5, 'COM2');"
        "INSERT INTO event(device_id, num, time, str) VALUES(1, 1, 100, 'a'), (1, 2, 200, 'b');"
        "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(1, 1, 1, 1);"
        "INSERT INTO stat_data VALUES(1, 100, 0, 1.0, 0.0, 2.0, 1.0);";
    // The cached row at time 100 collides with a stored one and carries 99.0, which makes it
    // visible if the wrong one wins. The row at 200 exists only in the cache and has to be carried
    // over.
    if (index <= 4)
        sql += "INSERT INTO stat_data_cache VALUES(1, 100, 0, 99.0, 0.0, 99.0, 1.0), (1, 200, 0, 2.0, 1.0, 3.0, 0.5);";
    if (index <= 3) sql += "INSERT INTO stat_data_cache VALUES(7, 300, 0, 3.0, 3.0, 3.0, 1.0);";  // no such channel
    return sql;
}

// The extra SQL runs last, when the old tables and rows are already there, so a test can damage a
// file that is otherwise good.
fs::path make_old_file(const temp_folder& dir, int index, const std::string& extra = "") {
    const fs::path p = dir / ("v" + std::string(schema_versions[index]) + ".tdb");
    cli(p, "PRAGMA journal_mode = WAL;" + old_schema(index) + old_rows(index) + extra);
    return p;
}

// Lists name, type, NOT NULL, default and key position of each column in the current set of
// tables. A table the file lacks gives no lines, so it shows as a difference from a fresh file.
// The quotes around notnull are needed because it is an SQL keyword.
std::string columns_of(const fs::path& p) {
    std::string sql;
    for (const auto& [name, create] : schema_table())
        sql += "SELECT '" + name + "', name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + name +
               "');";
    return cli(p, sql);
}

std::int64_t ticks_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // 11644473600 is the number of seconds from 1601 to 1970. Adding the Moscow offset turns UTC
    // into local time, the form in which the upgrade stores it.
    return (std::int64_t(ts.tv_sec) + 11644473600LL) * 10'000'000 + ts.tv_nsec / 100 + moscow_offset;
}

class UpgradeTest : public ::testing::Test {
protected:
    // The upgrade works with local time, so the zone is fixed before a file is opened; otherwise
    // the expected times would depend on the machine.
    void SetUp() override {
        ::setenv("TZ", "Europe/Moscow", 1);
        ::tzset();
    }
    // This runs before the fixture's members are destroyed, so the archive is closed by the time
    // its temporary folder goes.
    void TearDown() override { db().close(); }

    temp_folder dir;
};

class EveryOldVersion : public UpgradeTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryOldVersion, ReachesTheCurrentTablesKeepingRows) {
    const int index = GetParam();
    const fs::path p = make_old_file(dir, index);
    const fs::path fresh = dir / "fresh.tdb";
    db().create(fresh, nullptr);
    db().close();

    recorder hook;
    // The two readings enclose the moment of the upgrade, which the test cannot know exactly.
    const std::int64_t before = ticks_now();
    db().open(p, &hook);
    const std::int64_t after = ticks_now();
    db().close();

    // There is one step more than there are versions left: from index 6 to the current index 7 the
    // total is 2, and from index 2 it is 6. Each step advances by one.
    std::string expected_log = "start;stage:DB migration;total:" + std::to_string(7 - index + 1) + ";";
    for (int i = index; i <= 7; ++i) expected_log += "+1;";
    EXPECT_EQ(hook.log, expected_log);

    EXPECT_EQ(columns_of(p), columns_of(fresh));
    EXPECT_EQ(cli(p, "SELECT value FROM meta WHERE name = 'version';"), "2.5");
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'stat_data_cache%' OR type = 'trigger';"),
              "0");
    EXPECT_EQ(cli(p, "SELECT num, time, str, typeof(code) FROM event ORDER BY num;"), "1|100|a|null\n2|200|b|null");
    EXPECT_EQ(cli(p, "SELECT device_id, type, address, serial_port, serial_timeout FROM device_conn;"),
              "1|1|5|COM2|500");
    // Values already stored win over cached ones; cached ones of missing channels are dropped.
    EXPECT_EQ(cli(p, "SELECT stat_channel_id, time, val, rel FROM stat_data ORDER BY time;"),
              index <= 4 ? "1|100|1.0|1.0\n1|200|2.0|0.5" : "1|100|1.0|1.0");
    if (index <= 4) {
        // hoz_time becomes the local time of the upgrade plus the device's shift_off, here
        // 36000000000 ticks or one hour, so it must fall between both readings moved by that hour,
        // give or take a second.
        const std::int64_t hoz = std::stoll(cli(p, "SELECT hoz_time FROM device;"));
        EXPECT_GE(hoz, before + 36000000000LL - hour / 3600);
        EXPECT_LE(hoz, after + 36000000000LL + hour / 3600);
    }
}

// The upper end is excluded: indexes 2 to 6 run here, and 7, the current version, has its own test
// below.
INSTANTIATE_TEST_SUITE_P(Versions, EveryOldVersion, ::testing::Range(2, 7),
                         [](const auto& info) { return "from_" + std::to_string(info.param); });

TEST_F(UpgradeTest, CurrentFileIsNotUpgraded) {
    db().create(dir / "c.tdb", nullptr);
    db().close();
    recorder hook;
    db().open(dir / "c.tdb", &hook);
    EXPECT_EQ(hook.log, "");
}

TEST_F(UpgradeTest, FailingStepLeavesTheOldVersion) {
    // A cache table of the wrong width: the rebuild's copy fails.
    const fs::path p = dir / "bad.tdb";
    std::string schema = old_schema(3);
    // Removing the rel column leaves the file's version number valid while its table no longer
    // matches it, so the failure comes during the upgrade steps and not when the file is
    // recognised.
    schema.replace(schema.find(cache_2_1), std::string(cache_2_1).size(), without(cache_2_1, ", rel REAL"));
    cli(p, schema +
               "INSERT INTO meta VALUES('version', '2.1');"
               "INSERT INTO device(id, name) VALUES(1, 'd');");
    const fs::path previous = dir / "previous.tdb";
    db().create(previous, nullptr);

    recorder hook;
    EXPECT_THROW(db().open(p, &hook), sqlitepp::exception);
    // The database that was open before the failed call is still the open one.
    EXPECT_EQ(db().file_name(), previous);
    EXPECT_EQ(cli(p, "SELECT value FROM meta WHERE name = 'version';"), "2.1");
    // The hoz_time column and the rebuild's buffer table must both be gone, which shows that the
    // whole upgrade was rolled back and not just the failing statement.
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM pragma_table_info('device') WHERE name = 'hoz_time';"), "0");
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'stat_data_cache_buf';"), "0");
    EXPECT_EQ(cli(p, "PRAGMA integrity_check;"), "ok");
    // A second attempt meets the same old file and fails again, rather than accepting a
    // half-upgraded one.
    EXPECT_THROW(db().open(p, &hook), sqlitepp::exception);
}

// The table comparison belongs to the upgrade's transaction: a file that fails it
// stays at its old version.
TEST_F(UpgradeTest, FailingSchemaCheckLeavesTheOldVersion) {
    // The steps succeed for this file; only the added system_events table, with a single column x,
    // fails the comparison at the end.
    const fs::path p = make_old_file(dir, 6, "CREATE TABLE system_events(x);");
    EXPECT_THROW(db().open(p, nullptr), database::invalid_schema);
    EXPECT_EQ(cli(p, "SELECT value FROM meta WHERE name = 'version';"), "2.4");
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM pragma_table_info('event') WHERE name = 'code';"), "0");
}

TEST_F(UpgradeTest, RebuildTableKeepsRows) {
    db().create(dir / "r.tdb", nullptr);
    session& s = db().session();
    s << "CREATE TABLE x(a INTEGER, b TEXT)";
    s << "INSERT INTO x VALUES(1, 'one'), (2, 'two')";
    // The last argument filters the rows to copy, so only row 2 survives. The query on names
    // beginning with x finds one table, so no helper table under such a name is left behind.
    rebuild_table(s, "x", "(a INTEGER PRIMARY KEY, b TEXT NOT NULL)", "a > 1");
    db().close();
    EXPECT_EQ(cli(dir / "r.tdb", "SELECT sql FROM sqlite_master WHERE name LIKE 'x%'; SELECT * FROM x;"),
              "CREATE TABLE x(a INTEGER PRIMARY KEY, b TEXT NOT NULL)\n2|two");
}

// The old layout: different tables altogether, times in UTC.
TEST_F(UpgradeTest, OldLayoutIsMigrated) {
    // A nonzero time is needed to see the shift to local time, since 0 stands for no time and is
    // left alone. The rows of device 9 and of trend 99 have no parent and must disappear.
    const std::int64_t t = 133'000'000'000'000'000LL;
    const std::string T = std::to_string(t);
    const fs::path p = dir / "old.tdb";
    cli(p,
        "CREATE TABLE meta(name TEXT, value TEXT);"
        "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '1.0');"
        "CREATE TABLE devices(id INTEGER PRIMARY KEY, name TEXT, mod BLOB, shift_len INTEGER, shift_off INTEGER, "
        "conn INTEGER, address INTEGER, port TEXT, path TEXT, serial INTEGER);"
        "INSERT INTO devices VALUES(1, 'Котёл', x'86', 864000000000, 36000000000, 3, 5, 'COM2', 'C:\\A\\', 7),"
        "(2, 'B', x'52', 0, 0, 1, 1, 'COM1', NULL, 12345);"
        "CREATE TABLE channels(device_id INTEGER, num INTEGER, active INTEGER, type INTEGER, subtype INTEGER, "
        "name TEXT, descr TEXT, eu TEXT, low REAL, high REAL, ll REAL, l REAL, h REAL, hh REAL, stat INTEGER);"
        "INSERT INTO channels VALUES(1, 1, 1, 2, 3, 'T1', 'Temp', 'C', 0, 100, 1, 2, 3, 4, 1),"
        "(1, 2, 0, 1, 0, 'P1', NULL, NULL, 0, 10, 0, 0, 0, 0, 0), (9, 1, 1, 1, 1, 'lost', '', '', 0, 0, 0, 0, 0, 0, 1);"
        "CREATE TABLE events(device_id INTEGER, num INTEGER, time INTEGER, str TEXT);"
        "INSERT INTO events VALUES(1, 1, 0, 'zero'), (1, 2, " + T + ", 'e2'), (9, 1, " + T + ", 'lost');"
        "CREATE TABLE tgroups(device_id INTEGER, num INTEGER, name TEXT, descr TEXT, tnums BLOB);"
        "INSERT INTO tgroups VALUES(1, 0, 'G', 'Group', x'01000000020000000500000001'), (1, 1, 'H', '', x'0100');"
        "CREATE TABLE trends(id INTEGER PRIMARY KEY, device_id INTEGER, num INTEGER, active INTEGER, "
        "discrete INTEGER, param INTEGER, name TEXT, descr TEXT, eu TEXT, low REAL, high REAL, s_type INTEGER, "
        "s_int INTEGER, start INTEGER, finish INTEGER, period INTEGER, length INTEGER);"
        "INSERT INTO trends VALUES(10, 1, 1, 1, 0, 0, 'tr1', 'd1', 'C', 0, 100, 0, 1, " + T + ", " + T +
            ", 10000000, 0), (11, 1, 2, 1, 1, 0, 'tr2', 'd2', '', 0, 1, 0, 1, 0, 0, 10000000, 0);"
        "CREATE TABLE tdata(trend_id INTEGER, time INTEGER, gm BLOB, cm BLOB, data BLOB);"
        "INSERT INTO tdata VALUES(10, " + T + ", x'01', x'01', x'0000A040'), (99, " + T + ", x'01', x'01', x'00');"
        "CREATE TABLE stat(device_id INTEGER, channel INTEGER, time INTEGER, period INTEGER, value REAL, "
        "minimum REAL, maximum REAL, reliability REAL);"
        "INSERT INTO stat VALUES(1, 1, " + T + ", 0, 5.0, 1.0, 9.0, 1.0), (1, 2, " + T + ", 0, 6.0, 6.0, 6.0, 1.0);");

    recorder hook;
    db().open(p, &hook);
    db().close();

    // The migration runs in two passes: seven steps turn the old layout into version 2.1, and five
    // more lead from there to the current one, each pass with its own start and total.
    EXPECT_EQ(hook.log,
              "start;stage:DB migration;total:7;+1;+1;+1;+1;+1;+1;+1;"
              "start;stage:DB migration;total:5;+1;+1;+1;+1;+1;");
    const fs::path fresh = dir / "fresh.tdb";
    db().create(fresh, nullptr);
    db().close();
    EXPECT_EQ(columns_of(p), columns_of(fresh));
    EXPECT_EQ(cli(p, "SELECT value FROM meta WHERE name = 'version';"), "2.5");
    EXPECT_EQ(cli(p, "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                     "('devices', 'channels', 'events', 'tgroups', 'trends', 'tdata', 'stat');"),
              "0");

    const std::string shifted = std::to_string(t + moscow_offset);
    // The shift offset moves by three hours along with the times, but device 2, which has no shift
    // length, keeps 0.
    EXPECT_EQ(cli(p, "SELECT id, name, hex(mod), shift_len, shift_off, hoz_time IS NOT NULL FROM device;"),
              "1|Котёл|86|864000000000|" + std::to_string(36000000000LL + moscow_offset) +
                  "|1\n2|B|52|0|0|1");
    // The file name is the old path followed by eepr and the last four digits of the serial
    // number: 7 gives eepr0007.dat and 12345 gives eepr2345.dat. A NULL path leaves the bare name.
    EXPECT_EQ(cli(p, "SELECT device_id, type, address, serial_port, dat_file, serial_timeout FROM device_conn "
                     "ORDER BY device_id;"),
              "1|3|5|COM2|C:\\A\\eepr0007.dat|500\n2|1|1|COM1|eepr2345.dat|500");
    EXPECT_EQ(cli(p, "SELECT device_id, num, name, hh FROM channel ORDER BY num;"), "1|1|T1|4.0\n1|2|P1|0.0");
    EXPECT_EQ(cli(p, "SELECT num, time, str, typeof(code) FROM event ORDER BY num;"),
              "1|0|zero|null\n2|" + shifted + "|e2|null");
    EXPECT_EQ(cli(p, "SELECT num, name, descr FROM trend_group ORDER BY num;"), "0|G|Group\n1|H|");
    // Group 0 lists the 4-byte little-endian numbers 1, 2 and 5 and then a stray byte. No trend 5
    // exists and the stray byte is no full number, so two links remain. The two bytes of group 1
    // give none.
    EXPECT_EQ(cli(p, "SELECT group_num, trend_num FROM trend_in_group ORDER BY trend_num;"), "0|1\n0|2");
    EXPECT_EQ(cli(p, "SELECT id, num, start, finish FROM trend ORDER BY id;"),
              "10|1|" + shifted + "|" + shifted + "\n11|2|0|0");
    EXPECT_EQ(cli(p, "SELECT trend_id, time, hex(data) FROM trend_data;"), "10|" + shifted + "|0000A040");
    // Only channel 1 had its stat flag set, so channel 2 gets no statistics channel and its row in
    // the old stat table is dropped.
    EXPECT_EQ(cli(p, "SELECT device_id, channel_num, type FROM stat_channel;"), "1|1|1");
    EXPECT_EQ(cli(p, "SELECT time, val, min, max, rel FROM stat_data;"), shifted + "|5.0|1.0|9.0|1.0");
    // The foreign key check prints a line per violation, so a lone "ok" means that both checks
    // passed.
    EXPECT_EQ(cli(p, "PRAGMA integrity_check; PRAGMA foreign_key_check;"), "ok");
}

}  // namespace
