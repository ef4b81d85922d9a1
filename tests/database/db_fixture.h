#pragma once
// Helpers of the database tests: a temporary folder per test, and the sqlite3
// command-line tool as an independent reader and builder of files.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "support/file_facts.h"
#include "support/old_archives.h"
#include "support/other_user.h"

namespace db_test {

namespace fs = std::filesystem;

class temp_folder {
public:
    temp_folder() {
        std::string pattern = (fs::path(::testing::TempDir()) / "tamri-db-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_folder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

using ::read_file;

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

using ::mode_of;

// Runs SQL through the sqlite3 tool on the file; returns what it printed
// ("|" between columns, one line per row). Fails the test on a tool error.
inline std::string cli(const fs::path& db, const std::string& sql) {
    const old_archives::tool_result r = old_archives::run_tool(db, sql);
    EXPECT_EQ(r.status, 0) << "sqlite3 failed: " << r.out;
    return r.out;
}

// Runs `work` in a child process, as an ordinary user (65534) when asked and
// this process is the superuser; its exit status, 10 when the identity could
// not be changed, 99 when work threw. The archive the child opened is closed
// before it ends.
inline int run_child(const std::function<int()>& work, bool as_other_user) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (as_other_user && !support::become_user(65534)) ::_exit(10);
        int code = 0;
        try {
            code = work();
            database::instance().close();
        } catch (...) {
            code = 99;
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body(i) for i below COUNT, each in a child process of its own that
// then closes the archive; the children's exit statuses, once all ended: 0
// when the body returned, 1 when it threw (what on standard error).
inline std::vector<int> in_children(int count, const std::function<void(int)>& body,
                                    const std::function<void()>& started = {}) {
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child < 0) throw std::runtime_error("fork");
        if (child == 0) {
            try {
                body(i);
                database::instance().close();
                ::_exit(0);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                ::_exit(1);
            }
        }
        children.push_back(child);
    }
    if (started) started();
    std::vector<int> statuses;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

}  // namespace db_test
