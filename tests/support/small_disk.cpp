#include "support/small_disk.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/full_disk.h"

namespace support {

std::optional<std::string> in_small_disk(const std::filesystem::path& folder, const char* size,
                                         const std::function<std::string()>& body) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(report[0]);
        if (!mount_small_disk(folder.c_str(), size)) ::_exit(77);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "thrown in the child on a small disk: %s\n", e.what());
            ::_exit(79);
        }
        const bool sent = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(sent ? 0 : 78);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    // Anything else that went wrong in the child is the test's failure, not a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the child on a small disk ended with status " + std::to_string(status));
    return text;
}

bool fill_leaving(const std::filesystem::path& folder, off_t room) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char page[4096] = {};
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, page, sizeof page)) > 0;) size += n;
    const bool ok = errno == ENOSPC && ::ftruncate(fd, size > room ? size - room : 0) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace support
