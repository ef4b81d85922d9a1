// The handlers end to end: a small program fails as told in a child process,
// with its own TMPDIR, the dialog's answer in its environment and a fake
// xdg-email on PATH; the test checks the exit status, the files and the archive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <map>
#include <regex>

#include "test_files.h"

extern char** environ;

using namespace crashrpt_test;

namespace {

struct probe_result {
    int exit_status;  // -1 when it did not exit normally
    std::string err;
    int signal = 0;  // the signal that ended it, if one did
};

class crash_process : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(root_ / "tmp");
        fs::create_directory(root_ / "bin");
        folder_ = root_ / "tmp" / ("tamri_qt-" + std::to_string(::getuid()));
        fake_mail(1);
    }

    // An xdg-email that records its arguments (NUL-separated) and exits with CODE.
    void fake_mail(int code) {
        const fs::path script = root_ / "bin" / "xdg-email";
        write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                               (root_ / "mail-args").string() + "'\nexit " + std::to_string(code) + "\n");
        fs::permissions(script, fs::perms::owner_all);
    }

    // TRACED: under a tracer, as under a debugger; signals are passed on to the program.
    probe_result run(const std::string& how, std::map<std::string, std::string> env, bool traced = false) {
        env["TMPDIR"] = (root_ / "tmp").string();
        const char* path = std::getenv("PATH");
        env["PATH"] = (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin");
        env.emplace("QT_QPA_PLATFORM", "offscreen");
        env["XDG_RUNTIME_DIR"] = root_.path().string();
        // A sanitizer build: its own handlers must not stand in for ours, and its
        // leak check cannot run under a tracer.
        if (traced) env["ASAN_OPTIONS"] = "detect_leaks=0:handle_segv=0";
        std::vector<std::string> strings;
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            const std::string key = s.substr(0, s.find('='));
            if (!env.count(key) && key.rfind("PROBE_", 0) != 0) strings.push_back(s);
        }
        for (const auto& [k, v] : env) strings.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string program = CRASH_PROBE_PATH;
        std::vector<char*> argv{program.data(), const_cast<char*>(how.c_str()), nullptr};
        const fs::path err = root_ / "stderr.txt";

        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        bool exec_stop = traced;
        while (::waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
            const int sig = WSTOPSIG(status);
            ::ptrace(PTRACE_CONT, pid, nullptr, exec_stop && sig == SIGTRAP ? 0 : sig);
            exec_stop = false;
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err),
                WIFSIGNALED(status) ? WTERMSIG(status) : 0};
    }

    fs::path log() const { return folder_ / "tamri_qt-crash.log"; }
    fs::path dump() const { return folder_ / "tamri_qt-crash.dmp"; }
    fs::path archive() const { return folder_ / "tamri_qt-crashreport.zip"; }

    // The archive's entry names, sorted, as python's zipfile reads them.
    std::string archive_names() const {
        const command_result r = run_command(
            "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
            "print(\" \".join(sorted(z.namelist())))' '" +
            archive().string() + "'");
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    std::vector<std::string> mail_args() const {
        std::vector<std::string> out;
        const std::string raw = read_file(root_ / "mail-args");
        std::size_t at = 0;
        for (std::size_t nul; (nul = raw.find('\0', at)) != std::string::npos; at = nul + 1)
            out.push_back(raw.substr(at, nul - at));
        return out;
    }

    void plant_stale_archive() {
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all);
        write_file(archive(), "stale");
    }

    temp_dir root_;
    fs::path folder_;
};

struct failure_case {
    const char* how;
    bool gui;
    const char* block;  // the first block of the log, when there is one
    const char* code;
    const char* dump_signal;
};

std::string name_of(const testing::TestParamInfo<failure_case>& info) {
    return std::string(info.param.how) + (info.param.gui ? "_dialog" : "_no_application");
}

class crash_failures : public crash_process, public testing::WithParamInterface<failure_case> {};

const char* const exception_block = "Unhandled exception probe::disk_error: disk on fire\n\n";
const failure_case failure_cases[] = {
    {"exception", true, exception_block, "0x80000003 (EXCEPTION_BREAKPOINT)", "signal: 0 none\n"},
    {"segv", true, "", "0xc0000005 (EXCEPTION_ACCESS_VIOLATION)", "signal: 11 SIGSEGV\n"},
    {"fpe", true, "", "0xc0000094 (EXCEPTION_INT_DIVIDE_BY_ZERO)", "signal: 8 SIGFPE\n"},
    {"stack", true, "", "0xc00000fd (EXCEPTION_STACK_OVERFLOW)", "signal: 11 SIGSEGV\n"},
    {"terminate", true, "", "0x80000003 (EXCEPTION_BREAKPOINT)", "signal: 0 none\n"},
    {"throw_int", true, "", "0x80000003 (EXCEPTION_BREAKPOINT)", "signal: 0 none\n"},
    {"abort", true, "", "0xe0000006 (EXCEPTION_UNKNOWN)", "signal: 6 SIGABRT\n"},
    {"exception", false, exception_block, "0x80000003 (EXCEPTION_BREAKPOINT)", "signal: 0 none\n"},
    {"segv", false, "", "0xc0000005 (EXCEPTION_ACCESS_VIOLATION)", "signal: 11 SIGSEGV\n"},
    {"terminate", false, "", "0x80000003 (EXCEPTION_BREAKPOINT)", "signal: 0 none\n"},
    {"abort", false, "", "0xe0000006 (EXCEPTION_UNKNOWN)", "signal: 6 SIGABRT\n"},
};

}  // namespace

// Every failure leaves the log and the dump and ends with 255. With an
// application object the dialog is shown ("Cancel": no archive, and the stale
// one is gone); without one the archive is written and its path printed.
TEST_P(crash_failures, leave_log_dump_and_exit_255) {
    const failure_case& c = GetParam();
    plant_stale_archive();
    std::map<std::string, std::string> env{{"PROBE_ANSWER", "cancel"}};
    if (c.gui) env["PROBE_GUI"] = "1";
    const probe_result r = run(c.how, env);
    EXPECT_EQ(r.exit_status, 255) << r.err;

    const std::string log_text = read_file(log());
    const std::regex expected(
        std::regex_replace(std::string(c.block), std::regex(R"([()\\.])"), R"(\$&)") +
        "Exception Information\nCode: " + std::regex_replace(std::string(c.code), std::regex(R"([()])"), R"(\$&)") +
        "\tFlags: 0x00000000\nRecord: 0x0000000000000000\tAddress: 0x[0-9A-F]{16}\n\n");
    EXPECT_TRUE(std::regex_match(log_text, expected)) << log_text;

    const std::string dump_text = read_file(dump());
    EXPECT_EQ(dump_text.rfind("TAMRI CRASH DUMP 1\nprogram: tamri_qt\npid: ", 0), 0u) << dump_text.substr(0, 200);
    EXPECT_NE(dump_text.find(c.dump_signal), std::string::npos);
    EXPECT_NE(dump_text.find("\nbacktrace:\n0x"), std::string::npos);
    EXPECT_NE(dump_text.find("\nmaps:\n"), std::string::npos);
    if (std::string(c.how) == "segv") {
        EXPECT_NE(dump_text.find("fault address: 0x0000000000000010\n"), std::string::npos);
    }

    struct stat st {};
    ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (c.gui) {
        EXPECT_NE(r.err.find("probe: report dialog \"Ошибка приложения\""), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(archive()));
    } else {
        EXPECT_EQ(r.err.find("probe: report dialog"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tamri_qt: crash report: " + archive().string() + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(archive_names(), "tamri_qt-crash.dmp tamri_qt-crash.log\n");
    }
}

INSTANTIATE_TEST_SUITE_P(each, crash_failures, testing::ValuesIn(failure_cases), name_of);

TEST_F(crash_process, send_mails_the_archive_with_the_configuration_file) {
    fake_mail(0);
    fs::create_directories(folder_);
    write_file(folder_ / "conf.ocf300", "<orvan300/>");
    const probe_result r = run("segv", {{"PROBE_GUI", "1"}, {"PROBE_ANSWER", "send"}});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_EQ(archive_names(), "conf.ocf300 tamri_qt-crash.dmp tamri_qt-crash.log\n");
    const std::vector<std::string> expected{"--subject",
                                            "[tamri_qt] Application error report",
                                            "--body",
                                            "Опишите, пожалуйста, что вы делали перед тем как произошла ошибка\n",
                                            "--attach",
                                            archive().string(),
                                            "crash-reports@quelmar.example"};
    EXPECT_EQ(mail_args(), expected);
    EXPECT_EQ(r.err.find("probe: save dialog"), std::string::npos) << r.err;
}

TEST_F(crash_process, failed_mail_saves_a_copy) {
    const fs::path saved = root_ / "saved.zip";
    const probe_result r =
        run("exception", {{"PROBE_GUI", "1"}, {"PROBE_ANSWER", "send"}, {"PROBE_SAVE_TO", saved.string()}});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_FALSE(mail_args().empty());
    EXPECT_NE(r.err.find("probe: save dialog \"Сохранить отчет об ошибке\" at " + archive().string() + "\n"),
              std::string::npos)
        << r.err;
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(read_file(saved), read_file(archive()));
    EXPECT_EQ(archive_names(), "tamri_qt-crash.dmp tamri_qt-crash.log\n");
}

TEST_F(crash_process, cancelled_save_copies_nothing) {
    const probe_result r = run("segv", {{"PROBE_GUI", "1"}, {"PROBE_ANSWER", "send"}});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_NE(r.err.find("probe: save dialog"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(archive()));
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
        if (e.path().extension() == ".zip") {
            EXPECT_EQ(e.path(), archive());
        }
    }
}

TEST_F(crash_process, missing_archive_is_reported_not_copied) {
    // A folder where the archive belongs: packing cannot create it.
    fs::create_directories(archive());
    const fs::path saved = root_ / "saved.zip";
    const probe_result r =
        run("exception", {{"PROBE_GUI", "1"}, {"PROBE_ANSWER", "send"}, {"PROBE_SAVE_TO", saved.string()}});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_NE(r.err.find("probe: message \"Отчет об ошибке " + archive().string() + " не существует.\""),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(saved));
}

TEST_F(crash_process, configuration_file_only_when_it_is_our_own_regular_file) {
    fs::create_directories(folder_);
    write_file(root_ / "elsewhere.ocf300", "secret");
    fs::create_symlink(root_ / "elsewhere.ocf300", folder_ / "conf.ocf300");
    const probe_result r = run("segv", {});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_EQ(archive_names(), "tamri_qt-crash.dmp tamri_qt-crash.log\n");
}

// A report folder that is not a private folder of ours is not written
// through: the dialog says why there is no report and offers nothing to show
// or send; without a dialog the reason is printed instead of an archive path.
TEST_F(crash_process, a_refused_report_folder_keeps_nothing_and_says_why) {
    const fs::path elsewhere = root_ / "elsewhere";
    const struct refusal {
        const char* name;
        std::function<bool()> plant;  // false: cannot be made here
        const char* before;           // the reason in the dialog: before and after the folder
        const char* after;
    } refusals[] = {
        {"planted link",
         [&] { return fs::create_directory(elsewhere), fs::create_directory_symlink(elsewhere, folder_), true; },
         "папка отчета ", " является символической ссылкой"},
        {"regular file", [&] { return write_file(folder_, "mine"), true; }, "", " не является папкой"},
        {"another user's folder",
         [&] { return fs::create_directory(folder_), ::chown(folder_.c_str(), 65534, 65534) == 0; },
         "папка отчета ", " принадлежит другому пользователю"},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        fs::remove_all(folder_);
        fs::remove_all(elsewhere);
        fs::remove(root_ / "mail-args");
        if (!r.plant()) {
            std::cout << "skipped: " << r.name << " cannot be made here\n";
            continue;
        }
        const std::string reason = r.before + folder_.string() + r.after;
        const probe_result shown = run("segv", {{"PROBE_GUI", "1"}, {"PROBE_ANSWER", "send"}});
        EXPECT_EQ(shown.exit_status, 255) << shown.err;
        EXPECT_NE(shown.err.find("Отчет об ошибке не сохранен, отправлять нечего.\nПричина: " + reason + ".\n"),
                  std::string::npos)
            << shown.err;
        EXPECT_EQ(shown.err.find("Создан отчет"), std::string::npos) << shown.err;
        EXPECT_NE(shown.err.find("probe: showreport not offered\nprobe: send_ not offered\n"), std::string::npos)
            << shown.err;
        EXPECT_FALSE(fs::exists(root_ / "mail-args"));
        EXPECT_EQ(shown.err.find("probe: save dialog"), std::string::npos) << shown.err;

        if (&r == &refusals[0]) {
            // Without a dialog the reason is printed alike for every refusal: once is enough.
            const probe_result printed = run("segv", {});
            EXPECT_EQ(printed.exit_status, 255) << printed.err;
            EXPECT_NE(printed.err.find("tamri_qt: no crash report was kept: the report folder " + folder_.string() +
                                       " is a symbolic link\n"),
                      std::string::npos)
                << printed.err;
            EXPECT_EQ(printed.err.find("tamri_qt: crash report: "), std::string::npos) << printed.err;
        }

        // Nothing went through the folder's path.
        if (fs::is_symlink(folder_)) {
            EXPECT_TRUE(fs::is_empty(elsewhere));
        } else if (fs::is_directory(folder_)) {
            EXPECT_TRUE(fs::is_empty(folder_));
        } else {
            EXPECT_EQ(read_file(folder_), "mine");
        }
    }
}

// An application object that fails while it is being built (no display to
// connect to) cannot show the dialog, and a report program started in its
// place could not either: the archive is written and its path printed.
TEST_F(crash_process, a_failure_building_the_application_object_leaves_the_archive) {
    const probe_result r = run("exception", {{"PROBE_GUI", "1"}, {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""}});
    EXPECT_EQ(r.exit_status, 255) << r.err;
    EXPECT_TRUE(fs::exists(log()));
    EXPECT_TRUE(fs::exists(dump()));
    EXPECT_NE(r.err.find("tamri_qt: crash report: " + archive().string() + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(archive_names(), "tamri_qt-crash.dmp tamri_qt-crash.log\n");
    // Only the failing program itself tried the display.
    const std::string failed = "This application failed to start";
    const std::size_t first = r.err.find(failed);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(failed, first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("probe: report dialog"), std::string::npos) << r.err;
}

TEST_F(crash_process, under_a_debugger_no_handler_is_installed) {
    const probe_result segv = run("segv", {}, true);
    if (segv.exit_status == 126) GTEST_SKIP() << "no ptrace here";
    EXPECT_EQ(segv.signal, SIGSEGV) << segv.err;
    EXPECT_FALSE(fs::exists(log()));
    EXPECT_FALSE(fs::exists(dump()));
    // A caught exception is still reported in full.
    const probe_result caught = run("exception", {}, true);
    EXPECT_EQ(caught.exit_status, 255) << caught.err;
    EXPECT_EQ(read_file(log()).rfind(exception_block, 0), 0u);
    EXPECT_EQ(archive_names(), "tamri_qt-crash.dmp tamri_qt-crash.log\n");
}
