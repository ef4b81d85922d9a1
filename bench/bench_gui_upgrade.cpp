// Figures of the desktop's upgrade of an old archive. Not a test; prints a
// table.
//
// A "2.1" archive whose statistics cache holds 1,500,000, 4,000,000 or
// 6,000,000 rows (a few thousand rows in its other large tables), and a
// "1.0" archive of the old layout with 1,000,000 or 3,000,000 rows in its
// large tables (moved, then compacted), opened by
// the main window's open command, which upgrades it: the open's time, the
// commit's (from SQLite's commit hook until the open returned, the pragmas
// and the log's truncation included), and the longest the window's event
// loop stood still through the whole open (every step of the upgrade: the
// cache's rebuild and drop, the old layout's move, the commit, the
// compaction, the checkpoint) and through the
// commit, as a zero-interval timer of the window's thread saw it; beside
// it, the console's open of a copy of the same archive (the same upgrade,
// no window). Each open runs in a process of its own, on the offscreen
// platform (or the one QT_QPA_PLATFORM names), the system's caches dropped
// before it.
//
//   bench_gui_upgrade [folder]              folder: default a new one under /tmp

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>

#include "child_run.h"
#include "cold_cache.h"
#include "database/database.h"
#include "database/schema.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/prompt.h"
#include "quiet_prompt.h"
#include "support/old_archives.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }


bool run_case(const fs::path& file, const std::string& label) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui_upgrade";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    main_window w({QStringLiteral("tamri_qt")});
    bench_gui::quiet_prompt answers;
    scoped_prompt guard(answers);

    std::atomic<clock_type::rep> commit_began{0};
    schema_context::upgrade_commit_hook = [&] { commit_began = clock_type::now().time_since_epoch().count(); };
    clock_type::duration still_open{}, still_commit{};
    clock_type::time_point last = clock_type::now();
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const clock_type::time_point now = clock_type::now();
        still_open = std::max(still_open, now - last);
        const clock_type::time_point began{clock_type::duration(commit_began.load())};
        if (commit_began.load() != 0) still_commit = std::max(still_commit, now - std::max(last, began));
        last = now;
    });
    turn.start();
    const clock_type::time_point t0 = clock_type::now();
    last = t0;
    w.open_database_file(QString::fromStdString(file.string()));
    const clock_type::time_point t1 = clock_type::now();
    // What stood still from the last turn to the open's return.
    still_open = std::max(still_open, t1 - last);
    const clock_type::time_point began{clock_type::duration(commit_began.load())};
    if (commit_began.load() != 0) still_commit = std::max(still_commit, t1 - std::max(last, began));
    turn.stop();
    schema_context::upgrade_commit_hook = nullptr;
    const bool upgraded = database::instance().is_open() && answers.said.isEmpty() && commit_began.load() != 0;
    std::printf("%-26s %8.2f s %8.2f s %10.3f s %10.3f s   %s\n",
                label.c_str(), seconds(t1 - t0),
                commit_began.load() ? seconds(t1 - began) : 0.0, seconds(still_open), seconds(still_commit),
                upgraded ? "upgraded" : answers.said.left(60).toUtf8().constData());
    std::fflush(stdout);
    database::instance().close();
    return upgraded;
}

// The console's open of a copy of the same archive, in a process of its own:
// the same upgrade with no window, every step on the one thread.
bool run_console(const fs::path& file, const std::string& label) {
    const clock_type::time_point t0 = clock_type::now();
    try {
        database::instance().open(file, nullptr);
    } catch (const std::exception& e) {
        std::printf("%-26s failed: %s\n", label.c_str(), e.what());
        return false;
    }
    std::printf("%-26s %8.2f s %10s %12s %12s   %s\n", label.c_str(), seconds(clock_type::now() - t0), "", "", "",
                "upgraded, no window");
    std::fflush(stdout);
    database::instance().close();
    return true;
}

// The archive BUILD writes, opened by the window and a copy of it by the
// console, each from the disk (the system's caches dropped before it, where
// this user may).
void run_cases(const fs::path& file, const std::string& label, const std::function<void()>& build) {
    const fs::path copy = fs::path(file).concat(".console");
    std::error_code ec;
    for (const fs::path& f : {file, copy})
        for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(f).concat(side), ec);
    build();
    fs::copy_file(file, copy, ec);
    bench::drop_os_caches();
    if (!bench::in_child([&] { return run_case(file, label); }).ok) std::printf("%s: failed\n", label.c_str());
    bench::drop_os_caches();
    if (!bench::in_child([&] { return run_console(copy, "  the console's open"); }).ok)
        std::printf("%s, console: failed\n", label.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir temporary;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(temporary.path().toStdString());
    fs::create_directories(folder);
    const bool cold = bench::drop_os_caches();
    std::printf("Each open %s\n", bench::cache_state(cold));
    std::printf("%-26s %10s %10s %12s %12s   %s\n", "case", "open", "commit", "still, open", "still, commit",
                "result");
    for (const long cached : {1'500'000L, 4'000'000L, 6'000'000L}) {
        const fs::path file = folder / ("old_" + std::to_string(cached) + ".tdb");
        run_cases(file, "2.1, " + std::to_string(cached) + " cached",
                  [&] { old_archives::build_cached(file, 3, 5'000, cached); });
    }
    for (const long rows : {1'000'000L, 3'000'000L}) {
        const fs::path file = folder / ("old_1.0_" + std::to_string(rows) + ".tdb");
        run_cases(file, "1.0, " + std::to_string(rows) + " rows", [&] { old_archives::build(file, 1, rows); });
    }
    return 0;
}
