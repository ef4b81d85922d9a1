// Archives of every earlier format version, small and of a plant's size,
// upgraded by the console program when it exports from them; and one whose
// upgrade fails, which the program reports and leaves as it was.

#include <gtest/gtest.h>

#include "support/dump_files.h"
#include "support/old_archives.h"
#include "support/small_disk.h"
#include "shell_rig.h"

namespace {

using namespace shell_test;

// The orvan18 controller of the console's other tests: a model with an event log.
std::string model_mod() { return hex(sample_controller().mod); }

std::vector<std::string> export_events(const fs::path& file, const fs::path& out) {
    return {"--mode=export", "--data=events", "--format=csv", "--tdb-file=" + file.string(), "--device-name=K1",
            "--output-dir=" + out.string()};
}

std::size_t lines_of_files_in(const fs::path& folder) {
    std::size_t lines = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string text = read_file(entry.path());
        lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return lines;
}

class shell_upgrade : public ::testing::TestWithParam<old_archives::upgrade_case> {};

TEST_P(shell_upgrade, export_upgrades_the_archive_in_place) {
    const auto [index, rows] = GetParam();
    support::temp_dir dir("shell_upgrade");
    const fs::path file = dir.path() / "old.tdb", out = dir.path() / "out";
    // The events are exported from the small archives and from one at size;
    // the other archives at size hold a device of no known model, which the
    // console opens (and upgrades) and then has no events to export from.
    const bool exported = rows < 10'000 || index == 1;
    old_archives::build(file, index, rows, exported ? model_mod() : "86");

    const auto r = run_shell(export_events(file, out));
    EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir.path() / "tamri.log");
    EXPECT_EQ(old_archives::upgraded_state(file), old_archives::expected_state(index, rows));
    // The header, every event, and the empty line the file ends with.
    if (exported) {
        EXPECT_EQ(lines_of_files_in(out), static_cast<std::size_t>(rows) + 2);
    }
}

INSTANTIATE_TEST_SUITE_P(versions, shell_upgrade, ::testing::ValuesIn(old_archives::upgrade_cases(2'000, 200'000)),
                         [](const auto& info) {
                             return "from_" + std::to_string(info.param.index) + "_" +
                                    std::to_string(info.param.rows) + "_rows";
                         });

TEST(shell_upgrade_failure, is_logged_with_the_file_and_the_reason_and_changes_nothing) {
    support::temp_dir dir("shell_upgrade");
    const fs::path file = dir.path() / "old.tdb", out = dir.path() / "out";
    old_archives::build(file, 1, 2'000, model_mod());
    // Two statistics values under one key.
    exec_sql(file, "INSERT INTO stat SELECT device_id, channel, time, period, 1, 1, 1, 1 FROM stat WHERE rowid = 7;");
    const std::string before = read_file(file);

    const auto r = run_shell(export_events(file, out));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(read_file(file) == before);
    const auto messages = last_run_messages(dir.path() / "tamri.log");
    const std::string reason = "Не удалось обновить файл БД " + file.string() +
                               " до формата 2.5: строка файла нарушает формат (UNIQUE constraint failed: "
                               "stat_data.stat_channel_id, stat_data.time, stat_data.period)";
    EXPECT_NE(std::find(messages.begin(), messages.end(), " ****** Error: " + reason + " *******"), messages.end())
        << read_file(dir.path() / "tamri.log");
    for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(fs::path(file).concat(side)));
}

// An archive of the first format whose compaction after the upgrade finds no
// room: the export goes on from the upgraded file, and the warning is logged
// and shown on the console (--show-console), on a line of its own.
TEST(shell_upgrade_warning, a_migrated_archive_left_uncompacted_is_told_on_the_console_too) {
    support::temp_dir dir("shell_upgrade");
    const fs::path source = dir.path() / "source.tdb", small = dir.path() / "small", result = dir.path() / "result";
    old_archives::build(source, 1, 30'000, model_mod());
    fs::create_directory(small);
    fs::create_directory(result);
    const std::uintmax_t size = fs::file_size(source);
    // Room for the upgrade, which writes a copy of every row and journals
    // the pages it frees, but not for the compacted copy.
    const off_t room = static_cast<off_t>(size * 5 / 2);
    const fs::path file = small / "old.tdb", out = dir.path() / "out";
    std::vector<std::string> args = export_events(file, out);
    args.push_back("--show-console");
    const std::string disk = std::to_string((size * 4 + room) / 1024 + 64) + "k";
    const auto text = support::in_small_disk(small, disk.c_str(), [&] {
        fs::copy_file(source, file);
        if (!support::fill_leaving(small, room)) return std::string("no filler");
        const run_result r = run_shell(args);
        fs::copy_file(small / "tamri.log", result / "tamri.log");
        return std::to_string(r.status) + "\n" + r.out;
    });
    if (!text) GTEST_SKIP() << "no file system of its own can be made here";
    const std::string warning = " ****** Warning: Файл БД " + file.string() +
                                " обновлён до формата 2.5, но не сжат: в папке " + small.string() + " нет места *******";
    EXPECT_EQ(text->substr(0, 2), "0\n") << *text;
    EXPECT_NE(text->find("\n" + warning + "\n"), std::string::npos) << *text;
    const auto messages = last_run_messages(result / "tamri.log");
    ASSERT_EQ(messages.size(), 3u) << read_file(result / "tamri.log");
    EXPECT_EQ(messages[1], warning);
    EXPECT_EQ(messages[2], "exporting events ...");
    EXPECT_EQ(lines_of_files_in(out), 30'002u);
}

}  // namespace
