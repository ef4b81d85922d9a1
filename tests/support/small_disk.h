#pragma once
// Work done on a small file system of its own: a child process in which a
// folder is a tmpfs (see full_disk.h), and a filler that leaves a chosen
// room on it.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace support {

// Runs `body` in a child process in which FOLDER has a tmpfs of SIZE ("64k");
// what body returned, or nothing when no such file system can be made here.
// A child that throws or does not end normally throws std::runtime_error
// here. Body may fork and exec.
std::optional<std::string> in_small_disk(const std::filesystem::path& folder, const char* size,
                                         const std::function<std::string()>& body);

// Fills the folder's file system with a file "filler" until ROOM bytes
// (whole pages) are left; false when it cannot.
bool fill_leaving(const std::filesystem::path& folder, off_t room);

}  // namespace support
