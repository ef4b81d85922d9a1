/*
 * Finds the path of the loaded object holding an address, else the /proc/self/exe target, empty if
 * unreadable.
 */
#include "common/platform/module_file.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

std::filesystem::path running_program() {
    // The link's length is unknown beforehand: grow the buffer until it fits.
    std::string buffer(260, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts silently: 260 bytes in a 260-byte buffer may be partial, so it retries
        // with 520.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::filesystem::path module_file(const void* address) {
    if (address) {
        Dl_info info{};
        // For the main program dladdr may give argv[0], possibly relative.
        if (dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
    }
    return running_program();
}

}  // namespace platform
