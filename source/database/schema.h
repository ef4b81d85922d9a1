#pragma once
// The archive file's format: the table texts, the format versions, and the
// working record of one create or open (PRAGMAs, meta, schema check, upgrade).

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "database/sqlitepp.h"

class process_hook;

// Runs one step of an upgrade, its statements (WORK), named NAME for the
// tests; the upgrade runs each on a thread of its own.
using upgrade_step_runner = std::function<void(const char* name, const std::function<void()>& work)>;

// Table name -> its exact CREATE TABLE text, walked in byte order of the names.
using schema_map = std::map<std::string, std::string>;
const schema_map& schema_table();

// Format versions by index; index 0 ("N/A") is never upgraded.
inline constexpr const char* schema_versions[] = {"N/A", "1.0", "2.0", "2.1", "2.2", "2.3", "2.4", "2.5"};
inline constexpr int current_schema_version = 7;

inline constexpr const char* database_name_value = "TAMRI DATABASE";

// Why a file could not be used while another program held it locked.
inline constexpr const wchar_t* busy_reason = L"файл занят другой программой";

// Drops ASCII white space and both kinds of quotes, lower-cases ASCII letters.
std::string normalize_sql(const std::string& sql);

class schema_context {
public:
    schema_context(sqlitepp::session& s, process_hook* hook, std::filesystem::path file)
        : session_(s), hook_(hook), file_(std::move(file)) {}

    // The per-connection PRAGMAs.
    void set_pragmas();
    // Reads meta into the version index. false: no file, or no usable meta
    // table (the file is not one of ours); other SQL failures are thrown.
    bool read_meta();
    // Builds the tables and meta rows of a new, empty file.
    void create_schema();
    // Upgrades an older file (when allowed) and compares the tables; missing
    // tables are created. Throws database::invalid_schema on a foreign file.
    void check_schema(bool allow_upgrade);
    // Brings the file to the target version; false when nothing was to be done.
    bool upgrade(int target);

    // For the tests: called on the thread that commits an upgrade, inside
    // the commit (as SQLite's commit hook, before a page is written); it may
    // hold the commit there.
    static std::function<void()> upgrade_commit_hook;
    // For the tests: called on the thread that runs a step of an upgrade,
    // with the step's name, once its statements ran: "1.0"'s moves by their
    // tables ("events", ...), the steps by the version they lead to ("2.2"
    // rebuilds the statistics cache, "2.3" drops it), "version", "tables",
    // "compaction" (the old layout's, with a window) and "checkpoint"
    // after the commit. It may hold the step there.
    static std::function<void(const std::string&)> upgrade_step_hook;

    int version = 0;
    // The "version" text read from meta (empty when the row is missing).
    std::string stored_version;
    // What the upgrade left undone for the user to hear of; empty when nothing.
    std::wstring warning;

private:
    // Compares every table of the schema with the file's (a table that differs
    // throws database::invalid_schema); with create, inside the caller's
    // transaction, makes the missing ones. true when a table was missing.
    bool check_tables(bool create);
    // The tables of a current file compared by a read; missing ones made
    // under the write lock.
    void complete_tables();
    // read_meta without the PRAGMAs.
    bool read_version();
    void run_step(int index);
    // The PRAGMAs that set the connection alone, not the file.
    void set_connection_pragmas();
    // RUN runs the compaction it is given, on whichever thread it chooses.
    void compact_migrated(bool stopped, const std::function<void(const std::function<void()>&)>& run);
    void restore_after_failure() noexcept;

    sqlitepp::session& session_;
    process_hook* hook_;
    std::filesystem::path file_;
};

// Replaces a table by one of the same name with the given column list, keeping
// the rows that satisfy `where` (all rows when empty).
void rebuild_table(sqlitepp::session& s, const std::string& name, const std::string& columns,
                   const std::string& where = std::string());

// Moves a "1.0" file's old tables into the current ones within the caller's
// transaction, and records `version` in meta; each piece through RUN when
// given.
void migrate_old_layout(sqlitepp::session& s, const schema_map& schema, const std::string& version,
                        process_hook& hook, const upgrade_step_runner& run = {});

// Queries the upgrade and the schema check use on the file's own catalogue.
bool table_exists(sqlitepp::session& s, const std::string& table);
bool column_exists(sqlitepp::session& s, const std::string& table, const std::string& column);
