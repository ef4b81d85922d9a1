#pragma once
// Work done where this process may not write: in a child process that takes
// an ordinary user's identity, or that gives a folder a file system of its
// own made read-only (see full_disk.h), and what such work leaves in a folder.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace support {

// Takes the identity of an ordinary user (65534), keeping no group of the
// superuser's; false when this process may not (it is not the superuser).
bool become_other_user();

// Runs BODY in a child process after SETUP there; what body returned, or
// nothing when setup failed. A child that throws or does not end normally
// throws std::runtime_error here. Body may fork and exec.
std::optional<std::string> child_report(const std::function<bool()>& setup, const std::function<std::string()>& body);

// A folder this process may not write to: a 0755 folder of the superuser
// whose files belong to the ordinary user the process becomes (so that even
// the files' owner may only read them there), or a read-only mount.
enum class read_only_place { other_users_folder, read_only_mount };

// Runs BODY in a child process in which FOLDER (made here, its parent made
// 0755) is a place of that kind holding copies of FILES (each to the name
// given), and adds to what body returned a line saying whether body left the
// folder's files as they were ("as it was", else "changed"). Nothing when the
// place cannot be made here.
std::optional<std::string> in_read_only_place(read_only_place kind, const std::filesystem::path& folder,
                                              const std::map<std::string, std::filesystem::path>& files,
                                              const std::function<std::string()>& body);

// How a folder refuses the files written in it, as the system says it:
// EACCES, ENOSPC, EROFS.
enum class refusal { no_access, no_room, read_only };

// Runs BODY in a child process in which FOLDER (made here, its parent made
// 0755) refuses that way: a 0555 folder of the superuser with the child
// another user; a full file system of its own; one of its own mounted
// read-only. What body returned, or nothing when that cannot be made here.
std::optional<std::string> in_refusing_folder(refusal kind, const std::filesystem::path& folder,
                                              const std::function<std::string()>& body);

}  // namespace support
