// A new archive stopped by a signal while it is built under its name of its
// own: the half-made file goes, and with it the log and index SQLite keeps
// beside it. The signal lands at a known point: SQLite's commit hook on the
// building connection raises it once the log is there.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "common/platform/stop_undo.h"
#include "database/db_fixture.h"
#include "support/folder_listing.h"

namespace {

namespace fs = std::filesystem;
using support::names_in;

int stop_signal = 0;

// On every connection the program opens: a commit on the file being built
// (named "….part-…") with its log beside it takes the signal.
int raise_on_commit(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_commit_hook(
        db,
        [](void* handle) {
            const char* file = sqlite3_db_filename(static_cast<sqlite3*>(handle), "main");
            if (file != nullptr && std::strstr(file, ".part-") != nullptr &&
                ::access((std::string(file) + "-wal").c_str(), F_OK) == 0)
                ::raise(stop_signal);
            return 0;
        },
        db);
    return SQLITE_OK;
}

struct stopped_create {
    int signal;
    database::create_mode mode;
    bool older_archive;
};

void PrintTo(const stopped_create& c, std::ostream* os) {
    *os << sigabbrev_np(c.signal) << (c.older_archive ? " over an older archive" : "");
}

class stopped_creates : public ::testing::TestWithParam<stopped_create> {};

std::vector<stopped_create> every_case() {
    std::vector<stopped_create> cases;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        cases.push_back({signal, database::create_mode::new_only, false});
        cases.push_back({signal, database::create_mode::replace, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(signals, stopped_creates, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<stopped_create>& info) {
                             return std::string(sigabbrev_np(info.param.signal)) +
                                    (info.param.older_archive ? "_replacing" : "_new");
                         });

}  // namespace

// The folder holds what it held before, byte for byte; the program dies of
// the signal.
TEST_P(stopped_creates, the_half_made_archive_goes_with_its_side_files) {
    const stopped_create& c = GetParam();
    db_test::temp_folder dir;
    const fs::path archive = dir / "a.tdb";
    if (c.older_archive) db_test::write_file(archive, "an older archive's bytes");
    const std::vector<std::string> before = names_in(dir.path());
    const pid_t child = ::fork();
    if (child == 0) {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        platform::stop_undo::install();
        stop_signal = c.signal;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(raise_on_commit));
        try {
            database::instance().create(archive, nullptr, c.mode);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the build was not stopped: " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_EQ(names_in(dir.path()), before);
    if (c.older_archive) {
        EXPECT_EQ(db_test::read_file(archive), "an older archive's bytes");
    }
}
