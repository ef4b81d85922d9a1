/*
 * Finds the file of a module through the platform layer, and splits the compiled-in version text
 * into four numbers that version_text joins again.
 */
#include "common/module.h"

#include "common/platform/module_file.h"
#include "common/text.h"

std::filesystem::path module_path(const void* module) { return platform::module_file(module); }

// Every module of ours is built with the one version, so the module does not matter.
file_version_info::file_version_info(const void* /*module*/) {
    const std::string text = program_version;
    std::size_t part = 0;
    unsigned value = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            digits = true;
        } else if (c == '.' && digits && part < 4) {
            parts_[part++] = static_cast<std::uint16_t>(value);
            value = 0;
            digits = false;
        }
    }
    // The last number has no dot after it, so it is stored here. Parts the text lacks stay 0:
    // "3.0.0" reads back as 3.0.0.0.
    if (digits && part < 4) parts_[part] = static_cast<std::uint16_t>(value);
}

std::string file_version_info::version_text() const {
    return sformat("%u.%u.%u.%u", unsigned{parts_[0]}, unsigned{parts_[1]}, unsigned{parts_[2]},
                   unsigned{parts_[3]});
}
