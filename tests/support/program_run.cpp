#include "support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace support {

program_output run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& set) {
    // Made before the fork: the child of a threaded process only execs.
    std::vector<std::string> texts(args);
    std::vector<char*> argv;
    for (std::string& a : texts) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!set.count(v.substr(0, v.find('=')))) variables.push_back(v);
    }
    for (const auto& [name, value] : set) variables.push_back(name + "=" + value);
    std::vector<char*> env;
    for (std::string& v : variables) env.push_back(v.data());
    env.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv.data(), env.data());
        ::_exit(127);
    }
    ::close(out[1]);
    program_output r;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace support
