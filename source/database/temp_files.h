#pragma once
// Where SQLite keeps its temporary files (the copy a compaction builds, the
// spills of large sorts and statement journals): beside the open archive,
// whose folder must have room for the archive's own journal anyway, rather
// than in the system's temporary folder, which is often a small memory disk.

#include <filesystem>
#include <string>

namespace temp_files {

// SQLite's temporary files go to the folder of ARCHIVE from now on (the
// system's folder when that one may not be written to); an empty path gives
// them back to the system's folder. Process-wide, as SQLite's setting is.
void keep_beside(const std::filesystem::path& archive);

// The folder SQLite's temporary files go to now.
std::filesystem::path current();

// Why a write about ARCHIVE found no room, naming the place that is full:
// the archive's folder, or the temporary folder when that is another one and
// cannot hold a copy of the archive.
std::wstring no_room_reason(const std::filesystem::path& archive);

// While alive, SQLite's temporary files go beside ARCHIVE; at the end they
// go back where they went before, unless keep() was called.
class scope {
public:
    explicit scope(const std::filesystem::path& archive);
    ~scope();
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
    void keep() { kept_ = true; }

private:
    std::filesystem::path previous_;
    bool kept_ = false;
};

}  // namespace temp_files
