#pragma once
// Where SQLite keeps the temporary files of a connection (the copy a
// compaction builds, the spills of large sorts and statement journals):
// beside the archive it opened, whose folder must have room for the
// archive's own journal anyway, rather than in the system's temporary folder,
// which is often a small memory disk. Each connection keeps its own folder
// (the journal-file layer, journal_files.h): nothing is set for the process.

#include <filesystem>
#include <string>

namespace temp_files {

// The folder for the temporary files of a connection about to open ARCHIVE:
// the archive's folder, or empty (SQLite's own choice, the system's
// temporary folder) when this process may not write there. Remembered as
// the folder of ARCHIVE's connection, for no_room_reason.
std::filesystem::path folder_for(const std::filesystem::path& archive);

// Why a write about ARCHIVE found no room, naming the place that is full:
// the archive's folder, or the temporary folder when the last connection
// opened on ARCHIVE kept its files in another one that cannot hold a copy of
// the archive.
std::wstring no_room_reason(const std::filesystem::path& archive);

}  // namespace temp_files
