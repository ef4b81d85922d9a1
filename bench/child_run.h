#pragma once
// A bench's step in a process of its own: what it took from the fork to its
// end, and its own peak resident size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

namespace bench {

struct child_run {
    double seconds = 0;
    long peak_kib = 0;
    bool ok = false;
};

// Runs f in a forked child, whose exit status is f's answer (a child that
// execs a program has that program's).
inline child_run in_child(const std::function<bool()>& f) {
    child_run r;
    std::fflush(stdout);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) _exit(f() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.peak_kib = usage.ru_maxrss;
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return r;
}

}  // namespace bench
