#include "common/platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/platform/stop_undo.h"

namespace platform {

namespace {

// The prefix and six letters or digits, as mkdtemp fills the pattern in.
bool made_by_pattern(const char* name, const std::string& prefix) {
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    const char* rest = name + prefix.size();
    for (int i = 0; i < 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    return rest[6] == '\0';
}

bool dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The names in the open folder when every entry is a regular file of this
// user; nothing otherwise (then the folder is not one a program of ours left).
bool our_files(int dir, std::vector<std::string>& names) {
    const int listing = ::dup(dir);
    if (listing < 0) return false;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return false;
    }
    bool ours = true;
    while (const dirent* e = ::readdir(d)) {
        if (dot_entry(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            ours = false;
            break;
        }
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return ours;
}

// Under the folder's exclusive lock: no live program has a work folder there.
void remove_leftovers(int folder, const std::string& prefix) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(d))
        if (made_by_pattern(e->d_name, prefix)) candidates.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : candidates) {
        const int dir = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        struct stat st {};
        std::vector<std::string> files;
        if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && our_files(dir, files)) {
            for (const std::string& f : files) ::unlinkat(dir, f.c_str(), 0);
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        }
        ::close(dir);
    }
}

int lock(int fd, int how) {
    int r;
    do r = ::flock(fd, how);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

work_folder::work_folder(const std::string& folder, const std::string& prefix) : path_(folder + "/" + prefix + "XXXXXX") {
    lock_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0) {
        if (lock(lock_, LOCK_EX | LOCK_NB) == 0) {
            remove_leftovers(lock_, prefix);
            // The change to a shared lock may let go for a moment: another
            // program sweeping then finds no folder of this one yet.
            if (lock(lock_, LOCK_SH) != 0) {
                ::close(lock_);
                lock_ = -1;
            }
        } else if (errno != EWOULDBLOCK || lock(lock_, LOCK_SH) != 0) {
            // A folder that takes no lock is swept by no program.
            ::close(lock_);
            lock_ = -1;
        }
        // Else another program's work folder stands there, or one sweeps
        // now and this one waited for its end: nothing is swept.
    }
    if (!stop_undo::make_folder(path_)) {
        const int error = errno;
        path_.clear();
        errno = error;
    }
}

work_folder::~work_folder() {
    if (!path_.empty()) stop_undo::remove_folder(path_);
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace platform
