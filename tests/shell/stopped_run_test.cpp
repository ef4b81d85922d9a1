// Both programs stopped by SIGINT, SIGTERM or SIGHUP at a known point of
// their work: a console export, a statistics workbook being built, a 1.0
// archive being migrated, and the desktop program with a read-only archive
// open. Each program runs traced, and takes the signal when it has just
// opened or written the file that marks the point (the export's file, one of
// the workbook library's part files before the library removes it, the
// archive written over with its old bytes in the rollback journal, the
// archive's index); nothing is timed.
//
// Afterwards every file the folder held is there with its bytes and mode
// (the archive's 0444 put back), and no other is, but for the run's log,
// SQLite's log and index of an archive open in write-ahead mode (its own,
// as after any end of a program that had the archive open: the next open
// takes them in), and the journal of the migration cut short, beside which
// the archive keeps the mode that lets it be rolled back, as the log says.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QCryptographicHash>

#include "support/dump_files.h"
#include "support/file_facts.h"
#include "support/old_archives.h"
#include "support/orvan27c_image.h"
#include "shell_rig.h"
#include "traced_run.h"

namespace {

using namespace shell_test;

std::string md5(const fs::path& p) {
    const std::string bytes = read_file(p);
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Every file below the folder (relative path) with its md5 and mode.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        const std::string what = e.is_regular_file() ? md5(e.path()) : "folder";
        files[fs::relative(e.path(), folder).string()] = what + " " + mode;
    }
    return files;
}

enum class work { events_export, workbook_export, migration, desktop };

struct stopped_run {
    work what;
    int signal;
};

const char* name_of(work w) {
    switch (w) {
        case work::events_export: return "events_export";
        case work::workbook_export: return "workbook_export";
        case work::migration: return "migration_of_1_0";
        default: return "desktop_with_a_0444_archive";
    }
}

void PrintTo(const stopped_run& r, std::ostream* os) { *os << name_of(r.what) << " " << sigabbrev_np(r.signal); }

std::vector<stopped_run> every_run() {
    std::vector<stopped_run> runs;
    for (work w : {work::events_export, work::workbook_export, work::migration, work::desktop})
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) runs.push_back({w, signal});
    return runs;
}

class stopped_runs : public ::testing::TestWithParam<stopped_run> {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::temp_dir("stopped_runs_archives");
        // Events and statistics, as a controller gave them.
        read_archive(flow_controller().dump(), current());
        exec_sql(current(), "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 5099) "
                            "INSERT INTO event(device_id, num, time, str, code) "
                            "SELECT id, i, 133700000000000000 + i * 10000000, 'Событие номер ' || i, 1 FROM device, n");
        old_archives::build(old(), 1, 20'000);
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path current() { return folder_->path() / "current.tdb"; }
    static fs::path old() { return folder_->path() / "old.tdb"; }

    support::temp_dir dir{"stopped_run"};
    // The desktop's settings and runtime files, apart.
    support::temp_dir this_home{"stopped_run_home"};

private:
    static support::temp_dir* folder_;
};

support::temp_dir* stopped_runs::folder_ = nullptr;

INSTANTIATE_TEST_SUITE_P(every_work_and_signal, stopped_runs, ::testing::ValuesIn(every_run()),
                         [](const ::testing::TestParamInfo<stopped_run>& info) {
                             return std::string(name_of(info.param.what)) + "_" + sigabbrev_np(info.param.signal);
                         });

}  // namespace

TEST_P(stopped_runs, leave_nothing_and_the_archive_as_it_was) {
    const stopped_run& r = GetParam();
    const fs::path archive_folder = dir.path() / "archive", out = dir.path() / "out", home = this_home.path();
    fs::create_directories(archive_folder);
    fs::create_directories(out);
    const fs::path archive = archive_folder / "a.tdb";
    fs::copy_file(r.what == work::migration ? old() : current(), archive);
    // An older export of the same name stays as it was.
    std::ofstream(out / "K1_events.csv", std::ios::binary) << "an older export\n";
    std::ofstream(out / "K1_statistics.xlsx", std::ios::binary) << "an older workbook\n";
    ::chmod(archive.c_str(), 0444);
    const auto before = snapshot(dir.path());

    command c;
    c.env = environment();
    std::function<bool(const file_call&)> marks;
    switch (r.what) {
        case work::events_export:
            c.argv = {TAMRI_SHELL_PATH,           "--mode=export", "--data=events", "--format=csv",
                      "--tdb-file=" + archive.string(), "--device-name=K1", "--output-dir=" + out.string()};
            // The export's file, which has no name yet.
            marks = [&](const file_call& f) { return f.path.rfind(out.string() + "/#", 0) == 0; };
            break;
        case work::workbook_export:
            c.argv = {TAMRI_SHELL_PATH, "--mode=export", "--data=stats", "--format=xlsx",
                      "--tdb-file=" + archive.string(), "--device-name=K1", "--output-dir=" + out.string(),
                      "--date=15.10.2024?m"};
            // A part file of the library, just made (below the export
            // folder), which it removes at once.
            marks = [&](const file_call& f) {
                return f.what == file_call::opened && f.path.rfind(out.string() + "/", 0) == 0 &&
                       fs::path(f.path).filename().string().rfind("tmp.", 0) == 0;
            };
            break;
        case work::migration:
            c.argv = {TAMRI_SHELL_PATH,           "--mode=export", "--data=events", "--format=csv",
                      "--tdb-file=" + archive.string(), "--device-name=K1", "--output-dir=" + out.string()};
            // The archive's first page written over, its old bytes in the journal.
            marks = [&](const file_call& f) {
                return f.what == file_call::written && f.path == archive.string() &&
                       fs::exists(archive.string() + "-journal");
            };
            break;
        case work::desktop:
#ifdef TAMRI_QT_PATH
            c.argv = {TAMRI_QT_PATH, archive.string()};
            for (const char* v : {"HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "XDG_CACHE_HOME="})
                c.env.push_back(v + home.string());
            c.env.emplace_back("QT_QPA_PLATFORM=offscreen");
            // The archive's index: SQLite has the archive open.
            marks = [&](const file_call& f) { return f.what == file_call::opened && f.path == archive.string() + "-shm"; };
            break;
#else
            GTEST_SKIP() << "built without the desktop program";
#endif
    }
    const traced_end end = run_until(c, marks, r.signal);
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
        GTEST_SKIP() << "no process may be traced here";
    ASSERT_TRUE(end.reached) << "the run ended before the point: " << end.status;
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), r.signal);

    auto after = snapshot(dir.path());
    // What the run may leave: its log, SQLite's files beside the archive.
    std::set<std::string> left;
    for (const char* name : {"archive/tamri.log", "archive/a.tdb-wal", "archive/a.tdb-shm", "archive/a.tdb-journal"})
        if (after.count(name) != 0 && before.count(name) == 0) left.insert(name);
    for (const auto& name : left) after.erase(name);
    if (r.what == work::migration) {
        // Cut short in its rollback journal: the archive keeps the raised
        // mode, so that whatever opens it next can roll the migration back,
        // and the log says so.
        ASSERT_EQ(left, (std::set<std::string>{"archive/a.tdb-journal", "archive/tamri.log"}));
        EXPECT_EQ(mode_of(archive), 0644u);
        const auto messages = last_run_messages(archive_folder / "tamri.log");
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back(), " ****** Warning: Программа остановлена сигналом во время записи в файл БД " +
                                       archive.string() + ": рядом с ним остался журнал " + archive.string() +
                                       "-journal, и файл оставлен доступным для записи (прежние права 0444), чтобы "
                                       "открывшая его следующей программа откатила незавершённую запись *******");
        // Opened, the archive is rolled back to its bytes of before.
        exec_sql(archive, "SELECT COUNT(*) FROM sqlite_master");
        EXPECT_FALSE(fs::exists(archive.string() + "-journal"));
        ::chmod(archive.c_str(), 0444);
        after = snapshot(dir.path());
        after.erase("archive/tamri.log");
    } else {
        for (const auto& name : left)
            EXPECT_TRUE(name == "archive/tamri.log" || name == "archive/a.tdb-wal" || name == "archive/a.tdb-shm")
                << name;
        EXPECT_EQ(left.count("archive/tamri.log"), r.what == work::desktop ? 0u : 1u);
    }
    EXPECT_EQ(after, before);
    EXPECT_EQ(sql(archive, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}
