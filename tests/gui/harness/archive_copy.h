#pragma once
// Copies of archives built once per test: the cases of a test that each need
// the same archive, fresh, copy one built before them rather than build it
// anew.

#include <filesystem>

// Puts a copy of an archive that a builder made and closed (its log folded
// into the file) in place of TO: a new file, with no log of an earlier copy
// left beside it.
void copy_archive(const std::filesystem::path& from, const std::filesystem::path& to);
