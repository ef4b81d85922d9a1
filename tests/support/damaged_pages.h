#pragma once
// Damaged archives for the tests, made by bytes on a file a builder made: a
// b-tree page (of a table or of an index) whose header gives a page type
// SQLite does not know, the file's own header left as it was.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace damaged_pages {

// The leaf pages of the table or index NAME in key order, as SQLite's dbstat
// (through the sqlite3 tool) lists them.
std::vector<std::int64_t> leaves(const std::filesystem::path& file, const std::string& name);

// Gives the page a page type SQLite does not know.
void damage(const std::filesystem::path& file, std::int64_t page);

// Damages every leaf page of TABLE that holds only rows meeting the condition
// (SQL on the table's columns); pages shared with other rows stay whole. The
// number of pages damaged.
int damage_rows(const std::filesystem::path& file, const std::string& table, const std::string& condition);

// The name of the index SQLite keeps for the primary key of TABLE.
inline std::string key_index(const std::string& table) { return "sqlite_autoindex_" + table + "_1"; }

}  // namespace damaged_pages
