/*
 * Forks a second process that changes a file at a chosen point of another process's reading, with
 * two pipes as the handshake. The reader sends a byte on arriving and blocks until the owner
 * answers after its step. SQLite callbacks can bring the reader to that point from inside a
 * statement or an open. The object must be made before the reader is forked, so that the reader
 * inherits the pipes, and finish() collects the owner's exit status as the verdict.
 */
#include "support/owner_program.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace support {

owner_program::owner_program(const std::filesystem::path& file, std::string sql, after_step after) {
    sqlite3* s = nullptr;
    start(
        [&] {
            // The connection is opened after the fork, in the process that uses it, because SQLite
            // connections must not be carried across one.
            if (sqlite3_open(file.c_str(), &s) != SQLITE_OK ||
                sqlite3_exec(s, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                std::fprintf(stderr, "the owner's step failed: %s\n", sqlite3_errmsg(s));
                sqlite3_close(s);
                s = nullptr;
                return false;
            }
            if (after == closes) {
                // Closing before the step returns releases the file before the reader is answered;
                // the null pointer makes the later close in at_end a no-op.
                sqlite3_close(s);
                s = nullptr;
            }
            return true;
        },
        after == closes_at_the_next_point ? std::function<void()>([&] {
            sqlite3_close(s);
            s = nullptr;
        })
                                          : std::function<void()>(),
        [&] { sqlite3_close(s); });
}

owner_program::owner_program(const std::function<bool()>& step) {
    start(step, {}, [] {});
}

void owner_program::start(const std::function<bool()>& step, const std::function<void()>& at_next_point,
                          const std::function<void()>& at_end) {
    if (::pipe(to_owner_) != 0 || ::pipe(to_reader_) != 0) throw std::runtime_error("pipe");
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // The parent keeps all four pipe ends for the reader it forks later.
    if (pid_ != 0) return;
    ::close(to_owner_[1]);
    ::close(to_reader_[0]);
    char c = 0;
    // End of file here means the test finished without the reader arriving; the nonzero status
    // makes finish() return false.
    if (::read(to_owner_[0], &c, 1) != 1) ::_exit(2);
    if (!step()) {
        // The reader waits for the step's end, whatever it was: told once
        // this program holds no lock on the file.
        if (::write(to_reader_[1], "f", 1) != 1) ::_exit(4);
        ::_exit(3);
    }
    if (::write(to_reader_[1], "g", 1) != 1) ::_exit(4);
    if (at_next_point) {
        if (::read(to_owner_[0], &c, 1) != 1) ::_exit(5);
        at_next_point();
        if (::write(to_reader_[1], "g", 1) != 1) ::_exit(6);
    }
    // Until the reader and the test let go of the pipe.
    while (::read(to_owner_[0], &c, 1) > 0) {
    }
    at_end();
    ::_exit(0);
}

owner_program::~owner_program() { finish(); }

bool owner_program::arrive_and_wait() {
    char c = 'a';
    // Either answer, 'g' or 'f', gives true: the step has ended, not necessarily succeeded.
    return ::write(to_owner_[1], &c, 1) == 1 && ::read(to_reader_[0], &c, 1) == 1;
}

int owner_program::look(void* self) {
    auto* owner = static_cast<owner_program*>(self);
    if (!owner->stopped_) {
        // Set before waiting so that later callbacks pass straight through. Once its planned
        // answers are given, the owner swallows further bytes without replying, and a repeated
        // arrival would hang.
        owner->stopped_ = true;
        owner->arrive_and_wait();
    }
    // A nonzero return would make SQLite interrupt the statement.
    return 0;
}

void owner_program::stop_at_first_look(sqlite3* connection) {
    sqlite3_progress_handler(connection, 100, &owner_program::look, this);
}

int owner_program::trace(unsigned, void* self, void* statement, void*) {
    auto* owner = static_cast<owner_program*>(self);
    const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // rfind at position 0 is a prefix test on the SQL as prepared, with parameters unexpanded.
    if (!owner->stopped_ && text != nullptr && std::string(text).rfind(owner->sql_start_, 0) == 0) {
        owner->stopped_ = true;
        owner->arrive_and_wait();
    }
    return 0;
}

void owner_program::stop_at_statement(sqlite3* connection, std::string sql_start) {
    sql_start_ = std::move(sql_start);
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, &owner_program::trace, this);
}

namespace {
// SQLite passes no user pointer to an automatic extension, so the waiting object is kept here.
owner_program* at_next_open = nullptr;
}

int owner_program::opened(sqlite3*, const char**, const sqlite3_api_routines*) {
    // The exchange clears the pointer first: the extension stays registered, but later opens find
    // null and go on.
    if (owner_program* owner = std::exchange(at_next_open, nullptr)) owner->arrive_and_wait();
    return SQLITE_OK;
}

void owner_program::stop_at_next_open() {
    at_next_open = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&owner_program::opened));
}

bool owner_program::finish() {
    if (pid_ <= 0) return false;
    // Closing must precede waitpid, since the owner ends on end of file. A reader still alive
    // holds its own copies and would keep this waiting.
    for (int* fd : {&to_owner_[0], &to_owner_[1], &to_reader_[0], &to_reader_[1]}) {
        ::close(*fd);
        *fd = -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes the destructor's call do nothing after an explicit finish().
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace support
