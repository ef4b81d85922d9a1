// The console run's log file and its progress output.

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/main_core.h"
#include "shell/progress.h"
#include "shell_rig.h"
#include "support/dump_files.h"

namespace {

using namespace shell_test;

// Drives the two outputs of a console run without starting the program. For the log, main_core
// picks the folder and opens the file, and log() adds entries; tests that read the text back do so
// once the object is gone. For the progress and error output, the code under test writes to a
// stream held in memory, and the text is compared whole.
TEST(shell_log, lives_in_the_folder_of_the_first_path_given) {
    support::temp_dir dir("shell_log");
    const QString base = QString::fromStdString(dir.path().string());
    struct row {
        QStringList candidates;
        QString folder;
    };
    // Blank text, spaces included, is skipped. A path ending in a slash is the folder itself. None
    // of these folders exists beforehand, so open_log has to make them, "deep/er" with both its
    // levels.
    const row rows[] = {
        {{base + "/db/a.tdb", base + "/out/r.xlsx", ""}, base + "/db"},
        {{"", base + "/files/r.xlsx", ""}, base + "/files"},
        {{"  ", "", base + "/dir/"}, base + "/dir"},
        {{"", "", base + "/deep/er/"}, base + "/deep/er"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.folder.toStdString());
        main_core core;
        ASSERT_TRUE(core.open_log(r.candidates));
        EXPECT_EQ(core.log_path(), r.folder + "/tamri.log");
        EXPECT_TRUE(fs::exists(fs::path(r.folder.toStdString()) / "tamri.log"));
    }
    main_core none;
    EXPECT_FALSE(none.open_log({"", " ", ""}));
    // With no log open, a message must still be accepted without harm.
    none.log("nowhere");
}

// A run that may not write its archive writes only to a log that is there.
TEST(shell_log, only_an_existing_log_is_opened_when_asked) {
    support::temp_dir dir("shell_log");
    const QString db = QString::fromStdString((dir.path() / "a.tdb").string());
    const fs::path log = dir.path() / "tamri.log";
    const struct {
        const char* name;
        main_core::log_file kind;
        bool there;  // a log is there before
        bool opens;
    } rows[] = {
        {"create_none", main_core::log_file::create, false, true},
        {"create_there", main_core::log_file::create, true, true},
        {"existing_none", main_core::log_file::existing, false, false},
        {"existing_there", main_core::log_file::existing, true, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(log);
        // The temporary stream closes at the end of this statement, so "earlier" is in the file
        // before open_log runs.
        if (r.there) std::ofstream(log) << "earlier\n";
        {
            main_core core;
            EXPECT_EQ(core.open_log({db}, r.kind), r.opens);
            // Logged even where the opening failed: the message must not create the file, which
            // the existence check below would show.
            core.log(QStringLiteral("reading version..."));
        }
        EXPECT_EQ(fs::exists(log), r.there || r.opens);
        if (r.there) {
            EXPECT_EQ(read_file(log).rfind("earlier\n", 0), 0u);
        }
        if (r.opens) {
            EXPECT_EQ(last_run_messages(log), std::vector<std::string>{"reading version..."});
        }
    }
}

TEST(shell_log, appends_a_header_and_one_stamped_entry_per_message) {
    support::temp_dir dir("shell_log");
    const QString db = QString::fromStdString((dir.path() / "a.tdb").string());
    for (int run = 0; run < 2; ++run) {
        main_core core;
        ASSERT_TRUE(core.open_log({db}));
        core.log(QStringLiteral("reading version..."));
        core.log(QStringLiteral("Protocol communication params:\n\t--type=ORVBUS\n\t--use_tcp\n\t--tcp_host=h"));
    }
    const std::string text = read_file(dir.path() / "tamri.log");
    // A message of several lines gets one stamp, on its first line; the rest stand as given.
    const std::regex run(
        "\n-{47}\n\nLog started at \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} \n\n"
        "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} --> reading version\\.\\.\\.\n"
        "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d:\\d{3} --> Protocol communication params:\n"
        "\t--type=ORVBUS\n\t--use_tcp\n\t--tcp_host=h\n");
    std::smatch m;
    EXPECT_EQ(text.rfind("\n" + std::string(47, '-') + "\n", 0), 0u) << text;
    // The first and the last place differ only with two headers or more, so the second run added
    // to the file and did not replace it.
    EXPECT_NE(text.find("Log started at "), text.rfind("Log started at "));
    EXPECT_TRUE(std::regex_search(text, m, run)) << text;
}

TEST(shell_log, connection_text) {
    connection_settings s;
    s.type = protocol::bus;
    s.serial_port = "/dev/ttyUSB0";
    s.address = 12;
    EXPECT_EQ(connection_text(s), "Protocol communication params:\n\t--type=ORVBUS\n\t--port=/dev/ttyUSB0\n\t--addr=12");
    // The serial port and address are still set, but the text leaves them out under TCP.
    s.use_tcp = true;
    s.tcp_host = "192.168.1.5";
    EXPECT_EQ(connection_text(s), "Protocol communication params:\n\t--type=ORVBUS\n\t--use_tcp\n\t--tcp_host=192.168.1.5");
}

// What a reporter writes, read back.
std::string captured(const std::function<void(shell_progress_hook&)>& steps) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // open_memstream sets buffer and size on a flush or close, and the caller frees the buffer.
    // The text is therefore read after fclose and copied before free.
    std::FILE* f = open_memstream(&buffer, &size);
    {
        shell_progress_hook hook(f);
        steps(hook);
    }
    std::fclose(f);
    std::string s(buffer, size);
    std::free(buffer);
    return s;
}

// The results fit done * 100 / (total - 1), rounded down and held at 100: 2 of 5 gives 200 / 4 =
// 50, and 2 of 4 gives 200 / 3 = 66. With a total of 101, steps 1 to 100 show their own number and
// the last two repeat 100.
TEST(shell_progress, percentages_run_from_the_first_to_the_last_step) {
    std::string expected;
    for (int i = 1; i <= 100; ++i) expected += "\r" + std::to_string(i) + "%";
    expected += "\r100%\r100%";
    EXPECT_EQ(captured([](shell_progress_hook& h) {
                  h.set_total(101);
                  for (int i = 0; i < 102; ++i) h.advance(1);
              }),
              expected);

    EXPECT_EQ(captured([](shell_progress_hook& h) {
                  h.stage("Чтение конфигурации");
                  h.status("not shown");
                  // Totals of 0 and 1 must not divide by zero: they show 0% and 100%. The two
                  // large steps further down add up to 8,000,000,000, more than 32 bits hold, and
                  // still show 100%.
                  h.set_total(0);
                  h.advance(1000);
                  h.set_total(1);
                  h.advance(1);
                  h.set_total(3);
                  h.advance(4'000'000'000u);
                  h.advance(4'000'000'000u);
              }),
              "Чтение конфигурации\n\r0%\r100%\r100%\r100%");
    EXPECT_EQ(shell_progress_hook::percent(2, 5), 50u);
    EXPECT_EQ(shell_progress_hook::percent(1, 3), 50u);
    EXPECT_EQ(shell_progress_hook::percent(2, 4), 66u);
}

TEST(shell_progress, console_error_print) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buffer, &size);
    print_exception(exception(L"Файл БД %s не существует", std::wstring(L"a.tdb")), f);
    print_exception(std::runtime_error("plain"), f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, size), "An error occurred: Файл БД a.tdb не существует\nAn error occurred: plain\n");
    std::free(buffer);
}

}  // namespace
