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

// Runs `body` in a child process in which FOLDER has an ext4 file system
// of a few megabytes whose times are whole seconds (128-byte inodes, as on
// older disks), made here in the image file IMAGE; what body returned, or
// nothing when no such file system can be had here (no mkfs.ext4, no loop
// device, not the superuser). As in_small_disk otherwise.
std::optional<std::string> in_whole_second_disk(const std::filesystem::path& folder,
                                                const std::filesystem::path& image,
                                                const std::function<std::string()>& body);

// Fills the folder's file system with a file "filler" until ROOM bytes
// (whole pages) are left; false when it cannot.
bool fill_leaving(const std::filesystem::path& folder, off_t room);

}  // namespace support
