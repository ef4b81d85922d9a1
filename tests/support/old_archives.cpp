/*
 * Builds archive files in old layouts by running one SQL script through the sqlite3 command-line
 * tool, and reads an upgraded file back as text to compare. From index 2 on, the script's tables
 * come from old_schema, which cuts later additions out of the current schema; index 1 has a fixed
 * layout of its own. The SQL goes through run_tool, and query turns a failed run into an
 * exception. upgraded_state and expected_state use the same line format, so a test can compare
 * them as plain strings.
 */
#include "support/old_archives.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "database/schema.h"

namespace old_archives {

// Cuts the first occurrence of part and throws when there is none. A reworded current schema thus
// stops the fixture, instead of leaving a column in a layout that should lack it.
std::string without(std::string text, const std::string& part) {
    const auto p = text.find(part);
    if (p == std::string::npos) throw std::logic_error("fixture text lacks " + part);
    return text.erase(p, part.size());
}

// Has no foreign key on stat_channel_id, so in this layout only the trigger clears the cached rows
// of a deleted channel.
const char* const cache_2_1 =
    "CREATE TABLE stat_data_cache(stat_channel_id INTEGER NOT NULL, time INTEGER(8), period INTEGER(1), val REAL, "
    "min REAL, max REAL, rel REAL, PRIMARY KEY(stat_channel_id, time, period))";

namespace {

const char* const cache_2_2 =
    "CREATE TABLE stat_data_cache(stat_channel_id INTEGER NOT NULL REFERENCES stat_channel(id) ON DELETE CASCADE, "
    "time INTEGER(8), period INTEGER(1), val REAL, min REAL, max REAL, rel REAL, "
    "PRIMARY KEY(stat_channel_id, time, period))";
// Goes with both cache layouts. It names stat_channel, which must exist when the trigger is
// created, so old_schema appends it after the tables.
const char* const cache_trigger =
    "CREATE TRIGGER stat_data_cache_delete AFTER DELETE ON stat_channel BEGIN "
    "DELETE FROM stat_data_cache WHERE stat_channel_id = old.id; END";

// The old layout's tables ("1.0").
const char* const layout_1_0 =
    "CREATE TABLE meta(name TEXT, value TEXT);"
    "CREATE TABLE devices(id INTEGER PRIMARY KEY, name TEXT, mod BLOB, shift_len INTEGER, shift_off INTEGER, "
    "conn INTEGER, address INTEGER, port TEXT, path TEXT, serial INTEGER);"
    "CREATE TABLE channels(device_id INTEGER, num INTEGER, active INTEGER, type INTEGER, subtype INTEGER, "
    "name TEXT, descr TEXT, eu TEXT, low REAL, high REAL, ll REAL, l REAL, h REAL, hh REAL, stat INTEGER);"
    "CREATE TABLE events(device_id INTEGER, num INTEGER, time INTEGER, str TEXT);"
    "CREATE TABLE tgroups(device_id INTEGER, num INTEGER, name TEXT, descr TEXT, tnums BLOB);"
    "CREATE TABLE trends(id INTEGER PRIMARY KEY, device_id INTEGER, num INTEGER, active INTEGER, "
    "discrete INTEGER, param INTEGER, name TEXT, descr TEXT, eu TEXT, low REAL, high REAL, s_type INTEGER, "
    "s_int INTEGER, start INTEGER, finish INTEGER, period INTEGER, length INTEGER);"
    "CREATE TABLE tdata(trend_id INTEGER, time INTEGER, gm BLOB, cm BLOB, data BLOB);"
    "CREATE TABLE stat(device_id INTEGER, channel INTEGER, time INTEGER, period INTEGER, value REAL, "
    "minimum REAL, maximum REAL, reliability REAL);";

}  // namespace

// Each test removes what files up to that index lacked, so the cuts add up: index 6 loses
// system_events and event.code, index 5 also color_scheme, index 4 also device.hoz_time, and index
// 2 also device_conn.serial_timeout.
std::string old_schema(int index) {
    std::string sql;
    // The entry is taken by value, so cutting create leaves the schema table itself unchanged.
    for (auto [name, create] : schema_table()) {
        if (name == "system_events" && index <= 6) continue;
        if (name == "color_scheme" && index <= 5) continue;
        if (name == "event" && index <= 6) create = without(create, " code INTEGER,");
        if (name == "device" && index <= 4) create = without(create, ", hoz_time INTEGER(8)");
        if (name == "device_conn" && index <= 2) create = without(create, ", serial_timeout INTEGER DEFAULT 500");
        sql += create + ";\n";
    }
    // The cache table is added here for indexes up to 4: index 4 gets the one with the cascading
    // reference, lower ones the one without.
    if (index <= 4) sql += std::string(index == 4 ? cache_2_2 : cache_2_1) + ";\n" + cache_trigger + ";\n";
    return sql;
}

// A prefix for one INSERT ... SELECT ... FROM k, where i runs from 1 to rows; it must be repeated
// for each statement, as a WITH table lasts for one only. rows must be at least 1: the seed row
// comes out even for 0.
std::string numbers(long rows) {
    return "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(rows) +
           ") ";
}

// Three blobs in the order gm, cm, data of the 1.0 tdata table; they follow the time column in
// both layouts' inserts.
const char* const page_columns =
    "x'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF', x'01', x'0000A040'";

namespace {

// The whole script of an archive of version index `index` (1..6) with one
// device "K1" (identification bytes `mod_hex`, hex) and `rows` rows in each
// of its large tables, `cached` in its statistics cache (where it has one).
std::string script(int index, long rows, const std::string& mod_hex, long cached) {
    // Row i gets the time first_time + i * minute, while cached rows get first_time - i * minute.
    // The two sets therefore never share a time.
    const std::string t = std::to_string(first_time), m = std::to_string(minute);
    const std::string version = schema_versions[index];
    // This layout has no cache table, so cached is not used, and the file is not switched to WAL.
    if (index == 1) {
        return "BEGIN;" + std::string(layout_1_0) +
               "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '1.0');"
               "INSERT INTO devices VALUES(1, 'K1', x'" + mod_hex + "', 864000000000, 36000000000, 3, 5, 'COM2', "
               "'C:\\A\\', 7);"
               "INSERT INTO channels VALUES(1, 1, 1, 2, 3, 'T1', 'Temp', 'C', 0, 100, 1, 2, 3, 4, 1),"
               "(1, 2, 0, 1, 0, 'P1', NULL, NULL, 0, 10, 0, 0, 0, 0, 0);"
               "INSERT INTO tgroups VALUES(1, 0, 'G', 'Group', x'01000000');"
               "INSERT INTO trends VALUES(1, 1, 1, 1, 0, 0, 'tr1', 'd1', 'C', 0, 100, 0, 1, " + t + ", " + t +
               ", 4687500, 0);" +
               numbers(rows) + "INSERT INTO events SELECT 1, i, " + t + " + i * " + m +
               ", 'Событие ' || i || ': датчик давления вне диапазона' FROM k;" +
               numbers(rows) + "INSERT INTO tdata SELECT 1, " + t + " + i * " + m + ", " + page_columns + " FROM k;" +
               numbers(rows) + "INSERT INTO stat SELECT 1, 1, " + t + " + i * " + m +
               ", 0, i % 100, 0, 100, 1 FROM k; COMMIT;";
    }
    // The inserts into device, device_conn and event name their columns, so the same text fits
    // whether or not old_schema cut hoz_time, serial_timeout or code. The rows go in as a single
    // transaction, and journal_mode follows COMMIT because SQLite cannot switch to WAL inside one.
    std::string sql = "BEGIN;" + old_schema(index) +
                      "INSERT INTO meta VALUES('name', 'TAMRI DATABASE'), ('version', '" + version + "');"
                      "INSERT INTO device(id, name, mod, shift_len, shift_off) VALUES(1, 'K1', x'" + mod_hex +
                      "', 864000000000, 36000000000);"
                      "INSERT INTO device_conn(device_id, type, address, serial_port) VALUES(1, 1, 5, 'COM2');"
                      "INSERT INTO trend(id, device_id, num, active, name, period, start, finish) "
                      "VALUES(1, 1, 1, 1, 'tr1', 4687500, " + t + ", " + t + ");"
                      "INSERT INTO stat_channel(id, device_id, channel_num, type) VALUES(1, 1, 1, 1);" +
                      numbers(rows) + "INSERT INTO event(device_id, num, time, str) SELECT 1, i, " + t + " + i * " +
                      m + ", 'Событие ' || i || ': датчик давления вне диапазона' FROM k;" +
                      numbers(rows) + "INSERT INTO trend_data SELECT 1, " + t + " + i * " + m + ", " + page_columns +
                      " FROM k;" +
                      numbers(rows) + "INSERT INTO stat_data SELECT 1, " + t + " + i * " + m +
                      ", 0, i % 100, 0, 100, 1 FROM k;";
    // Cached values at other times than the stored ones: all of them move.
    if (index <= 4)
        sql += numbers(cached) + "INSERT INTO stat_data_cache SELECT 1, " + t + " - i * " + m +
               ", 0, i % 50, 0, 50, 0.5 FROM k;";
    // Files of these versions were kept in WAL mode.
    return sql + "COMMIT; PRAGMA journal_mode = WAL;";
}

// What the upgraded file holds: events, trend pages, statistics values.
std::string expected_counts(int index, long rows) {
    // Holds for files made by build, where the cache has as many rows as stat_data: 1000 rows give
    // "1000|1000|2000" at index 3 and "1000|1000|1000" at index 5. The bar is the sqlite3 tool's
    // default column separator.
    return std::to_string(rows) + "|" + std::to_string(rows) + "|" +
           std::to_string(index >= 2 && index <= 4 ? 2 * rows : rows);
}

// These table names do not exist in the 1.0 layout, so an index 1 file can answer only after its
// upgrade.
const char* const counts_query =
    "SELECT (SELECT COUNT(*) FROM event), (SELECT COUNT(*) FROM trend_data), (SELECT COUNT(*) FROM stat_data)";

}  // namespace

tool_result run_tool(const fs::path& file, const std::string& sql) {
    // The SQL is passed in a file beside the database ("a.db" gives "a.db.cli.sql") because it is
    // full of single quotes, which would end the shell's quoting.
    const fs::path script = fs::path(file).concat(".cli.sql");
    {
        // The inner block closes the stream, so the whole script is on disk before the shell opens
        // it.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << sql;
    }
    // -bail stops at the first error with a non-zero status, and 2>&1 puts the error text into
    // r.out, where query picks it up. The paths stand between single quotes and must contain none.
    const std::string command = "sqlite3 -batch -bail '" + file.string() + "' < '" + script.string() + "' 2>&1";
    tool_result r;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) r.out.append(buffer, n);
        // This is a wait status, not the exit code: exit code 1 arrives as 256 on Linux, so
        // compare it with 0 only. pclose also waits for the tool to end, after which the script
        // can go.
        r.status = ::pclose(f);
    }
    std::error_code ec;
    fs::remove(script, ec);
    // Drops just the last line end, which is why expected_state ends without one.
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

std::string query(const fs::path& file, const std::string& sql) {
    tool_result r = run_tool(file, sql);
    if (r.status != 0) throw std::runtime_error(file.string() + ": " + r.out);
    return r.out;
}

void exec(const fs::path& file, const std::string& sql) { query(file, sql); }

void build(const fs::path& file, int index, long rows, const std::string& mod_hex) {
    // expected_counts relies on the cache being as long as the other tables.
    build_cached(file, index, rows, rows, mod_hex);
}

void build_cached(const fs::path& file, int index, long rows, long cached, const std::string& mod_hex) {
    exec(file, "PRAGMA synchronous = OFF; PRAGMA cache_size = -65536;" + script(index, rows, mod_hex, cached));
}

std::string upgraded_state(const fs::path& file) {
    // foreign_key_check prints nothing when all references hold, so a sound file ends with the
    // "ok" of integrity_check and a broken reference adds lines that spoil the comparison.
    return query(file, "SELECT value FROM meta WHERE name = 'version';" + std::string(counts_query) +
                           ";PRAGMA integrity_check;PRAGMA foreign_key_check;");
}

// For index 3 and 10 rows this is "2.5", "10|10|20" and "ok" on three lines.
std::string expected_state(int index, long rows) { return "2.5\n" + expected_counts(index, rows) + "\nok"; }

std::vector<upgrade_case> upgrade_cases(long small, long large) {
    std::vector<upgrade_case> cases;
    for (int index = 1; index <= 6; ++index)
        for (long rows : {small, large}) cases.push_back({index, rows});
    return cases;
}

}  // namespace old_archives
