// What a program stopped by a signal undoes: in a child process that
// registers its temporary files, folders and raised modes, then takes the
// signal (or two, on two threads).

#include "common/platform/stop_undo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/output_file.h"
#include "scratch.h"
#include "support/file_facts.h"
#include "support/folder_listing.h"

namespace fs = std::filesystem;

namespace {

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
        scratch s("stop_undo_test");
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

    scratch s("stop_undo_test");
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

namespace {

// The local time as the console log stamps it, to the second.
// The seconds of the clock the handler stamps its line with: time() reads a
// coarser clock that may still show the second before.
std::time_t now_precise() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

std::string stamp_of(std::time_t t) {
    std::tm local {};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
    return text;
}

// The line the handler writes where it leaves a raised mode over a journal.
std::string kept_mode_line(const fs::path& archive, const char* mode) {
    return " ****** Warning: Программа остановлена сигналом во время записи в файл БД " + archive.string() +
           ": рядом с ним остался журнал " + archive.string() +
           "-journal, и файл оставлен доступным для записи (прежние права " + mode +
           "), чтобы открывшая его следующей программа откатила незавершённую запись *******";
}

class every_stop : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(signals, every_stop, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

}  // namespace

// Each kind of entry, made as one step with its file: a file made
// exclusively, a folder with the files something put in it, a file linked
// under a new name, a raised mode; and a raised mode over a rollback
// journal, which stays raised and is said in the log, stamped as the
// console's log stamps its lines. The program dies of the signal.
TEST_P(every_stop, each_kind_of_entry_is_undone_and_a_journal_keeps_its_mode) {
    const int signal = GetParam();
    scratch s("stop_undo_test");
    const fs::path archive = s.dir / "a.tdb", upgraded = s.dir / "b.tdb", log = s.dir / "tamri.log";
    std::ofstream(archive) << "archive";
    std::ofstream(upgraded) << "half upgraded";
    std::ofstream(upgraded.string() + "-journal") << "hot journal";
    std::ofstream(log) << "earlier lines\n";
    ::chmod(archive.c_str(), 0444);
    ::chmod(upgraded.c_str(), 0444);
    const std::vector<std::string> before = support::names_in(s.dir);
    const std::time_t started = now_precise();
    const int status = in_child(0, [&] {
        const int note = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        platform::stop_undo::note_to(note);
        ::close(note);
        const int fd = platform::stop_undo::create_file((s.dir / "out.csv.part-1").string(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::write(fd, "half", 4) != 4) ::_exit(3);
        std::string parts = (s.dir / "xlsx-parts-XXXXXX").string();
        if (!platform::stop_undo::make_folder(parts)) ::_exit(4);
        std::ofstream(parts + "/tmp.1") << "a part";
        std::ofstream(parts + "/tmp.2");
        if (platform::stop_undo::link_file((s.dir / "out.csv.part-1").string(), (s.dir / "out.csv.part-2").string()) != 0)
            ::_exit(5);
        if (!platform::stop_undo::raise_mode(archive.string(), 0444, 0644)) ::_exit(6);
        if (!platform::stop_undo::raise_mode(upgraded.string(), 0444, 0644)) ::_exit(7);
        ::raise(signal);
        ::_exit(8);
    });
    const std::time_t ended = now_precise();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(support::names_in(s.dir), before);
    EXPECT_EQ(mode_of(archive), 0444u);
    EXPECT_EQ(mode_of(upgraded), 0644u);
    EXPECT_EQ(read_file(upgraded.string() + "-journal"), "hot journal");

    const std::string text = read_file(log);
    const std::string earlier = "earlier lines\n";
    ASSERT_EQ(text.rfind(earlier, 0), 0u) << text;
    const std::string line = text.substr(earlier.size());
    const std::string tail = " --> " + kept_mode_line(upgraded, "0444") + "\n";
    ASSERT_GT(line.size(), tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    // "dd.MM.yyyy HH:mm:ss:zzz", local time, while the child ran.
    const std::string stamp = line.substr(0, line.size() - tail.size());
    ASSERT_EQ(stamp.size(), 23u) << stamp;
    EXPECT_EQ(stamp[19], ':');
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[20])) && std::isdigit(static_cast<unsigned char>(stamp[22])));
    EXPECT_TRUE(stamp.substr(0, 19) == stamp_of(started) || stamp.substr(0, 19) == stamp_of(ended)) << stamp;
}

// What cannot be made registers nothing: a stop then leaves the file that
// was there, another program's maybe, where it is, with its mode.
TEST_P(every_stop, a_refused_creation_registers_nothing) {
    const int signal = GetParam();
    scratch s("stop_undo_test");
    const fs::path taken = s.dir / "taken", other = s.dir / "other.tdb";
    std::ofstream(taken) << "someone's";
    std::ofstream(other) << "someone's archive";
    ::chmod(other.c_str(), 0444);
    const int status = in_child(0, [&] {
        if (platform::stop_undo::create_file(taken.string(), O_WRONLY) >= 0 || errno != EEXIST) ::_exit(3);
        if (platform::stop_undo::link_file(other.string(), taken.string()) != EEXIST) ::_exit(4);
        std::string missing = (s.dir / "missing" / "xlsx-parts-XXXXXX").string();
        if (platform::stop_undo::make_folder(missing) || errno != ENOENT) ::_exit(5);
        if (platform::stop_undo::raise_mode((s.dir / "gone.tdb").string(), 0444, 0644) || errno != ENOENT) ::_exit(6);
        ::raise(signal);
        ::_exit(7);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(support::names_in(s.dir), (std::vector<std::string>{"other.tdb", "taken"}));
    EXPECT_EQ(read_file(taken), "someone's");
    EXPECT_EQ(mode_of(other), 0444u);
}

namespace {

// Reads what comes through the pipe until it ends or holds `wanted`.
std::string read_until(int fd, const std::string& wanted) {
    std::string got;
    char buffer[4096];
    while (got.find(wanted) == std::string::npos) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

}  // namespace

// Two signals at once on two threads: the second comes to another thread
// while the first one's undo waits (its log line does not fit the full pipe
// it goes to until this test reads it). The second thread's handler returns
// without ending the program, and the undo goes on to its end: every entry
// undone, the line whole, and the program dies of the first signal.
TEST(stop_undo, a_second_signal_on_another_thread_waits_for_the_undo) {
    scratch s("stop_undo_test");
    const fs::path first = s.dir / "first.part", last = s.dir / "last.part", upgraded = s.dir / "b.tdb";
    std::ofstream(upgraded) << "half upgraded";
    std::ofstream(upgraded.string() + "-journal") << "hot journal";
    ::chmod(upgraded.c_str(), 0444);
    int note[2], report[2], never[2];
    ASSERT_EQ(::pipe2(note, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(never, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
        platform::stop_undo::install();
        // The table's order is the undo's: the first file, then the mode
        // (whose line waits for room), then the last file.
        if (platform::stop_undo::create_file(first.string(), O_WRONLY | O_CLOEXEC) < 0) ::_exit(3);
        if (!platform::stop_undo::raise_mode(upgraded.string(), 0444, 0644)) ::_exit(4);
        if (platform::stop_undo::create_file(last.string(), O_WRONLY | O_CLOEXEC) < 0) ::_exit(5);
        ::fcntl(note[1], F_SETFL, O_NONBLOCK);
        const std::string filler(4096, 'x');
        while (::write(note[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(note[1], F_SETFL, 0);
        platform::stop_undo::note_to(note[1]);
        std::thread second([&] {
            // The second signal is held until this thread waits, so that it
            // interrupts the wait however late a loaded machine brings the
            // thread to it.
            sigset_t held, waiting;
            sigemptyset(&held);
            sigaddset(&held, SIGINT);
            ::pthread_sigmask(SIG_BLOCK, &held, &waiting);
            sigdelset(&waiting, SIGINT);
            const std::string tid = std::to_string(::gettid()) + "\n";
            if (::write(report[1], tid.data(), tid.size()) < 0) ::_exit(6);
            // Interrupted by the second signal's handler, if it returns.
            pollfd wait{never[0], POLLIN, 0};
            if (::ppoll(&wait, 1, nullptr, &waiting) < 0 && errno == EINTR && ::write(report[1], "returned\n", 9) < 0)
                ::_exit(7);
            for (;;) ::pause();
        });
        for (;;) ::pause();
    }
    ::close(note[1]);
    ::close(report[1]);
    ASSERT_GT(child, 0);
    const std::string tid_line = read_until(report[0], "\n");
    ASSERT_FALSE(tid_line.empty());
    const pid_t second = static_cast<pid_t>(std::stol(tid_line));
    // The first signal, to the main thread; its undo has begun once the
    // first file is gone, and then waits on the line.
    ASSERT_EQ(::syscall(SYS_tgkill, child, child, SIGTERM), 0);
    // A minute is far more than the undo takes to come to its first file on
    // any machine; a program that never does is ended, not waited for.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (fs::exists(first) && std::chrono::steady_clock::now() < give_up) ::sched_yield();
    if (fs::exists(first)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        FAIL() << "the first signal's undo never removed " << first;
    }
    ASSERT_EQ(::syscall(SYS_tgkill, child, second, SIGINT), 0);
    EXPECT_NE(read_until(report[0], "returned\n").find("returned\n"), std::string::npos)
        << "the second signal ended the program during the undo";
    // Room for the line: the undo goes on.
    const std::string noted = read_until(note[0], "*******\n");
    EXPECT_NE(noted.find(kept_mode_line(upgraded, "0444")), std::string::npos);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(last));
    EXPECT_EQ(mode_of(upgraded), 0644u);
    ::close(note[0]);
    ::close(report[0]);
    ::close(never[0]);
    ::close(never[1]);
}
