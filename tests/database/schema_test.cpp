/*
 * Checks what a newly created archive file holds and how values are stored in it. Two tests look
 * only at the schema list and the SQL normalizer; the others have the shared database object
 * create a file. They mostly write through its session and read back with cli, which takes the
 * file's path and not the session, so the text compared comes from the file itself. That text has
 * columns parted by a bar and rows by a line feed, with none after the last row.
 */
#include <gtest/gtest.h>

#include "database/binding.h"
#include "database/database.h"
#include "database/schema.h"
#include "db_fixture.h"

using namespace sqlitepp;
using db_test::cli;
using db_test::temp_folder;

namespace {

// The database object is shared between tests, so each test creates its own file in SetUp and
// closes it in TearDown, which runs before dir is destroyed.
class NewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "new.tdb";
        database::instance().create(file, nullptr);
    }
    void TearDown() override { database::instance().close(); }
    session& s() { return database::instance().session(); }

    temp_folder dir;
    std::filesystem::path file;
};

TEST(SchemaTable, ThirteenTablesInNameOrder) {
    std::string names;
    for (const auto& [name, sql] : schema_table()) {
        names += name + " ";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(sql.rfind("CREATE TABLE " + name + "(", 0), 0u) << sql;
    }
    EXPECT_EQ(names,
              "channel color_scheme device device_conn event meta stat_channel stat_data system_events trend "
              "trend_data trend_group trend_in_group ");
}

TEST(SchemaTable, NormalizeIgnoresSpacingQuotesAndCaseOnly) {
    struct row {
        const char* a;
        const char* b;
        bool equal;
    };
    // The first row shows that double quotes do not count; the second differs from it in using
    // single quotes and backticks, and must not compare equal.
    const row rows[] = {
        {"CREATE TABLE meta(name TEXT, value TEXT)", "create table \"meta\" (\n\tname text,value  text)", true},
        {"CREATE TABLE meta(name TEXT, value TEXT)", "CREATE TABLE 'meta'(`name` TEXT, value TEXT)", false},
        {"CREATE TABLE meta(name TEXT, value TEXT)", "CREATE TABLE meta(name TEXT, value BLOB)", false},
        {"INTEGER(8)", "integer ( 8 )", true},
    };
    for (const auto& r : rows) EXPECT_EQ(normalize_sql(r.a) == normalize_sql(r.b), r.equal) << r.b;
    // The literal is split because a hex escape takes every hex digit after it, and would swallow
    // the B. Vertical tab and carriage return count as spacing, while the two bytes of a Cyrillic
    // capital stay as they are: only ASCII letters change case.
    EXPECT_EQ(normalize_sql("A\x0B" "B\rC\xD0\x90"), "abc\xD0\x90");
}

TEST_F(NewFileTest, HoldsExactlyTheSchemaAndMetaRows) {
    std::string expected;
    for (const auto& [name, sql] : schema_table()) expected += name + "|" + sql + "\n";
    expected.pop_back();
    EXPECT_EQ(cli(file, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                        "ORDER BY name;"),
              expected);
    EXPECT_EQ(cli(file, "SELECT name, value FROM meta ORDER BY rowid;"), "name|TAMRI DATABASE\nversion|2.5");
    // Indexes SQLite makes itself for UNIQUE and PRIMARY KEY have a NULL sql and are not counted.
    EXPECT_EQ(cli(file, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('index', 'view', 'trigger') "
                        "AND sql IS NOT NULL;"),
              "0");
}

TEST_F(NewFileTest, ConnectionSettings) {
    // These three settings are kept in the file, so any connection sees them. The two below belong
    // to a connection and must be asked of the session.
    EXPECT_EQ(cli(file, "PRAGMA page_size; PRAGMA journal_mode; PRAGMA auto_vacuum;"), "16384\nwal\n1");
    int fk = 0, sync = -1;
    s() << "PRAGMA foreign_keys", into(fk);
    s() << "PRAGMA synchronous", into(sync);
    EXPECT_EQ(fk, 1);
    EXPECT_EQ(sync, 1);  // NORMAL
}

TEST_F(NewFileTest, DeletingADeviceCascadesEverywhere) {
    const char* fill =
        "INSERT INTO device(id, name) VALUES(%1%, 'd');"
        "INSERT INTO device_conn(device_id) VALUES(%1%);"
        "INSERT INTO channel(device_id, num) VALUES(%1%, 1);"
        "INSERT INTO event(device_id, num) VALUES(%1%, 1);"
        "INSERT INTO system_events(device_id, num) VALUES(%1%, 1);"
        "INSERT INTO trend_group(device_id, num) VALUES(%1%, 0);"
        "INSERT INTO trend(id, device_id, num) VALUES(%1%0, %1%, 1);"
        "INSERT INTO trend_in_group(device_id, group_num, trend_num) VALUES(%1%, 0, 1);"
        "INSERT INTO trend_data(trend_id, time) VALUES(%1%0, 1);"
        "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(%1%0, %1%, 1, 1);"
        "INSERT INTO stat_data(stat_channel_id, time, period) VALUES(%1%0, 1, 0);"
        "INSERT INTO color_scheme(device_id, colors) VALUES(%1%, '{}');";
    // Foreign keys are switched on per connection, so the session's setting does not reach this
    // one.
    std::string sql = "PRAGMA foreign_keys = ON;";
    for (const char* id : {"1", "2"}) {
        std::string one = fill;
        // For device 2, "%1%0" becomes "20", the id of its trend and statistics channel. The loop
        // ends because an id never contains the placeholder.
        for (std::size_t p; (p = one.find("%1%")) != std::string::npos;) one.replace(p, 3, id);
        sql += one;
    }
    cli(file, sql);
    s() << "DELETE FROM device WHERE id = 1";
    // Per table: rows of device 1 (or its trend 10 / statistics channel 10), rows of device 2.
    std::string query, expected;
    for (const auto& [name, create] : schema_table()) {
        if (name == "meta") continue;
        // The two data tables hang on a trend or a statistics channel, not directly on a device,
        // so their rows go only if the cascade runs through two levels.
        const std::string key = name == "trend_data" ? "trend_id" : name == "stat_data" ? "stat_channel_id"
                                : name == "device"   ? "id"
                                                     : "device_id";
        const std::string other = name == "trend_data" || name == "stat_data" ? "20" : "2";
        // IN (1, 10) fits both kinds of key. For trend_data it counts trend 10, now gone, and then
        // trend 20, giving "trend_data|0|1".
        query += "SELECT '" + name + "', (SELECT COUNT(*) FROM " + name + " WHERE " + key + " IN (1, 10)), " +
                 "(SELECT COUNT(*) FROM " + name + " WHERE " + key + " = " + other + ");";
        expected += name + "|0|1\n";
    }
    expected.pop_back();
    EXPECT_EQ(cli(file, query), expected);
}

TEST_F(NewFileTest, UniqueConstraints) {
    s() << "INSERT INTO device(name) VALUES('d')";
    const char* rows[] = {
        "INSERT INTO trend(device_id, num) VALUES(1, 5)",
        "INSERT INTO stat_channel(device_id, channel_num, type) VALUES(1, 3, 1)",
        "INSERT INTO color_scheme(device_id, colors) VALUES(1, '{}')",
    };
    for (const char* sql : rows) {
        s() << sql;
        try {
            s() << sql;
            ADD_FAILURE() << sql;
        } catch (const sqlitepp::exception& e) {
            // 19 is SQLITE_CONSTRAINT; the message then tells a UNIQUE failure from other
            // constraints.
            EXPECT_EQ(e.code(), 19) << sql;
            EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(cli(file, "SELECT COUNT(*) FROM trend; SELECT COUNT(*) FROM stat_channel;"), "1\n1");
}

TEST_F(NewFileTest, StoredForms) {
    const std::wstring empty_name;
    s() << "INSERT INTO device(name, mod, hoz_time) VALUES(:name, :mod, :t)", use(empty_name),
        use_value(std::vector<unsigned char>{}), use_value(timestamp(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(cli(file, "SELECT typeof(name), typeof(mod), typeof(hoz_time) FROM device;"), "null|null|integer");
    std::wstring name = L"x";
    // The variable starts as "x" to show that reading a NULL empties it and does not leave the old
    // text.
    s() << "SELECT name FROM device", into(name);
    EXPECT_EQ(name, L"");

    // A page whose 128 slots hold 5.0: every slot good, one value stored.
    std::bitset<128> good, changed(1);
    // 128 set bits fill 16 bytes of FF. The changed mask has only bit 0, and its zero bytes after
    // the first are not stored, leaving 01. Of the values only the counted one is written: 5.0f is
    // 0x40A00000, low byte first 0000A040.
    good.set();
    array<float, 128> values;
    values.count = 1, values.values[0] = 5.0f;
    // The page below refers to trend 1, the id this first row of an empty table gets; the session
    // enforces foreign keys, so it must exist first.
    s() << "INSERT INTO trend(device_id, num) VALUES(1, 1)";
    s() << "INSERT INTO trend_data(trend_id, time, gm, cm, data) VALUES(1, :t, :gm, :cm, :data)", use_value(timestamp(1)),
        use(good), use(changed), use(values);
    EXPECT_EQ(cli(file, "SELECT hex(gm), hex(cm), hex(data) FROM trend_data;"),
              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|01|0000A040");
    // Only slot 0 good.
    const std::bitset<128> slot0(1);
    // The good mask shrinks from 16 bytes to one, so the stored length follows the highest set
    // bit.
    s() << "UPDATE trend_data SET gm = :gm, cm = :cm", use(slot0), use(slot0);
    EXPECT_EQ(cli(file, "SELECT hex(gm), hex(cm) FROM trend_data;"), "01|01");
}

}  // namespace
