// Runs of tamri_shell where things go wrong around it: damaged archives, an
// archive exported while it is being read into, two runs creating the same
// archive, links as archive paths, a full disk, colliding file names.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <map>
#include <optional>
#include <thread>

#include "support/dump_files.h"
#include "support/folder_listing.h"
#include "support/full_disk.h"
#include "support/small_disk.h"
#include "support/orvan27c_image.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;

const std::string stats_date = "--date=15.10.2024?m";

// One archive read from the flow controller, shared by the tests that only
// export from copies of it.
class archive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::temp_dir("shell_archive");
        pty_controller c(flow_controller().dump());
        const auto r = run_shell(c.args({"--tdb-file=" + source().string(), "--device-name=K1"}));
        ASSERT_EQ(r.status, 0) << read_file(folder_->path() / "tamri.log");
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path source() { return folder_->path() / "source.tdb"; }

    // A copy of the archive in the test's own folder.
    fs::path copy(const std::string& name = "a.tdb") {
        const fs::path p = dir.path() / name;
        fs::copy_file(source(), p, fs::copy_options::overwrite_existing);
        return p;
    }
    std::vector<std::string> export_args(const fs::path& db, const std::string& data, const std::string& format,
                                         const fs::path& out) {
        std::vector<std::string> a{"--mode=export", "--data=" + data, "--format=" + format,
                                   "--tdb-file=" + db.string(), "--device-name=K1", "--output-dir=" + out.string()};
        if (data == "stats") a.push_back(stats_date);
        return a;
    }

    support::temp_dir dir{"shell_reliability"};

private:
    static support::temp_dir* folder_;
};

support::temp_dir* archive::folder_ = nullptr;

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// An archive that loads only in part is no archive to export from: each
// damage with each export form fails the run, says why, and writes nothing.
TEST_F(archive, damaged_archives_fail_every_export_with_the_reason) {
    struct damage {
        const char* name;
        const char* sql;     // empty: the archive as it was read
        const char* reason;  // part of the logged error
    };
    const damage damages[] = {
        {"intact", "", ""},
        {"colour_scheme_json", "INSERT OR REPLACE INTO color_scheme(device_id, colors) SELECT id, '{\"trends\": ' FROM device",
         "parse error"},
        {"channel_name_utf8", "UPDATE channel SET name = CAST(X'46FF' AS TEXT) WHERE name = 'FLOW'", "utf8"},
        {"trend_name_utf8", "INSERT INTO trend(device_id, num, name) SELECT id, 7, CAST(X'C0' AS TEXT) FROM device",
         "utf"},
        {"unknown_model", "UPDATE device SET mod = X'FF0102'", "Недопустимая модификация контроллера"},
    };
    const struct {
        const char* data;
        const char* format;
    } forms[] = {{"events", "csv"}, {"events", "xml"}, {"stats", "xml"}, {"stats", "html"}, {"stats", "xlsx"}};

    for (const damage& d : damages) {
        const fs::path db = copy();
        if (*d.sql) exec_sql(db, d.sql);
        for (const auto& f : forms) {
            SCOPED_TRACE(std::string(d.name) + " " + f.data + " " + f.format);
            const fs::path out = dir.path() / "out";
            fs::remove_all(out);
            const auto r = run_shell(export_args(db, f.data, f.format, out));
            const auto messages = last_run_messages(dir.path() / "tamri.log");
            ASSERT_FALSE(messages.empty());
            if (!*d.sql) {
                EXPECT_EQ(r.status, 0);
                EXPECT_FALSE(names_in(out).empty());
                continue;
            }
            EXPECT_EQ(r.status, 1);
            ASSERT_EQ(messages.size(), 4u);
            EXPECT_EQ(messages[0], "opening database file: " + db.string() + " ...");
            EXPECT_TRUE(starts_with(messages[1], " ****** Error: ")) << messages[1];
            EXPECT_NE(messages[1].find(d.reason), std::string::npos) << messages[1];
            EXPECT_EQ(messages[2], "failed to open the database.");
            EXPECT_EQ(messages[3], "could not open database or device. close.");
            EXPECT_EQ(names_in(out), std::vector<std::string>{});
        }
    }
}

// The log names what is wrong with a file that is no archive of ours.
TEST_F(archive, archives_that_cannot_be_opened_are_logged_with_the_reason) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string reason;
    } cases[] = {
        {"text.tdb", [](const fs::path& p) { std::ofstream(p) << std::string(2000, 't'); },
         "это не файл базы данных SQLite"},
        {"newer.tdb", [&](const fs::path& p) {
             fs::copy_file(source(), p);
             exec_sql(p, "UPDATE meta SET value = '3.0' WHERE name = 'version'");
         },
         "формат 3.0 новее, чем знает эта программа (2.5)"},
        {"empty.tdb", [](const fs::path& p) { std::ofstream{p}; }, "файл пуст"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir.path() / c.name;
        c.make(p);
        const auto r = run_shell({"--mode=export", "--data=events", "--tdb-file=" + p.string(), "--device-name=K1"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
                  (std::vector<std::string>{"opening database file: " + p.string() + " ...",
                                            " ****** Error: Неизвестный формат файла БД " + p.string() + ": " +
                                                c.reason + " *******",
                                            "failed to open the database.",
                                            "could not open database or device. close."}));
    }
}

// A folder given the archive's name is said to be a folder, not a file of
// an unknown format.
TEST_F(archive, a_folder_named_as_the_archive_is_logged_as_a_folder) {
    const fs::path p = dir.path() / "x.tdb";
    fs::create_directory(p);
    const auto r = run_shell({"--mode=export", "--data=events", "--tdb-file=" + p.string(), "--device-name=K1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(last_run_messages(dir.path() / "tamri.log"),
              (std::vector<std::string>{"opening database file: " + p.string() + " ...",
                                        " ****** Error: Не удалось открыть файл БД " + p.string() +
                                            ": это папка, а не файл *******",
                                        "failed to open the database.",
                                        "could not open database or device. close."}));
}

// An export that cannot write its file says which file and why, and leaves
// nothing behind.
TEST_F(archive, export_failures_name_the_file_and_the_reason) {
    const fs::path db = copy();
    const fs::path taken = dir.path() / "taken";
    fs::create_directory(taken);
    fs::create_directory(taken / "r.csv");
    fs::create_directory(taken / "r.xlsx");
    std::ofstream(dir.path() / "blocker") << "x";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string error;  // after " ****** Error: "
        const char* failed;
    } cases[] = {
        {"events_file_is_a_folder",
         {"--data=events", "--format=csv", "--output-file=" + (taken / "r.csv").string()},
         "Не удалось записать файл " + (taken / "r.csv").string() + ": Is a directory",
         "events exporting failed."},
        {"workbook_file_is_a_folder",
         {"--data=stats", "--format=xlsx", "--output-file=" + (taken / "r.xlsx").string(), stats_date},
         "Не удалось записать файл " + (taken / "r.xlsx").string() + ": Is a directory",
         "statistics export files not generated."},
        {"folder_cannot_be_made",
         {"--data=stats", "--format=xml", "--output-dir=" + (dir.path() / "blocker" / "out").string(), stats_date},
         "Не удалось создать папку " + (dir.path() / "blocker" / "out").string() + "/: Not a directory",
         "statistics export files not generated."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--mode=export", "--tdb-file=" + db.string(), "--device-name=K1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_shell(args);
        EXPECT_EQ(r.status, 1);
        const auto messages = last_run_messages(dir.path() / "tamri.log");
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[2], " ****** Error: " + c.error + " *******");
        EXPECT_EQ(messages[3], c.failed);
        EXPECT_EQ(names_in(taken), (std::vector<std::string>{"r.csv", "r.xlsx"}));
        EXPECT_TRUE(fs::is_empty(taken / "r.csv"));
        EXPECT_TRUE(fs::is_empty(taken / "r.xlsx"));
    }
}

// A read of several seconds over a slow serial line while the same archive is
// exported again and again: the read completes, and so does every export.
TEST_F(archive, a_long_read_completes_while_the_archive_is_exported) {
    const fs::path db = copy();
    pty_controller slow(flow_controller().dump(), 115200);
    auto read = std::async(std::launch::async, [&] {
        return run_shell(slow.args({"--tdb-file=" + db.string(), "--device-name=K1"}));
    });
    std::vector<int> statuses;
    const std::vector<std::pair<std::string, std::string>> forms = {{"events", "csv"}, {"stats", "xml"}};
    while (statuses.size() < 15 ||
           read.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (statuses.size() >= 60) break;
        const auto& f = forms[statuses.size() % forms.size()];
        statuses.push_back(run_shell(export_args(db, f.first, f.second, dir.path() / "out")).status);
    }
    const run_result r = read.get();
    const std::string log = read_file(dir.path() / "tamri.log");
    EXPECT_EQ(r.status, 0) << log;
    EXPECT_EQ(log.find(" ****** Error"), std::string::npos) << log;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), static_cast<long>(statuses.size()));
    // The read did reach the end while exports ran.
    EXPECT_GE(statuses.size(), 15u);
    EXPECT_NE(log.find("done."), std::string::npos);
    EXPECT_EQ(sql(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

using support::folder_listing;

// The names of the folder's files that USER owns (find -user), sorted.
std::vector<std::string> owned_by(const fs::path& folder, uid_t user) {
    std::vector<std::string> names;
    for (const auto& name : names_in(folder)) {
        struct stat st {};
        if (::lstat((folder / name).c_str(), &st) == 0 && st.st_uid == user) names.push_back(name);
    }
    return names;
}

constexpr int nobody = 65534;

// The owner's archive in a folder every user writes to (a sticky one), with
// no log yet, or a log of its owner's or of the other user's.
class owners_folder : public archive {
protected:
    enum class earlier_log { none, owners, other_users };

    void SetUp() override {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory(shared);
        fs::permissions(shared, fs::perms(01777));
        fs::copy_file(source(), db);
        fs::permissions(db, fs::perms(0644));
    }
    void put_log(earlier_log kind) {
        if (kind == earlier_log::none) return;
        std::ofstream(log) << "an earlier run's log\n";
        fs::permissions(log, fs::perms(0644));
        if (kind == earlier_log::other_users) {
            ASSERT_EQ(::chown(log.c_str(), nobody, nobody), 0);
        }
    }

    const fs::path shared = dir.path() / "shared", db = shared / "a.tdb", log = shared / "tamri.log";
};

// A user who may read the archive but not write it exports its statistics:
// the files are made, and the owner's folder is as it was, names, owners,
// modes and bytes. Such a run makes no log there: it writes to a log that
// is there and that it may write, else its messages go to standard error.
// The owner's export that follows keeps (or makes) the log as its own, and
// another user's run after it leaves that log as the owner's run left it.
TEST_F(owners_folder, another_user_exports_leaving_the_owners_folder_as_it_was) {
    const struct {
        const char* name;
        earlier_log kind;
    } rows[] = {{"no_log", earlier_log::none}, {"owners_log", earlier_log::owners},
                {"other_users_log", earlier_log::other_users}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(shared);
        SetUp();
        put_log(row.kind);
        const bool other_writes_log = row.kind == earlier_log::other_users;
        const fs::path out = dir.path() / "out", owners_out = dir.path() / "owners_out";
        fs::remove_all(out);
        fs::remove_all(owners_out);
        fs::create_directory(out);
        fs::permissions(out, fs::perms(0777));

        // The other user's export: the log is written only where it may be.
        auto before = folder_listing(shared);
        const run_result r = run_shell(export_args(db, "stats", "xml", out), {}, nobody);
        if (r.status == 125) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::is_empty(out));
        EXPECT_EQ(r.err.find(" ****** Error"), std::string::npos) << r.err;
        auto after = folder_listing(shared);
        if (other_writes_log) {
            const std::string earlier = before.at("tamri.log");
            ASSERT_EQ(after.at("tamri.log").substr(0, earlier.size()), earlier);
            after.erase("tamri.log");
            before.erase("tamri.log");
            EXPECT_EQ(last_run_messages(log).back(), "exporting statistics data ...");
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(" --> exporting statistics data ..."), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(row.kind == earlier_log::none
                                     ? "No log file is made beside an archive this user may not write (" +
                                           log.string() + ")"
                                     : "Could not open the log file: " + log.string() + " (Permission denied)"),
                      std::string::npos)
                << r.err;
        }
        EXPECT_TRUE(after == before);
        EXPECT_EQ(owned_by(shared, nobody),
                  other_writes_log ? std::vector<std::string>{"tamri.log"} : std::vector<std::string>{});

        // The owner's export as before; a log it makes is its own.
        EXPECT_EQ(run_shell(export_args(db, "stats", "xml", owners_out)).status, 0) << read_file(log);
        EXPECT_EQ(folder_listing(owners_out).size(), folder_listing(out).size());
        EXPECT_EQ(names_in(shared), (std::vector<std::string>{"a.tdb", "tamri.log"}));
        EXPECT_EQ(owned_by(shared, nobody),
                  other_writes_log ? std::vector<std::string>{"tamri.log"} : std::vector<std::string>{});
        EXPECT_EQ(last_run_messages(log).back(), "exporting statistics data ...");

        // And the other user's run after it.
        before = folder_listing(shared);
        EXPECT_EQ(run_shell(export_args(db, "stats", "xml", out), {}, nobody).status, 0);
        after = folder_listing(shared);
        if (other_writes_log) {
            EXPECT_GT(after.at("tamri.log").size(), before.at("tamri.log").size());
            after.erase("tamri.log");
            before.erase("tamri.log");
        }
        EXPECT_TRUE(after == before);
        EXPECT_EQ(sql(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

// A read stores what it reads: another user's archive is refused before the
// controller is asked anything, and the folder is left as it was, a log
// there too; the refusal is told on standard error.
TEST_F(owners_folder, another_users_read_is_refused_leaving_the_folder_as_it_was) {
    for (const earlier_log kind : {earlier_log::none, earlier_log::owners}) {
        SCOPED_TRACE(kind == earlier_log::none ? "no log" : "the owner's log");
        fs::remove_all(shared);
        SetUp();
        put_log(kind);
        const auto before = folder_listing(shared);

        const run_result r = run_shell(
            {"--ip=127.0.0.1", "--addr=1", "--tdb-file=" + db.string(), "--device-name=K9"}, {}, nobody);
        if (r.status == 125) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(" -->  ****** Error: Нет доступа на запись к файлу БД " + db.string() + " *******"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("reading version"), std::string::npos) << r.err;
        EXPECT_TRUE(folder_listing(shared) == before);
        EXPECT_EQ(sql(db, "SELECT count(*) FROM device WHERE name = 'K9'"), std::vector<std::string>{"0"});
    }
}

// The other user is in none of the owner's groups: an archive only its
// owner's group may read (0640 root:root) is none of that user's, even
// where the owner is in group 0 besides its own.
TEST_F(owners_folder, an_archive_only_the_owners_group_may_read_is_not_exported_by_another_user) {
    const support::in_group_zero group_zero;
    if (!group_zero.set()) GTEST_SKIP() << "cannot change this process's groups (not root)";
    ASSERT_EQ(::chown(db.c_str(), 0, 0), 0);
    fs::permissions(db, fs::perms(0640));
    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    fs::permissions(out, fs::perms(0777));
    const auto before = folder_listing(shared);

    const run_result r = run_shell(export_args(db, "events", "csv", out), {}, nobody);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(" --> failed to open the database."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Нет доступа на чтение к файлу БД " + db.string()), std::string::npos) << r.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    EXPECT_TRUE(folder_listing(shared) == before);
}

// Another user's export naming what is no .tdb file in the owner's folder (a
// folder in it, the folder itself, copies of the archive under other
// suffixes): nothing is exported, the console says why, and no file of that
// user appears in the owner's folder, whose every file stays as it was.
TEST_F(owners_folder, another_users_export_of_what_is_no_archive_says_why_and_leaves_no_log) {
    const fs::path sub = shared / "sub", out = dir.path() / "out";
    fs::create_directory(sub);
    fs::permissions(sub, fs::perms(0755));
    for (const char* name : {"a.TDB", "a.tdb.bak", "archive.db"}) {
        fs::copy_file(db, shared / name);
        fs::permissions(shared / name, fs::perms(0644));
    }
    fs::create_directory(out);
    fs::permissions(out, fs::perms(0777));
    const std::string names[] = {sub.string(), shared.string() + "/", (shared / "a.TDB").string(),
                                 (shared / "a.tdb.bak").string(), (shared / "archive.db").string()};
    const auto before = folder_listing(shared);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const run_result r = run_shell(export_args(name, "events", "csv", out), {}, nobody);
        if (r.status == 125) GTEST_SKIP() << "cannot take another user's identity (not root)";
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(" -->  ****** Error: Файл базы данных должен иметь расширение .tdb *******"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(owned_by(shared, nobody), std::vector<std::string>{});
        EXPECT_TRUE(folder_listing(shared) == before);
        EXPECT_TRUE(fs::is_empty(out));
    }
}

// Runs that create the same new archive at the same moment: one makes it,
// the others use it, and nothing half-made is ever left under its name.
TEST(shell_reliability, simultaneous_creators_share_one_whole_archive) {
    support::temp_dir dir("shell_creators");
    const fs::path db = dir.path() / "new.tdb";
    constexpr int runs = 5;
    std::vector<std::unique_ptr<pty_controller>> controllers;
    for (int i = 0; i < runs; ++i) controllers.push_back(std::make_unique<pty_controller>(sample_controller().dump()));
    std::vector<std::future<run_result>> results;
    for (int i = 0; i < runs; ++i)
        results.push_back(std::async(std::launch::async, [&, i] {
            return run_shell(controllers[i]->args(
                {"--tdb-file=" + db.string(), "--device-name=K" + std::to_string(i + 1), "--data=events"}));
        }));
    for (auto& f : results) EXPECT_EQ(f.get().status, 0) << read_file(dir.path() / "tamri.log");
    EXPECT_EQ(sql(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(sql(db, "SELECT count(*) FROM device"), std::vector<std::string>{std::to_string(runs)});
    // No file made aside is left (SQLite may keep its log and index files).
    auto names = names_in(dir.path());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return n == "new.tdb-wal" || n == "new.tdb-shm"; }),
                names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.tdb", "tamri.log"}));

    // And the next run into it.
    const auto r = run_shell(controllers[0]->args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"}));
    EXPECT_EQ(r.status, 0);
}

// A link given as the archive path that leads nowhere (an unmounted share)
// or round in a loop is reported and left where it is.
TEST(shell_reliability, a_link_to_nowhere_as_archive_path_is_left_alone) {
    support::temp_dir dir("shell_links");
    const fs::path dangling = dir.path() / "share.tdb";
    fs::create_symlink("/nonexistent-share-of-test/archive.tdb", dangling);
    const fs::path loop = dir.path() / "loop.tdb";
    fs::create_symlink(dir.path() / "loop2.tdb", loop);
    fs::create_symlink(loop, dir.path() / "loop2.tdb");
    const auto before = names_in(dir.path());
    const struct {
        fs::path link;
        std::string reason;
    } cases[] = {{dangling, "No such file or directory"}, {loop, "Too many levels of symbolic links"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link.string());
        const auto r = run_shell({"--tdb-file=" + c.link.string(), "--serial=/nonexistent-port-of-test"});
        EXPECT_EQ(r.status, 1);
        const auto messages = last_run_messages(dir.path() / "tamri.log");
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], "creating database file: " + c.link.string() + " ...");
        EXPECT_EQ(messages[1], " ****** Error: Файл БД " + c.link.string() + " недоступен: " + c.reason + " *******");
        EXPECT_TRUE(fs::is_symlink(c.link));
    }
    auto after = names_in(dir.path());
    after.erase(std::remove(after.begin(), after.end(), "tamri.log"), after.end());
    EXPECT_EQ(after, before);
}

// Runs the program with `folder` on a file system of its own of one page (a
// tmpfs in a private mount namespace); gives the run's status and what the
// folder held afterwards, or nothing when no such file system can be made.
std::optional<std::pair<int, std::vector<std::string>>> run_on_a_full_disk(const std::vector<std::string>& args,
                                                                           const fs::path& folder) {
    const auto text = support::in_small_disk(folder, "4k", [&] {
        const run_result r = run_shell(args);
        std::string report = std::to_string(r.status) + "\n";
        for (const auto& name : names_in(folder)) report += name + "\n";
        return report;
    });
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    std::pair<int, std::vector<std::string>> result;
    lines >> result.first;
    for (std::string line; std::getline(lines >> std::ws, line);) result.second.push_back(line);
    return result;
}

// An export run onto a full disk in folder OUT: it fails and leaves nothing
// there. What the run wrote to LOG; nothing when no such disk can be made.
std::optional<std::vector<std::string>> full_disk_export(const std::vector<std::string>& args, const fs::path& out,
                                                         const fs::path& log) {
    const auto result = run_on_a_full_disk(args, out);
    if (!result) return std::nullopt;
    EXPECT_EQ(result->first, 1);
    EXPECT_EQ(result->second, std::vector<std::string>{});
    return last_run_messages(log);
}

// Statistics files that do not fit on the disk: no truncated or empty file,
// and the log says which file and why.
TEST_F(archive, a_full_disk_leaves_no_partial_statistics_file) {
    const fs::path db = copy();
    const fs::path out = dir.path() / "small";
    fs::create_directory(out);
    for (const char* format : {"xml", "html", "xlsx"}) {
        SCOPED_TRACE(format);
        const auto run = full_disk_export(export_args(db, "stats", format, out), out, dir.path() / "tamri.log");
        if (!run) GTEST_SKIP() << "no file system of its own can be made here";
        const std::vector<std::string>& messages = *run;
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[1], "exporting statistics data ...");
        EXPECT_TRUE(starts_with(messages[2], " ****** Error: Не удалось записать файл " + out.string() + "/"))
            << messages[2];
        // Under the name it was being written as, not the one kept for names
        // the file system refuses.
        if (std::string(format) != "xlsx") {
            EXPECT_EQ(messages[2].find("-chan."), std::string::npos) << messages[2];
        }
        EXPECT_NE(messages[2].find(": в папке " + out.string() + " нет места *******"), std::string::npos) << messages[2];
        EXPECT_EQ(messages[3], "statistics export files not generated.");
    }
}

// An events file that does not fit on the disk: the log says that the
// folder has no room, whether the disk filled while the last part was written (a few
// events) or in the middle of a large write (many).
TEST_F(archive, a_full_disk_fails_the_events_export_with_the_system_reason) {
    const fs::path out = dir.path() / "small";
    fs::create_directory(out);
    for (const int events : {100, 1000}) {
        const fs::path db = copy();
        exec_sql(db, "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 99 + " +
                         std::to_string(events) +
                         ") INSERT INTO event(device_id, num, time, str, code) "
                         "SELECT id, i, 133700000000000000 + i * 10000000, 'Событие номер ' || i, 1 FROM device, n");
        SCOPED_TRACE(std::to_string(events) + " events");
        const auto run = full_disk_export(export_args(db, "events", "csv", out), out, dir.path() / "tamri.log");
        if (!run) GTEST_SKIP() << "no file system of its own can be made here";
        const std::vector<std::string>& messages = *run;
        ASSERT_GE(messages.size(), 3u);
        EXPECT_EQ(messages[2], " ****** Error: Не удалось записать файл " + (out / "K1_events.csv").string() +
                                   ": в папке " + out.string() + " нет места *******");
    }
}

// A controller whose event ring is full: a thousand events.
orvan18_image full_ring_controller() {
    orvan18_image img = sample_controller();
    for (int i = 0; i < 1000; ++i)
        img.put_event(i, {static_cast<std::uint16_t>(i % 8), 7, 0,
                          orvan18_image::pack_time(2024, 5, 6, 7, i / 60 % 60, i % 60), 0, i == 999});
    img.set_ring(999, 1000);
    return img;
}

// A read whose archive's folder fills while it stores what it read: the run
// fails naming the full folder, not with SQLite's "database or disk is
// full", and the archive keeps what it held. The folder fills as the
// configuration is stored, or, with room for that, as the events are stored
// with the many older ones, which another program numbered from 0 and the
// read numbers anew.
TEST(shell_reliability, a_full_archive_folder_ends_the_read_naming_the_folder) {
    support::temp_dir dir("shell_full_read");
    const fs::path small = dir.path() / "small", db = small / "a.tdb", result = dir.path() / "result";
    pty_controller c(full_ring_controller().dump());
    const struct {
        const char* name;
        int stored_events;
        off_t room;
        const char* step;  // the step during which the folder fills
    } rows[] = {
        {"configuration", 0, 64 << 10, "reading config ..."},
        {"events", 50'000, 512 << 10, "reading events archive ..."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The device and its configuration are there before.
        const fs::path built = dir.path() / (std::string(row.name) + ".tdb");
        ASSERT_EQ(run_shell(c.args({"--tdb-file=" + built.string(), "--device-name=K1", "--data=stats"})).status, 0);
        exec_sql(built, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                            std::to_string(row.stored_events) +
                            ") INSERT INTO event(device_id, num, time, str, code) "
                            "SELECT id, i, 133000000000000000 + i * 10000000, 'Событие номер ' || i, 1 "
                            "FROM device, n WHERE " + std::to_string(row.stored_events) + " > 0");
        const std::string query = "SELECT count(*) FROM event UNION ALL SELECT count(*) FROM channel";
        const auto before = sql(built, query);
        fs::remove_all(small);
        fs::remove_all(result);
        fs::create_directory(small);
        fs::create_directory(result);
        const auto text = support::in_small_disk(small, "16m", [&] {
            fs::copy_file(built, db);
            if (!support::fill_leaving(small, row.room)) return std::string("no filler");
            const run_result r = run_shell(c.args({"--tdb-file=" + db.string(), "--device-name=K1", "--data=events"}));
            for (const auto& name : names_in(small))
                if (name != "filler") fs::copy_file(small / name, result / name);
            return std::to_string(r.status);
        });
        if (!text) GTEST_SKIP() << "no file system of its own can be made here";
        EXPECT_EQ(*text, "1");
        const auto messages = last_run_messages(result / "tamri.log");
        ASSERT_GE(messages.size(), 2u) << read_file(result / "tamri.log");
        EXPECT_EQ(messages[messages.size() - 2], row.step);
        EXPECT_EQ(messages.back(), " ****** Error: Не удалось записать в файл БД " + db.string() + ": в папке " +
                                       small.string() + " нет места *******");
        EXPECT_EQ(sql(result / "a.tdb", query), before);
        EXPECT_EQ(sql(result / "a.tdb", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }
}

// Two statistics kinds of one input whose name holds "/": both fall back to
// the designation, and each gets a file of its own.
TEST_F(archive, colliding_statistics_file_names_are_numbered) {
    const fs::path db = copy();
    exec_sql(db, "UPDATE channel SET name = 'A/B' WHERE name = 'FLOW';"
                 "INSERT INTO stat_channel(device_id, channel_num, type) SELECT device_id, channel_num, 2 "
                 "FROM stat_channel;"
                 "INSERT INTO stat_channel(device_id, channel_num, type) SELECT device_id, channel_num, 5 "
                 "FROM stat_channel WHERE type = 2;");
    const std::string descr = sql(db, "SELECT descr FROM channel WHERE name = 'A/B'").at(0);
    for (const char* format : {"xml", "html"}) {
        SCOPED_TRACE(format);
        const fs::path out = dir.path() / format;
        const auto r = run_shell(export_args(db, "stats", format, out));
        EXPECT_EQ(r.status, 0);
        const std::string ext = std::string(".") + format;
        EXPECT_EQ(names_in(out), (std::vector<std::string>{descr + "-chan" + ext, descr + "-chan2" + ext,
                                                           descr + "-chan3" + ext}));
        // Three documents of three kinds, not one written three times.
        std::set<std::string> contents;
        for (const auto& name : names_in(out)) contents.insert(read_file(out / name));
        EXPECT_EQ(contents.size(), 3u);
    }
}

}  // namespace
