#include "common/platform/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "common/platform/stop_undo.h"

namespace platform {

namespace {

// What every work folder's name begins with: hidden, and the program's own.
constexpr char own_name[] = ".tamri-";
// The maker's file inside: ".maker-<pid>-<start>".
constexpr char maker_name[] = ".maker-";

// Another program's lock is tried this many times, this long apart: a sweep
// is over well within that, and a lock held longer is no sweep.
constexpr int lock_tries = 100;
constexpr long lock_interval_ns = 10'000'000;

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

// The decimal number that runs from `text` to `end` (one or more digits).
std::optional<unsigned long long> number_of(const char* text, const char* end) {
    if (text == end) return std::nullopt;
    unsigned long long v = 0;
    for (; text != end; ++text) {
        if (*text < '0' || *text > '9' || v > 1'000'000'000'000'000ULL) return std::nullopt;
        v = v * 10 + static_cast<unsigned long long>(*text - '0');
    }
    return v;
}

struct process_mark {
    unsigned long long pid = 0;
    unsigned long long start = 0;  // 0: not known
};

// A process's state letter and start time from /proc/<pid>/stat; false when
// it cannot be read.
bool process_stat(const std::string& pid, char& state, unsigned long long& start) {
    const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    ssize_t n;
    do n = ::read(fd, text, sizeof text - 1);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The name in parentheses may hold anything: the fields follow the last.
    const char* at = std::strrchr(text, ')');
    if (at == nullptr || at[1] != ' ') return false;
    at += 2;
    state = *at;
    // The start time is the 22nd field; the state was the 3rd.
    for (int field = 3; field < 22; ++field) {
        at = std::strchr(at, ' ');
        if (at == nullptr) return false;
        ++at;
    }
    const char* end = at;
    while (*end >= '0' && *end <= '9') ++end;
    const auto v = number_of(at, end);
    if (!v) return false;
    start = *v;
    return true;
}

// This process, as its work folders name it.
const process_mark& this_process() {
    static const process_mark self = [] {
        process_mark m;
        m.pid = static_cast<unsigned long long>(::getpid());
        char state = 0;
        if (!process_stat("self", state, m.start)) m.start = 0;
        return m;
    }();
    return self;
}

std::string maker_file_name(const process_mark& m) {
    return std::string(maker_name) + std::to_string(m.pid) + '-' + std::to_string(m.start);
}

// The maker a maker's file names; nothing for any other name.
std::optional<process_mark> maker_of(const char* name) {
    if (std::strncmp(name, maker_name, sizeof maker_name - 1) != 0) return std::nullopt;
    const char* pid = name + sizeof maker_name - 1;
    const char* dash = std::strchr(pid, '-');
    if (dash == nullptr) return std::nullopt;
    const auto p = number_of(pid, dash);
    const auto s = number_of(dash + 1, dash + std::strlen(dash));
    if (!p || !s || *p == 0) return std::nullopt;
    return process_mark{*p, *s};
}

// Whether the maker may still live: a process of its id that started when
// it did, or of its id alone when its start is not known. A leftover whose
// maker cannot be told dead stays.
bool lives(const process_mark& m) {
    char state = 0;
    unsigned long long start = 0;
    if (process_stat(std::to_string(m.pid), state, start))
        return state != 'Z' && state != 'X' && (m.start == 0 || start == m.start);
    if (m.pid > static_cast<unsigned long long>(INT32_MAX)) return false;
    return ::kill(static_cast<pid_t>(m.pid), 0) == 0 || errno != ESRCH;
}

// The files of the open folder when it is a leftover of this user's: marked
// by its maker's file, which names a maker no longer alive, and holding
// besides only regular files of this user. The maker's file comes last.
bool leftover_files(int dir, std::vector<std::string>& names) {
    const int listing = ::dup(dir);
    if (listing < 0) return false;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return false;
    }
    bool ours = true;
    std::string maker;
    while (const dirent* e = ::readdir(d)) {
        if (dot_entry(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            ours = false;
            break;
        }
        if (const auto m = maker_of(e->d_name); m && maker.empty()) {
            if (lives(*m)) {
                ours = false;
                break;
            }
            maker = e->d_name;
            continue;
        }
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (!ours || maker.empty()) return false;
    names.push_back(maker);
    return true;
}

// Under the folder's exclusive lock: no live program has a work folder
// there that is not marked yet.
void remove_leftovers(int folder, const std::string& pattern) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> candidates;
    while (const dirent* e = ::readdir(d))
        if (made_by_pattern(e->d_name, pattern)) candidates.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : candidates) {
        const int dir = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        struct stat st {};
        std::vector<std::string> files;
        if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid() && leftover_files(dir, files)) {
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

// The shared lock, once another program's exclusive one is let go: at most
// for a while, and not past a stop. Anyone who may read the folder may hold
// that lock as long as they like.
bool wait_shared(int fd) {
    for (int tries = 0; tries < lock_tries; ++tries) {
        if (lock(fd, LOCK_SH | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK || stop_undo::stop_pending()) return false;
        const timespec pause{0, lock_interval_ns};
        ::nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace

work_folder::work_folder(const std::string& folder, const std::string& prefix)
    : path_(folder + "/" + own_name + prefix + "XXXXXX") {
    const std::string pattern = own_name + prefix;
    lock_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0) {
        if (lock(lock_, LOCK_EX | LOCK_NB) == 0) {
            remove_leftovers(lock_, pattern);
            // The change to a shared lock may let go for a moment: another
            // program sweeping then finds no folder of this one yet, and
            // one holding the lock from then on is not waited for either.
            if (!wait_shared(lock_)) {
                ::close(lock_);
                lock_ = -1;
            }
        } else if (errno != EWOULDBLOCK || !wait_shared(lock_)) {
            // A folder that takes no lock, or one held too long: nothing
            // is swept, and this folder's mark keeps it.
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
        return;
    }
    // The mark first, before anything is written there: an empty file,
    // which a full disk takes as well.
    const std::string maker = path_ + '/' + maker_file_name(this_process());
    const int fd = ::open(maker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        stop_undo::remove_folder(path_);
        path_.clear();
        errno = error;
        return;
    }
    ::close(fd);
}

work_folder::~work_folder() {
    if (!path_.empty()) stop_undo::remove_folder(path_);
    if (lock_ >= 0) ::close(lock_);
}

}  // namespace platform
