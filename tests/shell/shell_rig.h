#pragma once
// Black-box runs of the built tamri_shell: the program as a child process,
// a controller simulator in this process, and readers of what a run leaves
// behind (its log and its archive database).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/file_facts.h"
#include "support/orvan18_image.h"
#include "support/orvan27c_image.h"
#include "support/other_user.h"
#include "support/sim_server.h"
#include "support/simulator.h"

namespace shell_test {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;  // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// The program's command line for execv: its path, then the arguments.
struct shell_argv {
    explicit shell_argv(const std::vector<std::string>& args) : text{TAMRI_SHELL_PATH} {
        text.insert(text.end(), args.begin(), args.end());
        for (auto& a : text) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> text;
    std::vector<char*> pointers;
};

// This process's environment in a UTF-8 locale, made before a fork: the
// child of a process with threads (the simulator's) may only make
// async-signal-safe calls, and setenv allocates.
struct shell_environment {
    shell_environment() {
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LC_ALL=", 7) != 0) text.emplace_back(*e);
        text.emplace_back("LC_ALL=C.UTF-8");
        for (auto& a : text) pointers.push_back(a.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> text;
    std::vector<char*> pointers;
};

// In a child about to exec a program to be stopped by a signal: the
// signals at their defaults, as a terminal starts a program whatever the
// test inherited, and its output going nowhere. System calls only.
inline void start_as_from_a_terminal() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
}

// Runs tamri_shell with the arguments in a UTF-8 locale (in the folder cwd
// when one is given) and waits for it. With a user id the program runs as
// that user, in its group and no other, which only the superuser may ask;
// status 125 when the identity could not be taken.
inline run_result run_shell(const std::vector<std::string>& args, const fs::path& cwd = {}, int as_user = -1) {
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    shell_argv argv(args);
    shell_environment env;

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (as_user >= 0 && !support::become_user(static_cast<unsigned>(as_user))) ::_exit(125);
        ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    run_result r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

using ::read_file;

// The messages of the log's last run (after its last header), without their
// time stamps; a message of several lines stays one message.
inline std::vector<std::string> last_run_messages(const fs::path& log) {
    const std::string text = read_file(log);
    const auto header = text.rfind("Log started at ");
    if (header == std::string::npos) return {};
    static const std::regex entry(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d{3} --> )");
    std::vector<std::string> messages;
    std::istringstream lines(text.substr(text.find('\n', header) + 1));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            messages.push_back(m.suffix());
        else if (!messages.empty())
            messages.back() += "\n" + line;
    }
    return messages;
}

// Rows of a query as text, columns joined by "|".
inline std::vector<std::string> sql(const fs::path& db, const std::string& query) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot open " + db.string());
    }
    std::vector<std::string> rows;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, query.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(handle);
        sqlite3_close(handle);
        throw std::runtime_error(message);
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c) row += '|';
            if (auto* t = sqlite3_column_text(st, c)) row += reinterpret_cast<const char*>(t);
        }
        rows.push_back(row);
    }
    sqlite3_finalize(st);
    sqlite3_close(handle);
    return rows;
}

// Runs SQL that changes the file (a damage a test gives an archive).
inline void exec_sql(const fs::path& db, const std::string& text) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        throw std::runtime_error("cannot open " + db.string());
    }
    char* error = nullptr;
    const int rc = sqlite3_exec(handle, text.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(handle);
    if (rc != SQLITE_OK) throw std::runtime_error(message);
}

// The names in a folder, sorted; none for a folder that is not there.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

constexpr std::uint8_t bus_address = 5;

// A controller on a pseudo-terminal for the length of a test; with a baud
// rate the line is as slow as a real one.
struct pty_controller {
    explicit pty_controller(support::dump_image memory, unsigned baud = 0)
        : sim(std::move(memory), bus_address, comm::framing::serial), server(sim, baud) {
        server.start();
    }
    ~pty_controller() { server.stop(); }
    pty_controller(const pty_controller&) = delete;
    pty_controller& operator=(const pty_controller&) = delete;

    // The connection options, then the others.
    std::vector<std::string> args(const std::vector<std::string>& more) const {
        std::vector<std::string> a{"--serial=" + server.pty_path(), "--addr=5"};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }

    support::controller_sim sim;
    support::sim_server server;
};

// Reads the controller's memory through the program into a new archive, its
// device named K1; the log beside the archive tells why when it fails.
inline void read_archive(support::dump_image memory, const fs::path& db) {
    pty_controller c(std::move(memory));
    const auto r = run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1"}));
    ASSERT_EQ(r.status, 0) << read_file(db.parent_path() / "tamri.log");
}

// The flow controller with its statistics pages and two events.
inline orvan27c_image flow_controller() {
    orvan27c_image image = flow_statistics_image();
    support::stat_channel_pages pages;
    pages.fill(0x32);
    image.put_stat_pages(3, pages);
    return image;
}

// A small orvan18 controller: two named inputs and two events.
inline orvan18_image sample_controller(int variant = 0) {
    orvan18_image img(variant, orvan18_image::newer);
    img.put_input_a(0, {"Насос", "м3/ч", true});
    img.put_input_a(1, {"Клапан", "", true});
    img.put_event(0, {0, 7, 0, orvan18_image::pack_time(2024, 5, 6, 7, 8, 9), 50});
    img.put_event(1, {8, 7, 0, orvan18_image::pack_time(2024, 5, 6, 7, 8, 10), 0, true});
    img.set_ring(0xFFFF, 2);
    return img;
}

// A serial line on a pseudo-terminal that carries the controller's answers
// until it has seen `answered` requests, then stays silent for good.
class fading_line {
public:
    fading_line(support::controller_sim& controller, std::size_t answered)
        : controller_(controller), answered_(answered) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        path_ = ::ptsname(master_);
        // Held open so that the master never sees a hang-up between runs.
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        thread_ = std::thread([this] { serve(); });
    }
    ~fading_line() {
        stop_ = true;
        thread_.join();
        ::close(slave_);
        ::close(master_);
    }
    const std::string& path() const { return path_; }
    // Requests that arrived after the line went silent.
    std::size_t unanswered() const {
        const std::size_t n = controller_.requests().size();
        return n > answered_ ? n - answered_ : 0;
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN)) continue;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            const auto reply = controller_.receive(buffer, static_cast<std::size_t>(n));
            if (controller_.requests().size() > answered_ || reply.data.empty()) continue;
            if (::write(master_, reply.data.data(), reply.data.size()) < 0) continue;
        }
    }

    support::controller_sim& controller_;
    const std::size_t answered_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The log lines of a successful read of every kind of data, after the line
// that opened or created the database.
inline std::vector<std::string> read_steps(const std::string& connection) {
    return {connection,
            "reading version...",
            "reading config ...",
            "saving device configuration ...",
            "reading events archive ...",
            "reading system events archive ...",
            "reading trend data ...",
            "reading statistics data ...",
            "done."};
}

}  // namespace shell_test
