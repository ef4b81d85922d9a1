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

// Runs BODY in a child process after SETUP there; what body returned (what it
// threw as "thrown: <message>"), or nothing when setup failed. A child that
// does not end normally throws std::runtime_error here. Body may fork and exec.
std::optional<std::string> child_report(const std::function<bool()>& setup, const std::function<std::string()>& body);

// Every file of the folder by name: its owner, mode and bytes.
std::map<std::string, std::string> listing(const std::filesystem::path& folder);

}  // namespace support
