#include "common/platform/stop_undo.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::stop_undo {

namespace {

enum state : int { free_slot, filling, set, taken };
enum kind : int { removal, mode_change };

// An entry; its state moves free -> filling -> set -> free, or set -> taken
// when the handler claims it, so that neither ever reads a half-written path.
struct slot {
    std::atomic<int> state{free_slot};
    int what = removal;
    mode_t mode = 0;
    char path[PATH_MAX] = {};
};

slot slots[64];
// Taken by the program's own changes of the table, never by the handler:
// a set entry's path then changes only under it.
std::mutex changes;

static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the states");

// Absolute: the undo must not depend on the folder the program is in then.
std::string absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    return std::string(cwd) + '/' + path;
}

void add(const std::string& given, int what, mode_t m) {
    const std::string path = absolute(given);
    if (path.empty() || path.size() >= PATH_MAX) return;
    const std::lock_guard<std::mutex> lock(changes);
    for (slot& s : slots) {
        int expected = free_slot;
        if (!s.state.compare_exchange_strong(expected, filling)) continue;
        s.what = what;
        s.mode = m;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.state.store(set);
        return;
    }
}

void on_stop(int signal) {
    const int saved = errno;
    for (slot& s : slots) {
        int expected = set;
        if (!s.state.compare_exchange_strong(expected, taken)) continue;
        if (s.what == removal)
            ::unlink(s.path);
        else
            ::chmod(s.path, s.mode);
    }
    // Blocked while this runs: the signal lands again, with its default
    // action, as the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = saved;
}

}  // namespace

void remove_file(const std::string& path) { add(path, removal, 0); }

void restore_mode(const std::string& path, unsigned m) { add(path, mode_change, static_cast<mode_t>(m)); }

void forget(const std::string& given) {
    const std::string path = absolute(given);
    const std::lock_guard<std::mutex> lock(changes);
    for (slot& s : slots) {
        if (s.state.load() != set || path != s.path) continue;
        int expected = set;
        s.state.compare_exchange_strong(expected, free_slot);
    }
}

void install() {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(s, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

}  // namespace platform::stop_undo
