#include "common/platform/stop_undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace platform::stop_undo {

namespace {

enum state : int { free_slot, filling, set, taken };
enum kind : int { removal, folder_removal, mode_change };

// An entry; its state moves free -> filling -> set -> free, or set -> taken
// when the handler claims it, so that neither ever reads a half-written path.
struct slot {
    std::atomic<int> state{free_slot};
    int what = removal;
    mode_t mode = 0;
    char path[PATH_MAX] = {};
};

slot slots[64];
// Taken by the program's own changes of the table, never by the handler,
// and only while the stop is held off on the taking thread: the handler
// never interrupts its holder.
std::mutex changes;

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The thread the undo runs on.
pthread_t owner;
// Set when the undo begins; it ends with the program.
std::atomic<bool> stopping{false};
// Entries being made with their files: the undo waits for them (only other
// threads' can be under way then, the stop being held off on the one that
// makes an entry).
std::atomic<int> making{0};
// Where the handler says what it left as it was, and the local time's
// offset from UTC in seconds.
std::atomic<int> note_fd{-1};
std::atomic<long> note_offset{0};

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets the stop");
static_assert(std::atomic<long>::is_always_lock_free, "the handler reads the offset");

// Absolute: the undo must not depend on the folder the program is in then.
std::string absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + '/' + path;
}

// Under held_off: neither allocates nor waits for anything the handler's
// thread may hold.
void add_entry(const char* path, int what, mode_t m) {
    const std::size_t length = std::strlen(path);
    if (length == 0 || length >= PATH_MAX) return;
    const std::lock_guard<std::mutex> lock(changes);
    for (slot& s : slots) {
        int expected = free_slot;
        if (!s.state.compare_exchange_strong(expected, filling)) continue;
        s.what = what;
        s.mode = m;
        std::memcpy(s.path, path, length + 1);
        s.state.store(set);
        return;
    }
}

void add(const std::string& given, int what, mode_t m) {
    const std::string path = absolute(given);
    const held_off hold;
    add_entry(path.c_str(), what, m);
}

// Makes what `make` makes (0, or the errno) and its entry for the path,
// made absolute first, with a stop held off between the two. `make` gets the
// path to fill in, as mkdtemp does.
template <class Make>
int make_with_entry(std::string& path, int what, mode_t m, Make make) {
    path = absolute(path);
    const held_off hold;
    const int error = make(path.data());
    if (error == 0) add_entry(path.c_str(), what, m);
    return error;
}

// ---- what the handler does; only async-signal-safe calls from here

bool dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the folder's files, then the folder.
void remove_tree(const char* folder) {
    const int dir = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir >= 0) {
        alignas(dirent64) char buffer[4096];
        // Again until a pass removes nothing: removing while listing may
        // let the listing pass over a name.
        for (bool removed = true; removed;) {
            removed = false;
            ::lseek(dir, 0, SEEK_SET);
            for (;;) {
                const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
                    at += e->d_reclen;
                    if (dot_entry(e->d_name)) continue;
                    if (::unlinkat(dir, e->d_name, 0) == 0 ||
                        (errno == EISDIR && ::unlinkat(dir, e->d_name, AT_REMOVEDIR) == 0))
                        removed = true;
                }
            }
        }
        ::close(dir);
    }
    ::rmdir(folder);
}

// A line's text, built without allocation.
struct line {
    char text[3 * PATH_MAX];
    std::size_t length = 0;

    void add(const char* s) {
        for (; *s != '\0' && length < sizeof text; ++s) text[length++] = *s;
    }
    void add_digits(long value, int width) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0 && n < 20);
        while (n < width) digits[n++] = '0';
        while (n > 0 && length < sizeof text) text[length++] = digits[--n];
    }
    void add_octal(mode_t mode) {
        const char digits[] = {static_cast<char>('0' + ((mode >> 9) & 7)), static_cast<char>('0' + ((mode >> 6) & 7)),
                               static_cast<char>('0' + ((mode >> 3) & 7)), static_cast<char>('0' + (mode & 7)), '\0'};
        add(digits);
    }
};

// The date of a count of days since 1970-01-01 (the proleptic Gregorian calendar).
void civil_date(long days, long& year, long& month, long& day) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long of_era = days - era * 146097;
    const long year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const long of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long shifted_month = (5 * of_year + 2) / 153;
    day = of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
}

// "dd.MM.yyyy HH:mm:ss:zzz --> ", the console log's stamp.
void add_time(line& l) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + note_offset.load();
    long seconds = local % 86400, days = local / 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    long year = 0, month = 0, day = 0;
    civil_date(days, year, month, day);
    l.add_digits(day, 2);
    l.add(".");
    l.add_digits(month, 2);
    l.add(".");
    l.add_digits(year, 4);
    l.add(" ");
    l.add_digits(seconds / 3600, 2);
    l.add(":");
    l.add_digits(seconds / 60 % 60, 2);
    l.add(":");
    l.add_digits(seconds % 60, 2);
    l.add(":");
    l.add_digits(now.tv_nsec / 1'000'000, 3);
    l.add(" --> ");
}

void note_kept_mode(const slot& s, const char* journal) {
    const int fd = note_fd.load();
    if (fd < 0) return;
    line l;
    add_time(l);
    l.add(" ****** Warning: Программа остановлена сигналом во время записи в файл БД ");
    l.add(s.path);
    l.add(": рядом с ним остался журнал ");
    l.add(journal);
    l.add(", и файл оставлен доступным для записи (прежние права ");
    l.add_octal(s.mode);
    l.add("), чтобы открывшая его следующей программа откатила незавершённую запись *******\n");
    for (std::size_t done = 0; done < l.length;) {
        const ssize_t n = ::write(fd, l.text + done, l.length - done);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
}

void put_mode_back(const slot& s) {
    char journal[PATH_MAX + 16];
    const std::size_t length = std::strlen(s.path);
    std::memcpy(journal, s.path, length);
    std::memcpy(journal + length, "-journal", sizeof "-journal");
    if (::access(journal, F_OK) == 0)
        note_kept_mode(s, journal);
    else
        ::chmod(s.path, s.mode);
}

void undo() {
    for (slot& s : slots) {
        int expected = set;
        if (!s.state.compare_exchange_strong(expected, taken)) continue;
        switch (s.what) {
            case removal: ::unlink(s.path); break;
            case folder_removal: remove_tree(s.path); break;
            default: put_mode_back(s); break;
        }
    }
}

void on_stop(int signal) {
    const int saved = errno;
    if (!::pthread_equal(::pthread_self(), owner)) {
        // Undone on the main thread, which then ends the program: a second
        // signal waits there, blocked, until the first one's undo is done.
        ::pthread_kill(owner, signal);
        errno = saved;
        return;
    }
    stopping.store(true);
    // What another thread is making comes into the table first.
    while (making.load() != 0) ::poll(nullptr, 0, 1);
    undo();
    // Blocked while this runs: the signal lands again, with its default
    // action, as the handler returns. The others of the three that came
    // meanwhile are dropped: the program ends of the one that stopped it.
    for (int s : stop_signals) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler != on_stop) continue;
        struct sigaction after {};
        after.sa_handler = s == signal ? SIG_DFL : SIG_IGN;
        sigemptyset(&after.sa_mask);
        ::sigaction(s, &after, nullptr);
    }
    ::raise(signal);
    errno = saved;
}

}  // namespace

// Once the undo has begun nothing more is made: the thread waits for the
// end of the program, which that undo brings. An undo running on another
// thread meanwhile waits for the hold's end.
held_off::held_off() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : stop_signals) sigaddset(&signals, s);
    ::pthread_sigmask(SIG_BLOCK, &signals, &before_);
    making.fetch_add(1);
    if (stopping.load()) {
        making.fetch_sub(1);
        for (;;) ::pause();
    }
}

held_off::~held_off() {
    making.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void remove_file(const std::string& path) { add(path, removal, 0); }

void restore_mode(const std::string& path, unsigned m) { add(path, mode_change, static_cast<mode_t>(m)); }

void forget(const std::string& given) {
    const std::string path = absolute(given);
    const held_off hold;
    const std::lock_guard<std::mutex> lock(changes);
    for (slot& s : slots) {
        if (s.state.load() != set || path != s.path) continue;
        int expected = set;
        s.state.compare_exchange_strong(expected, free_slot);
    }
}

int create_file(const std::string& given, int flags) {
    std::string path = given;
    int fd = -1;
    const int error = make_with_entry(path, removal, 0, [&](char* p) {
        fd = ::open(p, flags | O_CREAT | O_EXCL, 0666);
        return fd >= 0 ? 0 : errno;
    });
    errno = error;
    return fd;
}

bool make_folder(std::string& path_template) {
    const int error = make_with_entry(path_template, folder_removal, 0,
                                      [](char* p) { return ::mkdtemp(p) != nullptr ? 0 : errno; });
    errno = error;
    return error == 0;
}

int link_file(const std::string& from, const std::string& name) {
    std::string path = name;
    return make_with_entry(path, removal, 0, [&](char* p) {
        return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, p, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
}

bool raise_mode(const std::string& given, unsigned mode, unsigned raised) {
    std::string path = given;
    const int error = make_with_entry(path, mode_change, static_cast<mode_t>(mode), [&](char* p) {
        return ::chmod(p, static_cast<mode_t>(raised)) == 0 ? 0 : errno;
    });
    errno = error;
    return error == 0;
}

void remove_folder(const std::string& path) {
    remove_tree(absolute(path).c_str());
    forget(path);
}

bool stop_pending() {
    if (stopping.load()) return true;
    sigset_t waiting;
    if (::sigpending(&waiting) != 0) return false;
    for (int s : stop_signals)
        if (sigismember(&waiting, s) == 1) return true;
    return false;
}

void note_to(int fd) {
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    const held_off hold;
    note_offset.store(local.tm_gmtoff);
    const int old = note_fd.exchange(copy);
    if (old >= 0) ::close(old);
}

void install() {
    owner = ::pthread_self();
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int s : stop_signals) sigaddset(&action.sa_mask, s);
    for (int s : stop_signals) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

}  // namespace platform::stop_undo
