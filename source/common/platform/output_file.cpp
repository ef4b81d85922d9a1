#include "common/platform/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/exception.h"

namespace {

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

output_file::output_file(const std::string& target) : target_(target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Written where the link leads: the link stays a link.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device, a pipe or a folder is written as it stands: renaming a
        // file over it would replace the device node (/dev/stdout, say).
        direct_ = true;
        temp_ = target_;
        return;
    }
    std::vector<char> name(target_.begin(), target_.end());
    const char suffix[] = ".part-XXXXXX";
    name.insert(name.end(), suffix, suffix + sizeof suffix);  // with its NUL
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw win32_exception(static_cast<std::uint32_t>(errno));
    // mkstemp creates 0600; an export is an ordinary user file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_.assign(name.data());
}

output_file::~output_file() {
    if (!committed_ && !direct_) ::unlink(temp_.c_str());
}

void output_file::commit() {
    if (committed_) return;
    if (direct_) {
        committed_ = true;
        return;
    }
    int err = 0;
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
    } else {
        if (::fsync(fd) != 0) err = errno;
        ::close(fd);
    }
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp_.c_str());
        committed_ = true;  // nothing left to remove
        throw win32_exception(static_cast<std::uint32_t>(err));
    }
    committed_ = true;
    // Make the new directory entry durable as well.
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
