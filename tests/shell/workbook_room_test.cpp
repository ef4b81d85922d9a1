// The statistics workbook where room runs out: the export folder, where the
// workbook's parts are built, small or full; and a temporary folder (TMPDIR)
// that is full or missing, which the workbook no longer depends on. Each
// with and without an older workbook of the same name.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include <QCryptographicHash>

#include "shell_export/export_fixture.h"
#include "support/dump_files.h"
#include "support/file_facts.h"
#include "support/small_disk.h"
#include "support/orvan27c_image.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;
using export_test::same_parts;

// What a run left in the folder of its own: each file's md5 by name; and
// what it wrote to the console (standard output, then standard error).
struct small_disk_run {
    int status = -1;
    std::map<std::string, std::string> files;
    std::string console;
};

// Runs the program with `folder` on a 64 KiB file system of its own, made
// ready by `prepare` (in the process that sees it), and TMPDIR as given;
// nothing when no such file system can be made here. The console's text
// passes through the file "console" beside the folder.
std::optional<small_disk_run> run_with_small_disk(const std::vector<std::string>& args, const fs::path& folder,
                                                  const std::function<bool()>& prepare, const fs::path& tmpdir) {
    const auto text = support::in_small_disk(folder, "64k", [&]() -> std::string {
        if (!prepare()) ::_exit(77);
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        const run_result r = run_shell(args);
        std::ofstream(folder.parent_path() / "console", std::ios::binary) << r.out << r.err;
        std::string report = std::to_string(r.status) + "\n";
        for (const auto& name : names_in(folder)) report += name + " " + md5(read_file(folder / name)) + "\n";
        return report;
    });
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    small_disk_run run;
    lines >> run.status;
    for (std::string name, sum; lines >> name >> sum;) run.files[name] = sum;
    run.console = read_file(folder.parent_path() / "console");
    return run;
}

class workbook_room : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new support::temp_dir("workbook_room_archive");
        read_archive(flow_controller().dump(), archive());
        // The good workbook a failed run must leave as it was.
        const auto good = run_shell(export_args(folder_->path()));
        ASSERT_EQ(good.status, 0) << read_file(folder_->path() / "tamri.log");
        ASSERT_TRUE(fs::exists(reference()));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path archive() { return folder_->path() / "a.tdb"; }
    static fs::path reference() { return folder_->path() / "K1_statistics.xlsx"; }
    static std::vector<std::string> export_args(const fs::path& out) {
        return {"--mode=export", "--data=stats", "--format=xlsx", "--tdb-file=" + archive().string(),
                "--device-name=K1", "--output-dir=" + out.string(), "--date=15.10.2024?m"};
    }

    support::temp_dir dir{"workbook_room"};

private:
    static support::temp_dir* folder_;
};

support::temp_dir* workbook_room::folder_ = nullptr;

const char* const workbook = "K1_statistics.xlsx";

// The export folder, where the parts are built and the workbook goes, full
// or with 4 KiB left: the run fails, names the folder, and leaves the older
// workbook byte for byte and no file of its own. The console of a run shown
// there says why in the log's words, and nothing of the library's own.
TEST_F(workbook_room, an_export_folder_without_room_fails_and_keeps_the_older_workbook) {
    const std::string old_bytes = read_file(reference());
    for (const off_t room : {0, 4096}) {
        for (const bool old : {false, true}) {
            SCOPED_TRACE(std::to_string(room) + (old ? " bytes free, older workbook" : " bytes free"));
            const fs::path out = dir.path() / "out";
            fs::create_directories(out);
            std::vector<std::string> args = export_args(out);
            args.push_back("--show-console");
            const auto run = run_with_small_disk(
                args, out,
                [&] {
                    if (old) std::ofstream(out / workbook, std::ios::binary) << old_bytes;
                    return support::fill_leaving(out, room);
                },
                dir.path() / "tmp");
            if (!run) GTEST_SKIP() << "no file system of its own can be made here";
            EXPECT_EQ(run->status, 1);
            std::vector<std::string> names;
            for (const auto& [name, sum] : run->files) names.push_back(name);
            const std::vector<std::string> kept =
                old ? std::vector<std::string>{workbook, "filler"} : std::vector<std::string>{"filler"};
            EXPECT_EQ(names, kept);
            if (old) {
                EXPECT_EQ(run->files.at(workbook), md5(old_bytes));
            }
            const auto messages = last_run_messages(archive().parent_path() / "tamri.log");
            ASSERT_EQ(messages.size(), 4u);
            EXPECT_EQ(messages[2].rfind(" ****** Error: Не удалось записать файл " + (out / workbook).string() + ": ", 0),
                      0u)
                << messages[2];
            EXPECT_NE(messages[2].find("в папке " + out.string() + " нет места *******"), std::string::npos)
                << messages[2];
            EXPECT_EQ(messages[3], "statistics export files not generated.");
            EXPECT_NE(run->console.find(messages[2] + "\n"), std::string::npos) << run->console;
            EXPECT_EQ(run->console.find("[ERROR]"), std::string::npos) << run->console;
        }
    }
}

// A temporary folder that is full, nearly full or missing: the workbook is
// built beside its file, whole, as a run without TMPDIR builds it, and the
// temporary folder is left as it was.
TEST_F(workbook_room, a_full_or_missing_temporary_folder_gives_the_whole_workbook) {
    const struct {
        const char* name;
        off_t room;  // -1: the folder is missing
    } cases[] = {{"full", 0}, {"4 KiB free", 4096}, {"missing", -1}};
    for (const auto& c : cases) {
        for (const bool old : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (old ? ", older workbook" : ""));
            const fs::path out = dir.path() / "out";
            const fs::path tmp = dir.path() / "tmp";
            fs::remove_all(out);
            fs::create_directories(out);
            fs::create_directories(tmp);
            if (old) fs::copy_file(reference(), out / workbook);
            const auto args = export_args(out);
            std::optional<small_disk_run> run;
            if (c.room < 0) {
                run = run_with_small_disk(args, tmp, [] { return true; }, dir.path() / "missing" / "deeper");
            } else {
                run = run_with_small_disk(args, tmp, [&] { return support::fill_leaving(tmp, c.room); }, tmp);
            }
            if (!run) GTEST_SKIP() << "no file system of its own can be made here";
            EXPECT_EQ(run->status, 0);
            EXPECT_EQ(names_in(out), std::vector<std::string>{workbook});
            EXPECT_TRUE(same_parts(out / workbook, reference()));
            std::vector<std::string> left;
            for (const auto& [name, sum] : run->files) left.push_back(name);
            const std::vector<std::string> expected =
                c.room < 0 ? std::vector<std::string>{} : std::vector<std::string>{"filler"};
            EXPECT_EQ(left, expected);
        }
    }
}

}  // namespace
