// Figures of exporting a device's event log from the main window. Not a test;
// prints a table.
//
// Export pressed on a device's log of 3,000,000 events, in CSV, HTML and
// XML: the time from the command until the file is in place, the process's
// peak resident size above its size before the command, and the longest
// time the window's loop did not turn meanwhile. Beside them, the same list
// written as the desktop wrote it before (a copy of the view's events, on
// the window's thread), and the console's export of the same rows
// (`tamri_shell --mode=export`, its time and whole peak size), whose file
// the desktop's must equal byte for byte. Each case runs in a process of
// its own, on the offscreen platform.
//
//   bench_gui_export [count [folder]]    count: default 3000000;
//                                        folder: kept afterwards (default a new one under /tmp, removed)

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_run.h"
#include "core/device.h"
#include "database/events_export.h"
#include "event_archive.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/prompt.h"
#include "gui/views/event_log_editor.h"
#include "quiet_prompt.h"
#include "still_watch.h"

namespace {

namespace fs = std::filesystem;

using bench_events::status_kib;


// One desktop case in this process: the Export command ("export"), or the
// list written as before ("before").
bool run_case(const fs::path& archive, const fs::path& out, const std::string& side, const std::string& label) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui_export";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(archive.string())});
    auto* view = dynamic_cast<event_log_editor*>(w.editor_for(typeid(device)));
    if (!view) return false;
    while (view->loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    bench_gui::quiet_prompt answers(QString::fromStdString(out.string()));
    scoped_prompt guard(answers);

    bench_gui::still_watch still;
    const long before = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto t0 = std::chrono::steady_clock::now();
    still.start();
    if (side == "before") {
        QFile file(QString::fromStdString(out.string()));
        if (!file.open(QIODevice::WriteOnly)) return false;
        write_events_file(view->visible_events(), file, events_format::csv);
    } else {
        w.on_export();
    }
    const double longest_still = still.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long grown = status_kib("VmHWM:") - before;
    std::printf("%-30s %8.2f s %9.1f MiB above %9.1f MiB %9.2f s  %s\n", label.c_str(), seconds, grown / 1024.0,
                before / 1024.0, longest_still, answers.said.left(40).toUtf8().constData());
    // The child ends with _exit: nothing buffered is written then.
    std::fflush(stdout);
    return answers.said.isEmpty();
}


}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3'000'000;
    const bool keep = argc > 2;
    const fs::path folder = bench::bench_folder(keep ? argv[2] : nullptr, "bench_gui_export");
    if (folder.empty()) return 1;
    const fs::path archive = folder / "events.tdb";
    bench_events::make_archive(archive, count,
                               {"Пуск насоса", "Останов насоса", "Авария датчика \"P1\"",
                                "Срабатывание верхней уставки, канал"});
    std::printf("%d events\n%-30s %10s %25s %21s\n", count, "case", "time", "peak (above the window's)",
                "window still at most");
    int status = 0;
    for (const char* format : {"csv", "html", "xml"}) {
        std::error_code ec;
        const fs::path desktop = folder / (std::string("desktop.") + format);
        const auto r = bench::in_child(
            [&] { return run_case(archive, desktop, "export", std::string("desktop Export, ") + format); });
        if (!r.ok) {
            std::printf("desktop Export, %s: failed\n", format);
            status = 1;
        }
#ifdef TAMRI_SHELL_PATH
        const fs::path console = folder / "console";
        fs::create_directories(console);
        const auto c = bench::run_program({TAMRI_SHELL_PATH, "--mode=export", "--data=events",
                                           std::string("--format=") + format, "--tdb-file=" + archive.string(),
                                           "--device-name=bench", "--output-dir=" + console.string()},
                                          folder / "console.out");
        std::printf("%-30s %8.2f s %9.1f MiB in all\n", (std::string("console export, ") + format).c_str(),
                    c.seconds, c.peak_kib / 1024.0);
        const fs::path written = console / (std::string("bench_events.") + format);
        const bool same = c.ok && bench_gui::bytes_of(written) == bench_gui::bytes_of(desktop);
        std::printf("  the two files %s\n", same ? "equal byte for byte" : "DIFFER");
        if (!same) status = 1;
        fs::remove(written, ec);
#endif
        if (std::string(format) == "csv") {
            const fs::path before = folder / "before.csv";
            const auto b = bench::in_child(
                [&] { return run_case(archive, before, "before", "as before (a copy), csv"); });
            if (!b.ok || bench_gui::bytes_of(before) != bench_gui::bytes_of(desktop)) {
                std::printf("  as before: failed, or another file\n");
                status = 1;
            }
            fs::remove(before, ec);
        }
        fs::remove(desktop, ec);
    }
    std::error_code ec;
    if (!keep) fs::remove_all(folder, ec);
    return status;
}
