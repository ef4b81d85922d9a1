#pragma once
// The operating system's own text for an error number, and the reasons in
// the program's own words for the refusals a user can mend.

#include <cstdint>
#include <optional>
#include <string>

class QFileDevice;

namespace platform {
// The system's message for an errno value (in the locale's encoding, UTF-8 here),
// or nothing when the system does not know the value.
std::optional<std::string> system_error_text(std::uint32_t code);

// Why the system refused to write in FOLDER (a UTF-8 path), for the refusals
// the user can mend there, in the words the archive's own writes use: no
// write access (EACCES, EPERM), no room (ENOSPC), the disk quota used up
// (EDQUOT), a file system mounted read-only (EROFS). Nothing for any other
// error.
std::optional<std::string> folder_refusal_text(int code, const std::string& folder);

// What an export says of its file TARGET (a UTF-8 path) put in place when
// the sync of its folder then failed with the errno CODE: written, but not
// known to be on the disk, and why (a refusal as above or the disk's own
// failure, EIO, naming the folder; any other error in the system's words).
std::string unconfirmed_write_text(const std::string& target, int code);

// The errno of one of those refusals behind the failure of FILE (a write
// the disk did not take, say), as Qt reported it; 0 for any other failure.
int refusal_of(const QFileDevice& file);
}  // namespace platform
