#pragma once
// A console or desktop program run traced until it comes to a known point of
// its work (a file call of its own), where a test acts and may stop it by a
// signal; nothing is timed.

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell_rig.h"

namespace shell_test {

struct command {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int as_user = -1;  // the user id the program runs as; -1: this process's
};

// A call the program has just made: opening a file, or writing to one (the
// path the descriptor names), or renaming one (the new name).
struct file_call {
    enum { opened, written, renamed } what;
    std::string path;
};

// The string at ADDRESS in the traced program's memory.
inline std::string traced_string(pid_t pid, unsigned long long address) {
    std::string text;
    const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return text;
    char c = 0;
    while (text.size() < 4096 && ::pread(mem, &c, 1, static_cast<off_t>(address + text.size())) == 1 && c != '\0')
        text += c;
    ::close(mem);
    return text;
}

// The program runs traced until it has made a call `marks` accepts: then,
// while it stands there, `at_point` is done, and it takes the signal (none
// for 0) and runs on untraced. Its wait status, and whether the point was
// reached.
struct traced_end {
    int status = 0;
    bool reached = false;
};

// The exit status of a child that may not be traced here.
constexpr int untraceable = 126;

inline traced_end run_until(const command& c, const std::function<bool(const file_call&)>& marks, int signal,
                            const std::function<void()>& at_point = {}) {
    std::vector<char*> argv, env;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The leak check cannot run in a traced process and would end a run
    // that went well with a failure: a traced run is checked for all else.
    std::vector<std::string> vars = c.env;
    bool sanitizer_options = false;
    for (std::string& e : vars)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            e += ":detect_leaks=0";
            sanitizer_options = true;
        }
    if (!sanitizer_options) vars.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    for (const auto& e : vars) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        start_as_from_a_terminal();
        if (c.as_user >= 0 && !support::become_user(static_cast<unsigned>(c.as_user))) ::_exit(untraceable);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(untraceable);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    traced_end end;
    int status = 0;
    // Stopped at the start of the new program, or ended.
    ::waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) {
        end.status = status;
        return end;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
    long number = -1, descriptor = -1;
    unsigned long long new_name = 0;
    int pass_on = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on)));
        pass_on = 0;
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info {};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
                number = static_cast<long>(info.entry.nr);
                descriptor = static_cast<long>(info.entry.args[0]);
                new_name = number == SYS_rename ? info.entry.args[1] : info.entry.args[3];
                continue;
            }
            if (info.op != PTRACE_SYSCALL_INFO_EXIT || info.exit.is_error) continue;
            file_call call;
            if (number == SYS_openat) {
                call.what = file_call::opened;
                descriptor = static_cast<long>(info.exit.rval);
            } else if (number == SYS_write || number == SYS_pwrite64) {
                call.what = file_call::written;
            } else if (number == SYS_rename || number == SYS_renameat || number == SYS_renameat2) {
                call.what = file_call::renamed;
            } else {
                continue;
            }
            std::error_code ec;
            if (call.what == file_call::renamed)
                call.path = traced_string(pid, new_name);
            else
                call.path =
                    fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), ec).string();
            if (!marks(call)) continue;
            if (at_point) at_point();
            // Pending until the program goes on, untraced, from the open.
            if (signal != 0) ::syscall(SYS_tgkill, pid, pid, signal);
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            ::waitpid(pid, &status, 0);
            end.reached = true;
            break;
        }
        // A signal of the program's own goes on to it; the stop at an exec does not.
        if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) pass_on = WSTOPSIG(status);
    }
    end.status = status;
    return end;
}

// This process's environment, in a UTF-8 locale.
inline std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.emplace_back(*e);
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

}  // namespace shell_test
