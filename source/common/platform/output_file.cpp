#include "common/platform/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "common/exception.h"
#include "common/platform/stop_undo.h"
#include "common/platform/work_folder.h"
#include "common/text.h"

namespace {

constexpr char temp_suffix[] = ".part-";
// The work folder an anonymous file gets its name of its own in.
constexpr char part_prefix[] = "part-";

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

std::string name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path's parts between slashes, in order.
std::vector<std::string> parts_of(const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// The first link on the way to the path, as realpath goes it, that the
// system would not follow for this user: in a sticky folder anyone may
// write, of neither this user nor the folder's owner. Empty when there is
// none; a way that ends early (a name missing) is followed by nothing.
std::string foreign_link_on(const std::string& path) {
    std::string at;  // where the way stands; empty: the root
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
        at = cwd;
        if (at == "/") at.clear();
    }
    std::vector<std::string> rest = parts_of(path);
    std::reverse(rest.begin(), rest.end());  // the next part last
    for (int links = 0; !rest.empty();) {
        const std::string part = std::move(rest.back());
        rest.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            at.erase(std::min(at.rfind('/'), at.size()));
            continue;
        }
        const std::string next = at + '/' + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return {};
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        struct stat folder {};
        if (::stat(at.empty() ? "/" : at.c_str(), &folder) != 0) return {};
        if ((folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && st.st_uid != ::geteuid() &&
            st.st_uid != folder.st_uid)
            return next;
        if (++links > 40) return {};
        std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<std::size_t>(n) >= to.size()) return {};
        to.resize(static_cast<std::size_t>(n));
        if (!to.empty() && to.front() == '/') at.clear();
        std::vector<std::string> led = parts_of(to);
        rest.insert(rest.end(), led.rbegin(), led.rend());
    }
    return {};
}

// The innermost report of this thread.
thread_local output_file::unconfirmed_report* current_report = nullptr;

// Syncs the file the path names; 0, or the errno.
int sync_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

// Makes the folder's new directory entries durable; 0, or the errno of a
// failure that is the writer's. A folder this process may not open, or a
// file system that does not sync folders, leaves that to the system.
int sync_folder_of(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    if (err == EINVAL || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS) return 0;
    return err;
}

}  // namespace

foreign_link::foreign_link(const std::string& link)
    : exception(L"по ссылке %s другого пользователя в общей папке файлы не записываются", from_utf8(link)) {}

output_file::unconfirmed_report::unconfirmed_report(sink s) : sink_(std::move(s)), outer_(current_report) {
    current_report = this;
}

output_file::unconfirmed_report::~unconfirmed_report() { current_report = outer_; }

output_file::output_file(const std::string& target, temp_kind kind) : target_(target), named_in_(folder_of(target)) {
    resolve();
    if (direct_) return;
    if (kind == temp_kind::anonymous && create_anonymous()) return;
    create_named();
}

output_file::output_file(const std::string& target, output_batch& batch) : target_(target), named_in_(folder_of(target)) {
    resolve();
    if (direct_) return;
    if (followed_) {
        // No work folder where a link leads: the folder is not the one the
        // export was named in, and may lie on another file system.
        if (!create_anonymous()) create_named();
        return;
    }
    const std::string path = batch.work_folder_in(named_in_) + '/' + name_of(target_);
    // The work folder's removal covers it: no entry of its own.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw win32_exception(static_cast<std::uint32_t>(errno));
    ::close(fd);
    temp_ = path;
}

void output_file::resolve() {
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Written where the link leads: the link stays a link. Followed
        // here by hand, it is judged as the system would judge it.
        if (const std::string refused = foreign_link_on(target_); !refused.empty()) throw foreign_link(refused);
        if (char* real = ::realpath(target_.c_str(), nullptr)) {
            target_ = real;
            followed_ = true;
            std::free(real);
        }
    }
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device, a pipe or a folder is written as it stands: renaming a
        // file over it would replace the device node (/dev/stdout, say).
        direct_ = true;
        temp_ = target_;
    }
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
// Only between the two is there a name a stop could leave: a signal removes
// it, and one that a kill leaves lies in a marked work folder. Any refusal
// there (a link to another file system among them) leaves the name beside
// the target, which gives the target folder's own reason when it fails too.
int output_file::link_anonymous(std::string& name, std::optional<platform::work_folder>& work) {
    work.emplace(named_in_, part_prefix);
    if (!work->path().empty()) {
        name = work->path() + '/' + name_of(target_);
        if (::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    }
    work.reset();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target_ + temp_suffix + random_letters();
        const int err = platform::stop_undo::link_file(temp_, name);
        if (err != EEXIST) return err;
    }
    return EEXIST;
}

void output_file::commit() {
    if (committed_) return;
    place();
    if (!direct_) sync_folder();
}

void output_file::place() {
    if (committed_) return;
    if (direct_) {
        committed_ = true;
        return;
    }
    int err = 0;
    bool published = false;
    std::string named = temp_;
    // Where the name of its own is given; it goes, and that name with it,
    // once the file is in place.
    std::optional<platform::work_folder> work;
    if (fd_ >= 0) {
        if (::fsync(fd_) != 0) err = errno;
        // A target not there yet gets the file under its name at once.
        if (err == 0 && ::linkat(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            published = true;
        } else if (err == 0) {
            err = errno == EEXIST ? link_anonymous(named, work) : errno;
        }
        ::close(fd_);
        fd_ = -1;
        if (err != 0 || published) named.clear();
    } else if (!synced_) {
        err = sync_file(temp_);
    }
    if (err == 0 && !published && ::rename(named.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0 && !named.empty()) ::unlink(named.c_str());
    if (!named.empty()) platform::stop_undo::forget(named);
    committed_ = true;  // nothing left to remove either way
    if (err != 0) throw win32_exception(static_cast<std::uint32_t>(err));
}

// A file in place whose folder's sync failed: this thread's report takes
// it, else it is the commit's failure.
void output_file::tell_unconfirmed(const std::string& target, int err) {
    if (current_report && current_report->sink_) {
        current_report->sink_(target, err);
        return;
    }
    throw win32_exception(static_cast<std::uint32_t>(err));
}

// Makes the new directory entry durable as well; a failure of it is the
// commit's, although the file stands in place by then, unless this
// thread's report takes it.
void output_file::sync_folder() const {
    if (const int err = sync_folder_of(folder_of(target_))) tell_unconfirmed(target_, err);
}

// ---- output_batch ----------------------------------------------------------

output_batch::output_batch(std::string prefix) : prefix_(std::move(prefix)) {}

output_batch::~output_batch() = default;

const std::string& output_batch::work_folder_in(const std::string& folder) {
    for (const auto& [in, work] : folders_)
        if (in == folder) return work->path();
    auto work = std::make_unique<platform::work_folder>(folder, prefix_);
    if (work->path().empty()) throw win32_exception(static_cast<std::uint32_t>(errno));
    folders_.emplace_back(folder, std::move(work));
    return folders_.back().second->path();
}

void output_batch::add(const std::string& target, const std::function<void(const std::string& path)>& write) {
    auto file = std::unique_ptr<output_file>(new output_file(target, *this));
    write(file->temp_path());
    files_.push_back(std::move(file));
}

void output_batch::commit() {
    // The writes reach the disk first, a stop free to come meanwhile.
    for (const auto& f : files_) {
        if (f->direct_ || f->synced_) continue;
        if (const int err = sync_file(f->temp_)) {
            failed_ = f->target_;
            throw win32_exception(static_cast<std::uint32_t>(err));
        }
        f->synced_ = true;
    }
    {
        // All in place, or (a failure aside) none: a stop waits for the last.
        const platform::stop_undo::held_off hold;
        for (const auto& f : files_) {
            try {
                f->place();
            } catch (...) {
                failed_ = f->target_;
                throw;
            }
        }
    }
    // Emptied: gone before the folders' syncs, which take their removal too.
    folders_.clear();
    std::vector<std::string> synced;
    for (const auto& f : files_) {
        if (f->direct_) continue;
        const std::string folder = folder_of(f->target_);
        if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
        synced.push_back(folder);
        const int err = sync_folder_of(folder);
        if (err == 0) continue;
        for (const auto& g : files_) {
            if (g->direct_ || folder_of(g->target_) != folder) continue;
            failed_ = g->target_;
            output_file::tell_unconfirmed(g->target_, err);
        }
    }
}
