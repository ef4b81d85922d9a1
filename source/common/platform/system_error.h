#pragma once
// The operating system's own text for an error number.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {
// The system's message for an errno value (in the locale's encoding, UTF-8 here),
// or nothing when the system does not know the value.
std::optional<std::string> system_error_text(std::uint32_t code);
}  // namespace platform
