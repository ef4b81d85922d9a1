#pragma once
// Why SQLite refused a statement on the open archive, in the words of the
// program's other messages: a damaged, busy, full or read-only file gets its
// Russian reason, anything else SQLite's own text.

#include <filesystem>
#include <string>

// The reason for SQLite's result code (extended codes too) and message met on
// ARCHIVE; a damaged file keeps SQLite's words after the Russian ones.
std::wstring sqlite_reason(int code, const std::string& sqlite_message, const std::filesystem::path& archive);
