// The statistics export of many files (a file per channel, or a workbook
// built from part files) cut short at a known point of its writing: the
// archive changed by its owner under another user's reading (the export is
// refused at its end), SIGTERM, and SIGKILL. The program runs traced and
// comes to the point when it opens its tenth file of the export (the
// workbook: a part file of the library); nothing is timed.
//
// Afterwards the folder holds what it held, an older file named as one of
// the export's byte for byte, and nothing of the run; after SIGKILL, which
// nothing can clean up after, the next export of the kind into the folder
// leaves only its own files. A live export's work folder is not taken by a
// second export into the same folder meanwhile, a user's folder named as a
// work folder by no export, and another program's lock on the folder stops
// no export. A link of another user's at an export file's name in a shared
// sticky folder is not followed. A stop that comes while the files are
// being renamed into place leaves all of them or none.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCryptographicHash>

#include "shell_export/export_fixture.h"
#include "support/dump_files.h"
#include "support/file_facts.h"
#include "support/folder_listing.h"
#include "support/work_folder_marks.h"
#include "shell_rig.h"
#include "traced_run.h"

namespace {

using namespace shell_test;

constexpr int other_user = 65534;
// Channels added to the controller's own: enough files that the point comes
// well before the last.
constexpr int added_channels = 40;

struct export_kind {
    const char* name;
    const char* format;
    const char* extension;  // of the files; empty for the workbook
};

const export_kind xml{"xml", "xml", ".xml"};
const export_kind html{"html", "html", ".html"};
const export_kind xlsx{"xlsx", "xlsx", ""};

// How the run is cut short; `none`: it is let go on.
enum class cut { refused, sigterm, sigkill, none };

struct cut_case {
    cut how;
    export_kind kind;
};

std::string case_name(const cut_case& c) {
    const char* how = c.how == cut::refused   ? "refused"
                      : c.how == cut::sigterm ? "SIGTERM"
                      : c.how == cut::sigkill ? "SIGKILL"
                                              : "live";
    return std::string(how) + "_" + c.kind.name;
}

void PrintTo(const cut_case& c, std::ostream* os) { *os << case_name(c); }

// The point: the export's tenth file opened below the folder (one with no
// name yet, or one of the export's extension); for the workbook, a part
// file of the library just made, which it removes at once.
std::function<bool(const file_call&)> export_point(const export_kind& kind, const fs::path& out) {
    auto count = std::make_shared<int>(0);
    const std::string below = out.string() + "/";
    return [=](const file_call& f) {
        if (f.what != file_call::opened || f.path.rfind(below, 0) != 0) return false;
        const std::string name = fs::path(f.path).filename().string();
        if (*kind.extension == '\0') return name.rfind("tmp.", 0) == 0;
        const bool exported = f.path.rfind(below + "#", 0) == 0 ||
                              (name.size() > std::strlen(kind.extension) &&
                               name.compare(name.size() - std::strlen(kind.extension), std::string::npos,
                                            kind.extension) == 0);
        return exported && ++*count == 10;
    };
}

class many_files_export : public ::testing::TestWithParam<cut_case> {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::temp_dir("many_files_archive");
        read_archive(flow_controller().dump(), source());
        exec_sql(source(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                               std::to_string(added_channels) +
                               ") INSERT INTO stat_channel(device_id, channel_num, type) "
                               "SELECT id, 100 + i, 1 + i % 2 FROM device, n");
        // Kept with its write-ahead log, as the program leaves it: another
        // user reads it without locks.
        ASSERT_EQ(sql(source(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path source() { return folder_->path() / "a.tdb"; }

    void SetUp() override {
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directories(archive.parent_path());
        fs::copy_file(source(), archive);
        fs::permissions(archive, fs::perms(0644));
        // The run's log, which another user's run may write too.
        std::ofstream(log(), std::ios::binary).flush();
        fs::permissions(log(), fs::perms(0666));
    }
    fs::path log() const { return archive.parent_path() / "tamri.log"; }

    std::vector<std::string> export_args(const export_kind& kind, const fs::path& out) const {
        return {"--mode=export", "--data=stats", std::string("--format=") + kind.format,
                "--tdb-file=" + archive.string(), "--device-name=K1", "--output-dir=" + out.string(),
                "--date=15.10.2024?m"};
    }
    command traced(const export_kind& kind, const fs::path& out, int as_user = -1) const {
        command c;
        c.argv = export_args(kind, out);
        c.argv.insert(c.argv.begin(), TAMRI_SHELL_PATH);
        c.env = environment();
        c.as_user = as_user;
        return c;
    }
    // A whole export of the kind into the folder; its exit status.
    int whole_export(const export_kind& kind, const fs::path& out) const {
        fs::create_directories(out);
        const run_result r = run_shell(export_args(kind, out));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return r.status;
    }

    support::temp_dir dir{"many_files"};
    const fs::path archive = dir.path() / "archive" / "a.tdb";

private:
    static support::temp_dir* folder_;
};

support::temp_dir* many_files_export::folder_ = nullptr;

// What the folder holds, by name: a file with its md5 (a workbook without:
// its creation time differs from run to run), a folder as such.
std::map<std::string, std::string> files_of(const export_kind& kind, const fs::path& out) {
    std::map<std::string, std::string> files;
    for (const auto& name : support::names_in(out))
        files[name] = fs::is_directory(out / name) ? "folder"
                      : *kind.extension == '\0'    ? "workbook"
                                                   : md5(read_file(out / name));
    return files;
}

// The folders in the folder: a live export's work folder.
std::vector<std::string> folders_in(const fs::path& out) {
    std::vector<std::string> folders;
    for (const auto& name : support::names_in(out))
        if (fs::is_directory(out / name)) folders.push_back(name);
    return folders;
}

TEST_P(many_files_export, leaves_none_of_its_files_and_the_older_one_as_it_was) {
    const cut_case c = GetParam();
    const fs::path whole_out = dir.path() / "whole", out = dir.path() / "out";
    ASSERT_EQ(whole_export(c.kind, whole_out), 0);
    const std::map<std::string, std::string> whole = files_of(c.kind, whole_out);
    ASSERT_GT(whole.size(), std::size_t(*c.kind.extension == '\0' ? 0 : added_channels));
    // An older file of a name the export gives.
    const std::string older_name = std::next(whole.begin(), static_cast<long>(whole.size() / 2))->first;
    const std::string older = "an older export\n";
    fs::create_directories(out);
    fs::permissions(out, fs::perms(0777));
    std::ofstream(out / older_name, std::ios::binary) << older;
    const auto before = support::folder_listing(out);

    traced_end end;
    if (c.how == cut::refused) {
        // The owner's program writes to the archive while another user's
        // export, reading it without locks, stands at the point.
        end = run_until(traced(c.kind, out, other_user), export_point(c.kind, out), 0,
                        [&] { exec_sql(archive, "CREATE TABLE owners_table(x)"); });
    } else {
        end = run_until(traced(c.kind, out), export_point(c.kind, out), c.how == cut::sigterm ? SIGTERM : SIGKILL);
    }
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
        GTEST_SKIP() << "no process may be traced here, or no other identity taken";
    ASSERT_TRUE(end.reached) << "the run ended before the point: " << end.status;
    if (c.how == cut::refused) {
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_NE(WEXITSTATUS(end.status), 0);
        EXPECT_NE(read_file(log()).find("Файл БД " + archive.string() + " изменён другой программой во время чтения"),
                  std::string::npos)
            << read_file(log());
    } else {
        ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
        EXPECT_EQ(WTERMSIG(end.status), c.how == cut::sigterm ? SIGTERM : SIGKILL);
    }
    EXPECT_EQ(md5(read_file(out / older_name)), md5(older));
    if (c.how != cut::sigkill) {
        EXPECT_EQ(support::folder_listing(out), before);
        return;
    }
    // What SIGKILL left is no file of the export's names...
    for (const auto& name : support::names_in(out))
        EXPECT_TRUE(name == older_name || whole.count(name) == 0) << name;
    // ... and the next export of the kind into the folder leaves its own
    // files, and nothing else.
    ASSERT_EQ(whole_export(c.kind, out), 0);
    EXPECT_EQ(files_of(c.kind, out), whole);
}

std::vector<cut_case> every_case() {
    std::vector<cut_case> cases;
    for (cut how : {cut::refused, cut::sigterm, cut::sigkill})
        for (const export_kind& kind : {xml, html, xlsx}) cases.push_back({how, kind});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(cuts_and_kinds, many_files_export, ::testing::ValuesIn(every_case()),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return case_name(info.param); });

// The point inside the placing of the files: the program has just renamed
// the Nth file of the export into the folder.
std::function<bool(const file_call&)> placing_point(const export_kind& kind, const fs::path& out, std::size_t n) {
    auto count = std::make_shared<std::size_t>(0);
    const std::string below = out.string() + "/", extension = kind.extension;
    return [=](const file_call& f) {
        return f.what == file_call::renamed && f.path.rfind(below, 0) == 0 && f.path.size() > extension.size() &&
               f.path.compare(f.path.size() - extension.size(), std::string::npos, extension) == 0 && ++*count == n;
    };
}

class stopped_placing : public many_files_export {};

// SIGTERM while the export's files are being renamed into the folder, half
// of them there: the program ends by the signal, and the folder holds
// either the whole export or none of it, an older file of one of its names
// as it was. Hidden entries are the program's own work and may go.
TEST_P(stopped_placing, leaves_every_file_or_none) {
    const export_kind kind = GetParam().kind;
    const fs::path whole_out = dir.path() / "whole", out = dir.path() / "out";
    ASSERT_EQ(whole_export(kind, whole_out), 0);
    const std::map<std::string, std::string> whole = files_of(kind, whole_out);
    ASSERT_GT(whole.size(), std::size_t(added_channels));
    const std::string older_name = std::next(whole.begin(), static_cast<long>(whole.size() / 3))->first;
    const std::string older = "an older export\n";
    fs::create_directories(out);
    std::ofstream(out / older_name, std::ios::binary) << older;
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& name : support::names_in(out))
            if (name[0] == '.') names.push_back(name);
        return names;
    };
    const std::vector<std::string> hidden_before = hidden();

    const traced_end end = run_until(traced(kind, out), placing_point(kind, out, whole.size() / 2), SIGTERM);
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
        GTEST_SKIP() << "no process may be traced here";
    ASSERT_TRUE(end.reached) << "the run ended before the point: " << end.status;
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
    std::map<std::string, std::string> shown = files_of(kind, out);
    std::erase_if(shown, [](const auto& file) { return file.first[0] == '.'; });
    const std::map<std::string, std::string> none{{older_name, md5(older)}};
    const auto kept = shown.find(older_name);
    EXPECT_TRUE(shown == whole || shown == none)
        << shown.size() << " files of " << whole.size() << ", " << older_name
        << (kept == shown.end() ? " gone" : kept->second == md5(older) ? " older" : " new");
    for (const auto& name : hidden()) EXPECT_NE(std::count(hidden_before.begin(), hidden_before.end(), name), 0) << name;
}

INSTANTIATE_TEST_SUITE_P(kinds, stopped_placing,
                         ::testing::Values(cut_case{cut::sigterm, xml}, cut_case{cut::sigterm, html}),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return info.param.kind.name; });

class live_export : public many_files_export {};

// A second export into the folder while the first stands at its point, its
// work folder there: the first then ends as a whole export does, and
// leaves what the second one did.
TEST_P(live_export, keeps_its_work_folder_from_a_second_export) {
    const export_kind kind = GetParam().kind;
    const fs::path whole_out = dir.path() / "whole", out = dir.path() / "out";
    ASSERT_EQ(whole_export(kind, whole_out), 0);
    fs::create_directories(out);
    int second = -1;
    std::vector<std::string> live_folders, left_by_second;
    const traced_end end = run_until(traced(kind, out), export_point(kind, out), 0, [&] {
        live_folders = folders_in(out);
        second = whole_export(kind, out);
        left_by_second = folders_in(out);
    });
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
        GTEST_SKIP() << "no process may be traced here";
    ASSERT_TRUE(end.reached) << "the run ended before the point: " << end.status;
    EXPECT_EQ(second, 0);
    EXPECT_EQ(live_folders.size(), 1u);
    EXPECT_EQ(left_by_second, live_folders);
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    EXPECT_EQ(WEXITSTATUS(end.status), 0);
    EXPECT_EQ(files_of(kind, out), files_of(kind, whole_out));
    if (*kind.extension == '\0') {
        for (const auto& name : support::names_in(out))
            EXPECT_TRUE(export_test::same_parts(out / name, whole_out / name)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, live_export,
                         ::testing::Values(cut_case{cut::none, xml}, cut_case{cut::none, xlsx}),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return info.param.kind.name; });

// ---- a user's folders named as work folders

// A workbook written to a device (through a link at its name): its parts
// are built in TMPDIR.
const export_kind xlsx_to_a_device{"xlsx_to_a_device", "xlsx", ""};

// What the folder holds; nothing when it is gone.
std::map<std::string, std::string> listing_if_there(const fs::path& folder) {
    return fs::is_directory(folder) ? support::folder_listing(folder) : std::map<std::string, std::string>{};
}

class users_folders : public many_files_export {
protected:
    // TMPDIR as given, whatever this process had, for the runs of the test.
    void SetUp() override {
        many_files_export::SetUp();
        if (const char* had = std::getenv("TMPDIR")) tmpdir_before_ = had;
    }
    void TearDown() override {
        if (tmpdir_before_)
            ::setenv("TMPDIR", tmpdir_before_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> tmpdir_before_;
};

// Folders a user keeps by names like those of the program's work folders
// (a month's exports; a quarter's workbook), made as mkdir makes them or
// private, of the user who runs the export: every statistics export, whole
// or refused, leaves them and what they hold as they were, in the export's
// folder and, for a workbook written to a device, in the temporary folder.
TEST_P(users_folders, named_as_work_folders_stay) {
    const cut_case c = GetParam();
    const bool to_device = std::strcmp(c.kind.name, xlsx_to_a_device.name) == 0;
    const bool refused = c.how == cut::refused;
    const fs::path out = dir.path() / "out", tmp = dir.path() / "tmp";
    // The folder the work folders go in: the export's, or the temporary one.
    const fs::path where = to_device ? tmp : out;
    const unsigned runner = refused ? other_user : 0;
    int run = 0;
    for (const fs::perms mode : {fs::perms(0755), fs::perms(0700)}) {
        SCOPED_TRACE(mode == fs::perms(0755) ? "folders of mode 0755" : "folders of mode 0700");
        fs::remove_all(out);
        fs::remove_all(tmp);
        for (const fs::path& f : {out, tmp}) {
            fs::create_directories(f);
            fs::permissions(f, fs::perms(0777));
        }
        for (const auto& [folder, file] : {std::pair{"stat-files-202401", "notes.txt"}, {"xlsx-parts-2024Q1", "q1.txt"}}) {
            fs::create_directory(where / folder);
            std::ofstream(where / folder / file) << "the user's " << file << "\n";
            for (const fs::path& p : {where / folder / file, where / folder})
                ASSERT_EQ(::chown(p.c_str(), runner, runner), 0);
            fs::permissions(where / folder, mode);
        }
        const fs::path device_name = out / "K1.xlsx";
        if (to_device) fs::create_symlink("/dev/null", device_name);
        const auto listing_before = support::folder_listing(where);
        const auto month_before = support::folder_listing(where / "stat-files-202401");
        const auto quarter_before = support::folder_listing(where / "xlsx-parts-2024Q1");

        std::vector<std::string> args = export_args(c.kind, out);
        if (to_device)
            for (std::string& a : args)
                if (a.rfind("--output-dir=", 0) == 0) a = "--output-file=" + device_name.string();
        ::setenv("TMPDIR", tmp.c_str(), 1);
        if (refused) {
            command traced_run;
            traced_run.argv = args;
            traced_run.argv.insert(traced_run.argv.begin(), TAMRI_SHELL_PATH);
            traced_run.env = environment();
            traced_run.as_user = static_cast<int>(other_user);
            const std::string table = "owners_table_" + std::to_string(++run);
            const traced_end end = run_until(traced_run, export_point(c.kind, where), 0,
                                             [&] { exec_sql(archive, "CREATE TABLE " + table + "(x)"); });
            if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
                GTEST_SKIP() << "no process may be traced here, or no other identity taken";
            ASSERT_TRUE(end.reached) << "the run ended before the point: " << end.status;
            ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
            EXPECT_NE(WEXITSTATUS(end.status), 0);
        } else {
            const run_result r = run_shell(args);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
        }
        EXPECT_EQ(listing_if_there(where / "stat-files-202401"), month_before);
        EXPECT_EQ(listing_if_there(where / "xlsx-parts-2024Q1"), quarter_before);
        if (refused || to_device) {
            EXPECT_EQ(listing_if_there(where), listing_before);
        } else {
            // The export's own files beside them, and nothing of its work.
            for (const auto& name : support::names_in(out))
                EXPECT_TRUE(name == "stat-files-202401" || name == "xlsx-parts-2024Q1" || !fs::is_directory(out / name))
                    << name;
            EXPECT_GT(support::names_in(out).size(), 2u);
        }
    }
}

std::vector<cut_case> every_users_folders_case() {
    std::vector<cut_case> cases;
    for (cut how : {cut::none, cut::refused})
        for (const export_kind& kind : {xml, html, xlsx, xlsx_to_a_device}) cases.push_back({how, kind});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(kinds_and_ends, users_folders, ::testing::ValuesIn(every_users_folders_case()),
                         [](const ::testing::TestParamInfo<cut_case>& info) {
                             return std::string(info.param.kind.name) +
                                    (info.param.how == cut::refused ? "_refused" : "_whole");
                         });

class held_lock : public users_folders {};

// Another program holds the lock of the folder the work folders go in (the
// export's, or the temporary one), as anyone who may read it can, for as
// long as it likes: the export ends all the same with its whole files, and
// sweeps nothing meanwhile; a killed export's work folder there is removed
// by the next export once the lock is let go.
TEST_P(held_lock, stops_no_export_and_no_leftover_is_swept_under_it) {
    const export_kind kind = GetParam().kind;
    const bool to_device = std::strcmp(kind.name, xlsx_to_a_device.name) == 0;
    const fs::path whole_out = dir.path() / "whole", out = dir.path() / "out", tmp = dir.path() / "tmp";
    const fs::path where = to_device ? tmp : out;
    fs::create_directories(out);
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ASSERT_EQ(whole_export(kind, whole_out), 0);
    const fs::path device_name = out / "K1.xlsx";
    if (to_device) fs::create_symlink("/dev/null", device_name);
    std::vector<std::string> args = export_args(kind, out);
    if (to_device)
        for (std::string& a : args)
            if (a.rfind("--output-dir=", 0) == 0) a = "--output-file=" + device_name.string();
    // A killed export's work folder, of the kind's prefix.
    const fs::path left = where / (kind.extension[0] == '\0' ? ".tamri-xlsx-parts-Kil001" : ".tamri-stat-files-Kil001");
    fs::create_directory(left);
    std::ofstream(left / support::dead_maker()).flush();
    std::ofstream(left / "K1-chan.xml") << "half";

    // The lock of another open file of the folder: another process's to the run.
    const int held = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const run_result locked = run_shell(args);
    EXPECT_EQ(locked.status, 0) << locked.out << locked.err;
    EXPECT_TRUE(fs::exists(left / "K1-chan.xml"));
    ::close(held);
    if (!to_device) {
        auto files = files_of(kind, out);
        EXPECT_EQ(files.erase(left.filename().string()), 1u);
        EXPECT_EQ(files, files_of(kind, whole_out));
    }
    const run_result unlocked = run_shell(args);
    EXPECT_EQ(unlocked.status, 0) << unlocked.out << unlocked.err;
    EXPECT_FALSE(fs::exists(left));
    if (to_device) {
        EXPECT_EQ(support::names_in(tmp), std::vector<std::string>{});
    } else {
        EXPECT_EQ(files_of(kind, out), files_of(kind, whole_out));
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, held_lock,
                         ::testing::Values(cut_case{cut::none, xml}, cut_case{cut::none, xlsx},
                                           cut_case{cut::none, xlsx_to_a_device}),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return info.param.kind.name; });

class shared_folder_link : public users_folders {};

// A link named as one of the export's files, in a folder users share,
// leading to the user's private file elsewhere: the export writes through
// it only where the system itself would follow it (fs.protected_symlinks),
// else it is refused naming the link and writes nothing, the private file
// kept byte for byte; no work folder (the files', the workbook's parts') is
// made where a link leads.
TEST_P(shared_folder_link, is_followed_only_where_the_system_would) {
    const export_kind kind = GetParam().kind;
    const fs::path whole_out = dir.path() / "whole", shared = dir.path() / "shared", docs = dir.path() / "docs";
    ASSERT_EQ(whole_export(kind, whole_out), 0);
    const auto whole = files_of(kind, whole_out);
    const std::string name = std::next(whole.begin(), static_cast<long>(whole.size() / 2))->first;
    const struct {
        const char* name;
        fs::perms mode;
        unsigned link_owner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky folder", fs::perms(01777), other_user, false},
        {"another user's link in a folder without the sticky bit", fs::perms(0777), other_user, true},
        {"the user's own link in a sticky folder", fs::perms(01777), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& f : {shared, docs}) {
            fs::remove_all(f);
            fs::create_directories(f);
        }
        fs::permissions(shared, c.mode);
        fs::permissions(docs, fs::perms(0700));
        const std::string notes = "the user's private notes\n";
        std::ofstream(docs / "notes.xml", std::ios::binary) << notes;
        fs::create_symlink(docs / "notes.xml", shared / name);
        ASSERT_EQ(::lchown((shared / name).c_str(), c.link_owner, c.link_owner), 0);
        const auto shared_before = support::folder_listing(shared);
        const auto docs_before = support::folder_listing(docs);

        // Run to its end unless it makes a file of a work folder where the
        // link leads.
        const std::string work_below_docs = (docs / ".tamri-").string();
        const traced_end end = run_until(traced(kind, shared), [&](const file_call& f) {
            return f.what == file_call::opened && f.path.rfind(work_below_docs, 0) == 0;
        }, 0);
        if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == untraceable)
            GTEST_SKIP() << "no process may be traced here";
        EXPECT_FALSE(end.reached) << "a work folder where the link leads";
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_TRUE(fs::is_symlink(shared / name));
        EXPECT_EQ(support::names_in(docs), std::vector<std::string>{"notes.xml"});
        if (c.followed) {
            EXPECT_EQ(WEXITSTATUS(end.status), 0) << read_file(log());
            if (*kind.extension == '\0') {
                EXPECT_TRUE(export_test::same_parts(docs / "notes.xml", whole_out / name));
            } else {
                EXPECT_EQ(md5(read_file(docs / "notes.xml")), whole.at(name));
            }
            continue;
        }
        EXPECT_NE(WEXITSTATUS(end.status), 0);
        EXPECT_EQ(md5(read_file(docs / "notes.xml")), md5(notes));
        EXPECT_EQ(support::folder_listing(docs), docs_before);
        EXPECT_EQ(support::folder_listing(shared), shared_before);
        const std::string link = (shared / name).string();
        EXPECT_NE(read_file(log()).find("Не удалось записать файл " + link + ": по ссылке " + link +
                                        " другого пользователя в общей папке файлы не записываются"),
                  std::string::npos)
            << read_file(log());
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, shared_folder_link,
                         ::testing::Values(cut_case{cut::none, xml}, cut_case{cut::none, xlsx}),
                         [](const ::testing::TestParamInfo<cut_case>& info) { return info.param.kind.name; });

}  // namespace
