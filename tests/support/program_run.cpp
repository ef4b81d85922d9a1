/*
 * Starts a program with posix_spawnp, collects its standard output through a pipe and then reaps
 * it. The strings are built first and the pointers into them second. The output is read to its end
 * before waitpid.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace support {

program_output run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& set) {
    std::vector<std::string> texts(args);
    std::vector<char*> argv;
    for (std::string& a : texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        // An entry without '=' is compared whole, as find then gives npos.
        if (!set.count(v.substr(0, v.find('=')))) variables.push_back(v);
    }
    for (const auto& [name, value] : set) variables.push_back(name + "=" + value);
    // Pointers are taken only once variables has its final size; a later push_back could move the
    // strings they point into.
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    // Spawned, not forked: a fork copies this process's whole memory map,
    // and under the sanitizer that copy and the page faults after it cost
    // more than the program's own run.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t child = 0;
    const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), env.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {127, {}};
    }
    ::close(out[1]);
    program_output r;
    char buffer[65536];
    // Read before waiting: a child with more output than the pipe holds would block in its write
    // and never exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        r.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace support
