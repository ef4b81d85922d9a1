#include "database/schema.h"

#include <sqlite3.h>

#include <cstdio>
#include <system_error>

#include "common/text.h"
#include "database/binding.h"
#include "database/database.h"
#include "database/write_check.h"

using namespace sqlitepp;

const schema_map& schema_table() {
    static const schema_map table = {
        {"meta", "CREATE TABLE meta(name TEXT, value TEXT)"},
        {"device",
         "CREATE TABLE device(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, mod BLOB, shift_len INTEGER(8), "
         "shift_off INTEGER(8), hoz_time INTEGER(8))"},
        {"device_conn",
         "CREATE TABLE device_conn(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "type INTEGER DEFAULT 0, address INTEGER DEFAULT 0, serial_port TEXT, dat_file TEXT, use_tcp INTEGER(1), "
         "tcp_host TEXT, serial_timeout INTEGER DEFAULT 500)"},
        {"channel",
         "CREATE TABLE channel(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "num INTEGER NOT NULL, active INTEGER(1), type INTEGER, subtype INTEGER, name TEXT, descr TEXT, eu TEXT, "
         "low REAL, high REAL, ll REAL, l REAL, h REAL, hh REAL, PRIMARY KEY(device_id, num))"},
        {"event",
         "CREATE TABLE event(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "num INTEGER NOT NULL, time INTEGER(8), str TEXT, code INTEGER, PRIMARY KEY(device_id, num))"},
        {"system_events",
         "CREATE TABLE system_events(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "num INTEGER NOT NULL, time INTEGER(8), str TEXT, code INTEGER, PRIMARY KEY(device_id, num))"},
        {"trend_group",
         "CREATE TABLE trend_group(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "num INTEGER NOT NULL, name TEXT, descr TEXT, PRIMARY KEY(device_id, num))"},
        {"trend",
         "CREATE TABLE trend(id INTEGER PRIMARY KEY AUTOINCREMENT, device_id INTEGER NOT NULL REFERENCES device(id) "
         "ON DELETE CASCADE, num INTEGER NOT NULL, active INTEGER(1), discrete INTEGER(1), param INTEGER, name TEXT, "
         "descr TEXT, eu TEXT, low REAL, high REAL, s_type INTEGER, s_int INTEGER, start INTEGER(8), "
         "finish INTEGER(8), period INTEGER(8), length INTEGER(8), UNIQUE(device_id, num))"},
        {"trend_in_group",
         "CREATE TABLE trend_in_group(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "group_num INTEGER NOT NULL, trend_num INTEGER NOT NULL)"},
        {"trend_data",
         "CREATE TABLE trend_data(trend_id INTEGER NOT NULL REFERENCES trend(id) ON DELETE CASCADE, "
         "time INTEGER(8) NOT NULL, gm BLOB, cm BLOB, data BLOB, PRIMARY KEY(trend_id, time))"},
        {"stat_channel",
         "CREATE TABLE stat_channel(id INTEGER PRIMARY KEY AUTOINCREMENT, device_id INTEGER NOT NULL REFERENCES "
         "device(id) ON DELETE CASCADE, channel_num INTEGER NOT NULL, type INTEGER, "
         "UNIQUE(device_id, channel_num, type))"},
        {"stat_data",
         "CREATE TABLE stat_data(stat_channel_id INTEGER NOT NULL REFERENCES stat_channel(id) ON DELETE CASCADE, "
         "time INTEGER(8), period INTEGER(1), val REAL, min REAL, max REAL, rel REAL, "
         "PRIMARY KEY(stat_channel_id, time, period))"},
        {"color_scheme",
         "CREATE TABLE color_scheme(device_id INTEGER NOT NULL REFERENCES device(id) ON DELETE CASCADE, "
         "colors TEXT, UNIQUE(device_id))"},
    };
    return table;
}

std::string normalize_sql(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    for (char c : sql) {
        if ((c >= 0x09 && c <= 0x0D) || c == ' ' || c == '"' || c == '\'') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

namespace {

// "major.minor" as a number to compare; -1 when the text is no such version.
int version_number(const std::string& text) {
    int major = 0, minor = 0;
    char dot = 0, rest = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &major, &dot, &minor, &rest) != 3 || dot != '.') return -1;
    return major * 1000 + minor;
}

// Why a stored format version cannot be used.
std::wstring version_problem(const std::string& stored) {
    if (stored.empty()) return L"в таблице meta нет версии формата";
    const int number = version_number(stored);
    if (number > version_number(schema_versions[current_schema_version]))
        return wformat(L"формат %s новее, чем знает эта программа (%s)", from_utf8(stored),
                       from_utf8(schema_versions[current_schema_version]));
    return wformat(L"формат %s не поддерживается", from_utf8(stored));
}

}  // namespace

bool table_exists(session& s, const std::string& table) {
    int n = 0;
    s << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :name", into(n), use(table);
    return n != 0;
}

bool column_exists(session& s, const std::string& table, const std::string& column) {
    int n = 0;
    s << "SELECT COUNT(*) FROM pragma_table_info(:table) WHERE name = :column", into(n), use(table), use(column);
    return n != 0;
}

void schema_context::set_pragmas() {
    // A file this user may only read keeps the settings its owner gave it.
    if (sqlite3_db_readonly(session_.handle(), "main") != 1) {
        // Setting it, even to the value the file has, rewrites the file's first
        // page: a file opened only to be read (an export beside a running read)
        // must not be written to.
        int auto_vacuum = 0;
        session_ << "PRAGMA auto_vacuum", into(auto_vacuum);
        if (auto_vacuum != 1) session_ << "PRAGMA auto_vacuum = FULL";
        // The switch from a rollback journal writes the file's header, and
        // the log's files are made only at the next read: in a folder
        // without room for them the file would be left switched, and the
        // open fail after it. Said as that read's failure, before the switch.
        std::string journal;
        session_ << "PRAGMA journal_mode", into(journal);
        if (journal != "wal" && write_check::no_room_beside(file_))
            throw sqlitepp::exception(SQLITE_FULL, "database or disk is full");
        session_ << "PRAGMA journal_mode = WAL";
    }
    // A file read without locks is never mapped: the owner's compaction may
    // shrink it under the reading, and a mapped page past its new end would
    // stop the process (SIGBUS).
    if (!sqlite3_uri_boolean(sqlite3_db_filename(session_.handle(), "main"), "immutable", 0))
        session_ << "PRAGMA mmap_size = 268435456";
    set_connection_pragmas();
}

void schema_context::set_connection_pragmas() {
    session_ << "PRAGMA foreign_keys = ON";
    // WAL keeps NORMAL safe against corruption; OFF is not safe on power loss.
    session_ << "PRAGMA synchronous = NORMAL";
}

bool schema_context::read_meta() {
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return false;
    if (!read_version()) return false;

    // An older file keeps its journal mode until its upgrade has committed:
    // one that fails leaves the file as it was.
    if (version == current_schema_version) {
        set_pragmas();
    } else if (version != 0) {
        set_connection_pragmas();
    }
    return true;
}

bool schema_context::read_version() {
    // A plain read first: a file that is not ours (another program's database,
    // an empty file) must fail before anything is written to it.
    std::map<std::string, std::string> meta;
    try {
        std::string name, value;
        statement st(session_);
        st << "SELECT name, value FROM meta", into(name), into(value);
        while (st.exec()) meta[name] = value;
    } catch (const sqlitepp::exception& e) {
        // No meta table, or one without our columns: not our format. A busy,
        // locked or damaged file is reported as what it is.
        if (e.code() == SQLITE_ERROR) return false;
        throw;
    }

    const auto found = meta.find("version");
    const std::string stored = found == meta.end() ? std::string() : found->second;
    stored_version = stored;
    int index = 0;
    while (index < current_schema_version && stored != schema_versions[index]) ++index;
    if (index == current_schema_version && stored != schema_versions[current_schema_version]) index = 0;
    version = index;
    return true;
}

void schema_context::create_schema() {
    // page_size only takes effect before the file's first page is written,
    // which the journal mode does.
    session_ << "PRAGMA page_size = 16384";
    set_pragmas();
    session_ << "PRAGMA default_cache_size = 10000";

    transaction t(session_);
    for (const auto& [name, sql] : schema_table()) session_ << sql;
    std::string n, v;
    statement insert(session_);
    insert << "INSERT INTO meta(name, value) VALUES(:n, :v)", use(n), use(v);
    n = "name", v = database_name_value;
    insert.reset(true);
    insert.exec();
    n = "version", v = schema_versions[current_schema_version];
    insert.reset(true);
    insert.exec();
    t.commit();
    version = current_schema_version;
}

void schema_context::check_schema(bool allow_upgrade) {
    if (version == 0 && !read_meta())
        throw database::invalid_schema(from_utf8(file_.string()), L"в файле нет таблицы meta архива");
    if (version != current_schema_version) {
        // The upgrade compares the tables inside its own transaction.
        if (allow_upgrade) upgrade(current_schema_version);
        if (version != current_schema_version)
            throw database::invalid_schema(from_utf8(file_.string()), version_problem(stored_version));
        return;
    }
    complete_tables();
}

void schema_context::complete_tables() {
    // Compared by a read alone: opening a whole archive takes no write lock,
    // so it is not held up by another program's long write.
    if (!check_tables(false)) return;
    // A missing table is made under the write lock, taken (or waited for)
    // before the tables are read again: a read transaction that turned into a
    // write would fail at once when another program wrote in between.
    transaction t(session_, 1);
    check_tables(true);
    t.commit();
}

bool schema_context::check_tables(bool create) {
    std::map<std::string, std::string> stored;
    {
        std::string name, sql;
        statement st(session_);
        st << "SELECT name, sql FROM sqlite_master WHERE type='table'", into(name), into(sql);
        while (st.exec()) stored[name] = sql;
    }
    bool missing = false;
    for (const auto& [name, expected] : schema_table()) {
        const auto found = stored.find(name);
        if (found == stored.end()) {
            missing = true;
            if (create) session_ << expected;
        } else if (normalize_sql(found->second) != normalize_sql(expected)) {
            throw database::invalid_schema(from_utf8(file_.string()),
                                           wformat(L"таблица %s не такая, как в архиве", from_utf8(name)));
        }
    }
    return missing;
}
