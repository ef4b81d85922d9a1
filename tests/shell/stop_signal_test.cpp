// Exports stopped by a signal while they write: SIGINT, SIGTERM and SIGHUP,
// and SIGKILL, which nothing can catch. No temporary file is left beside
// the target, an older file of the same name stays byte for byte, and the
// archive, which the run made writable, gets its mode back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/dump_files.h"
#include "support/file_facts.h"
#include "support/orvan27c_image.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;

// Starts the program with the signals at their defaults, as a terminal
// starts it, whatever this test inherited; its output goes nowhere.
pid_t start_shell(const std::vector<std::string>& args) {
    shell_argv argv(args);
    shell_environment env;
    const pid_t pid = ::fork();
    if (pid == 0) {
        start_as_from_a_terminal();
        ::execve(argv.pointers[0], argv.pointers.data(), env.pointers.data());
        ::_exit(127);
    }
    return pid;
}

// Whether the process writes a file in the folder that has no name yet, or
// one under a temporary name.
bool writes_in(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (target.rfind(folder.string() + "/#", 0) == 0 || target.find(".part-") != std::string::npos) return true;
    }
    return false;
}

// The names in the folder that a run may leave: its temporary files.
std::vector<std::string> temporary_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& name : names_in(folder))
        if (name.find(".part-") != std::string::npos) found.push_back(name);
    return found;
}

class stopped_export : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::temp_dir("stopped_export_archive");
        read_archive(flow_statistics_image().dump(), source());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path source() { return folder_->path() / "source.tdb"; }

    // The archive with `events` more events, read-only as a user may keep it.
    fs::path archive(int events) {
        const fs::path db = dir.path() / "a.tdb";
        // With what a stopped run left beside it.
        for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + side);
        fs::copy_file(source(), db);
        exec_sql(db, "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 99 + " +
                         std::to_string(events) +
                         ") INSERT INTO event(device_id, num, time, str, code) "
                         "SELECT id, i, 133700000000000000 + i * 10000000, 'Событие номер ' || i, 1 FROM device, n");
        ::chmod(db.c_str(), 0444);
        return db;
    }

    support::temp_dir dir{"stopped_export"};

private:
    static support::temp_dir* folder_;
};

support::temp_dir* stopped_export::folder_ = nullptr;

// Each signal lands while the events file is being written (seen in the
// program's open files, not guessed from time): an archive the export
// finishes first is made larger and the run tried again.
TEST_F(stopped_export, a_signal_during_an_export_leaves_nothing_behind) {
    const std::string old_bytes = "an older export\n";
    int events = 50'000;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path out = dir.path() / "out";
        const fs::path target = out / "K1_events.csv";
        for (;;) {
            const fs::path db = archive(events);
            fs::remove_all(out);
            fs::create_directories(out);
            std::ofstream(target, std::ios::binary) << old_bytes;
            const pid_t pid = start_shell({"--mode=export", "--data=events", "--format=csv", "--tdb-file=" + db.string(),
                                           "--device-name=K1", "--output-dir=" + out.string()});
            ASSERT_GT(pid, 0);
            int status = 0;
            bool ended = false;
            while (!writes_in(pid, out)) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!ended) {
                ::kill(pid, signal);
                ::waitpid(pid, &status, 0);
            }
            if (WIFEXITED(status)) {
                // The export was done before the signal came.
                ASSERT_EQ(WEXITSTATUS(status), 0);
                ASSERT_LT(events, 10'000'000) << "the export always ends before the signal";
                events *= 4;
                continue;
            }
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(temporary_files(out), std::vector<std::string>{});
            EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
            EXPECT_EQ(names_in(out), std::vector<std::string>{"K1_events.csv"});
            EXPECT_EQ(read_file(target), old_bytes);
            // Nothing can put the mode back after SIGKILL.
            if (signal != SIGKILL) {
                EXPECT_EQ(mode_of(db), 0444u);
            }
            EXPECT_EQ(sql(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            break;
        }
    }
}

}  // namespace
