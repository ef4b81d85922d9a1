#include "common/platform/system_error.h"

#include <climits>
#include <cstring>

namespace platform {

std::optional<std::string> system_error_text(std::uint32_t code) {
    if (code > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    const int value = static_cast<int>(code);
    // glibc answers every number with some text; only a known name means a real error.
    if (!strerrorname_np(value)) return std::nullopt;
    char buffer[256];
    const char* text = strerror_r(value, buffer, sizeof buffer);
    if (!text) return std::nullopt;
    return std::string(text);
}

}  // namespace platform
