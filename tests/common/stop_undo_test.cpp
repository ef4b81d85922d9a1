// What a program stopped by a signal undoes: in a child process that
// registers a temporary file and a raised mode, then takes the signal.

#include "common/platform/stop_undo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/platform/output_file.h"

namespace fs = std::filesystem;

namespace {

struct scratch {
    fs::path dir;
    scratch() {
        char tmpl[] = "/tmp/stop_undo_test-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~scratch() { fs::remove_all(dir); }
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs `body` in a child that has the handlers installed (with `ignored`
// ignored beforehand when it is not 0); its wait status.
template <class Body>
int in_child(int ignored, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        // As a terminal starts a program, whatever this test inherited.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        if (ignored != 0) ::signal(ignored, SIG_IGN);
        platform::stop_undo::install();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

}  // namespace

// Each signal removes the file being written and puts the archive's mode
// back, and the program still dies of that signal; what was forgotten is
// left alone. A signal ignored from the start stays ignored.
TEST(stop_undo, a_stop_removes_the_temporary_file_and_restores_the_mode) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        scratch s;
        const fs::path archive = s.dir / "a.tdb";
        const fs::path kept = s.dir / "kept.tdb";
        std::ofstream(archive) << "archive";
        std::ofstream(kept) << "kept";
        ::chmod(archive.c_str(), 0444);
        ::chmod(kept.c_str(), 0444);
        const fs::path target = s.dir / "out.csv";
        const int status = in_child(0, [&] {
            ::chmod(archive.c_str(), 0644);
            platform::stop_undo::restore_mode(archive.string(), 0444);
            ::chmod(kept.c_str(), 0644);
            platform::stop_undo::restore_mode(kept.string(), 0444);
            platform::stop_undo::forget(kept.string());
            output_file out(target.string());
            std::ofstream(out.temp_path()) << "half";
            ::raise(signal);
            ::_exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(s.dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.tdb", "kept.tdb"}));
        EXPECT_EQ(mode_of(archive), 0444u);
        EXPECT_EQ(mode_of(kept), 0644u);
    }

    scratch s;
    const fs::path target = s.dir / "out.csv";
    const int status = in_child(SIGHUP, [&] {
        output_file out(target.string());
        ::raise(SIGHUP);
        std::ofstream(out.temp_path()) << "whole";
        out.commit();
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole");
}
