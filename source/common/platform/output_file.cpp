#include "common/platform/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/exception.h"
#include "common/platform/stop_undo.h"

namespace {

constexpr char temp_suffix[] = ".part-";

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Six letters or digits for a name of our own, as mkstemp makes them.
std::string random_letters() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long v = static_cast<unsigned long long>(now.tv_nsec) ^
                               (static_cast<unsigned long long>(::getpid()) << 32);
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(v >> (8 * (&b - bytes)));
    }
    std::string out;
    for (unsigned char b : bytes) out += letters[b % (sizeof letters - 1)];
    return out;
}

// The innermost report of this thread.
thread_local output_file::unconfirmed_report* current_report = nullptr;

}  // namespace

output_file::unconfirmed_report::unconfirmed_report(sink s) : sink_(std::move(s)), outer_(current_report) {
    current_report = this;
}

output_file::unconfirmed_report::~unconfirmed_report() { current_report = outer_; }

output_file::output_file(const std::string& target, temp_kind kind) : target_(target) {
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
    if (kind == temp_kind::anonymous && create_anonymous()) return;
    create_named();
}

// Any refusal (a file system without such files, no /proc) leaves the named
// scheme, which gives the folder's own reason when it fails too. Either file
// is made 0666 less the umask, which the system applies itself: an export is
// an ordinary user file.
bool output_file::create_anonymous() {
    const int fd = ::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::access(path.c_str(), W_OK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    temp_ = path;
    return true;
}

void output_file::create_named() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = target_ + temp_suffix + random_letters();
        const int fd = platform::stop_undo::create_file(name, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            temp_ = name;
            return;
        }
        if (errno != EEXIST) throw win32_exception(static_cast<std::uint32_t>(errno));
    }
    throw win32_exception(EEXIST);
}

output_file::~output_file() {
    if (fd_ >= 0) {
        // An anonymous file goes with its last descriptor.
        ::close(fd_);
        return;
    }
    if (!committed_ && !direct_) {
        ::unlink(temp_.c_str());
        platform::stop_undo::forget(temp_);
    }
}

std::string output_file::folder() const { return direct_ ? std::string() : folder_of(target_); }

// A link cannot replace a file: where the target exists the anonymous file
// gets a fresh name of its own, which the rename then moves over the target.
// Only between the two is there a name a stop could leave, and a signal
// removes it.
int output_file::link_anonymous(std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target_ + temp_suffix + random_letters();
        const int err = platform::stop_undo::link_file(temp_, name);
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

void output_file::commit() {
    if (committed_) return;
    if (direct_) {
        committed_ = true;
        return;
    }
    int err = 0;
    bool published = false;
    std::string named = temp_;
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0) err = errno;
        // A target not there yet gets the file under its name at once.
        if (err == 0 && ::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            published = true;
        } else if (err == 0) {
            err = errno == EEXIST ? link_anonymous(named) : errno;
        }
        ::close(fd_);
        fd_ = -1;
        if (err != 0 || published) named.clear();
    } else {
        const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            if (::fsync(fd) != 0) err = errno;
            ::close(fd);
        }
    }
    if (err == 0 && !published && ::rename(named.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0 && !named.empty()) ::unlink(named.c_str());
    if (!named.empty()) platform::stop_undo::forget(named);
    committed_ = true;  // nothing left to remove either way
    if (err != 0) throw win32_exception(static_cast<std::uint32_t>(err));
    sync_folder();
}

// Makes the new directory entry durable as well. A folder this process may
// not open, or a file system that does not sync folders, leaves that to the
// system; any other failure of the sync is the commit's, although the file
// stands in place by then, unless this thread's report takes it.
void output_file::sync_folder() const {
    const int dir = ::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    if (err == 0 || err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS) return;
    if (current_report && current_report->sink_) {
        current_report->sink_(target_, err);
        return;
    }
    throw win32_exception(static_cast<std::uint32_t>(err));
}
