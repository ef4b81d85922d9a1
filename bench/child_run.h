#pragma once
// A bench's step in a process of its own: what it took from the fork to its
// end, and its own peak resident size; the bench's folder.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Runs the program (ARGS: its path and arguments) with its standard output
// in the file OUT.
inline child_run run_program(const std::vector<std::string>& args, const std::filesystem::path& out) {
    return in_child([&] {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        ::dup2(fd, 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return false;
    });
}

// The bench's folder: GIVEN, made where missing and kept afterwards, or (for
// null) a new one under the temporary folder, named after the bench, which
// the bench removes. Empty when it could not be made.
inline std::filesystem::path bench_folder(const char* given, const std::string& bench) {
    if (given) {
        std::error_code ec;
        std::filesystem::create_directories(given, ec);
        return ec ? std::filesystem::path() : std::filesystem::path(given);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / (bench + "_XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

}  // namespace bench
