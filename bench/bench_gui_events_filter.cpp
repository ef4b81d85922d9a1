// Figures of the event log view's text filter. Not a test; prints a table.
//
// A device of 300,000 and of 3,000,000 events shown in the view (the
// window offscreen, or on the platform QT_QPA_PLATFORM names); one
// character typed into the events filter ("п", which a third of the rows
// hold, here and there), a second ("пу"), and
// the text cleared, each
// delivered by the window's event loop as a key is. For each: the longest
// time the window's loop stood still (the widest gap between the ticks of a
// 1 ms timer, painting the table included) from the keystroke until the
// table shows its rows, and that time itself. "new": the view as it is (a
// filter of a large table applied after its pause, on a thread; the pause
// is not counted: the bench starts the filter at once). "old": the proxy
// filtering by its regular expression row by row on the window's thread,
// as the view filtered up to now (the same table, model and proxy).
// Each side in a process of its own.
//
//   bench_gui_events_filter [folder] [--no-old-at 3000000]

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "database/database.h"
#include "event_archive.h"
#include "gui/events_filtering.h"
#include "gui/events_model.h"
#include "gui/views/event_log_editor.h"

namespace fs = std::filesystem;

namespace {

const int counts[] = {300'000, 3'000'000};
const QString steps[] = {QStringLiteral("п"), QStringLiteral("пу"), QString()};
const char* const step_names[] = {"one character", "a second", "cleared"};

void make_archive(const fs::path& file, int count) {
    bench_events::make_archive(file, count,
                               {"Пуск насоса", "Останов насоса", "Авария датчика давления",
                                "Срабатывание верхней уставки", "Сбой питания", "Включение контроллера"});
}

struct still {
    double longest = 0, until_shown = 0;
};

// Runs the window's loop from a keystroke posted to it until `shown`, the
// widest gap between two turns of the loop noted.
still measure(const std::function<void()>& keystroke, const std::function<bool()>& shown) {
    QElapsedTimer clock;
    qint64 last = 0, widest = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        widest = std::max(widest, now - last);
        last = now;
    });
    bool typed = false;
    clock.start();
    ticks.start();
    QTimer::singleShot(0, [&] {
        keystroke();
        typed = true;
    });
    while (!typed || !shown()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The frame that shows the rows.
    QCoreApplication::processEvents();
    const qint64 end = clock.nsecsElapsed();
    widest = std::max(widest, end - last);
    return {static_cast<double>(widest) / 1e9, static_cast<double>(end) / 1e9};
}

int run_side(const std::string& side, const fs::path& file, int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    database::instance().open(file, nullptr);
    const device& d = database::instance().devices()[0];
    event_log_editor view(nullptr);
    view.resize(1000, 700);
    view.show();
    view.set_unit(&d);
    while (view.loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();

    // The old way: the same table filtered by the proxy's own expression.
    events_proxy_model* proxy = view.proxy();
    for (int k = 0; k < 3; ++k) {
        still s;
        if (side == "new") {
            s = measure(
                [&] {
                    view.filter_field()->setText(steps[k]);
                    view.apply_filter_texts();
                },
                [&] { return !view.filtering(); });
        } else {
            s = measure([&] { proxy->setFilterRegExp(events_filter_expression(steps[k])); }, [] { return true; });
        }
        std::printf("%s %.3f %.3f %d\n", step_names[k], s.longest, s.until_shown, proxy->rowCount());
        std::fflush(stdout);
    }
    database::instance().close();
    return 0;
}

// Runs one side in a child process; its lines.
std::vector<std::string> run_child(const char* self, const std::string& side, const fs::path& file) {
    const std::string command = std::string(self) + " --side " + side + " '" + file.string() + "'";
    std::vector<std::string> lines;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return lines;
    char line[256];
    while (std::fgets(line, sizeof line, out)) lines.emplace_back(line);
    ::pclose(out);
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--side") return run_side(argv[2], argv[3], argc, argv);
    fs::path dir = fs::temp_directory_path() / "bench_gui_events_filter";
    int no_old_at = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-old-at" && i + 1 < argc)
            no_old_at = std::atoi(argv[++i]);
        else
            dir = argv[i];
    }
    fs::create_directories(dir);
    std::printf("%-10s %-5s %-14s %12s %12s %10s\n", "events", "side", "step", "still, s", "shown, s", "rows");
    for (const int n : counts) {
        const fs::path file = dir / ("events_" + std::to_string(n) + ".tdb");
        if (!fs::exists(file)) make_archive(file, n);
        for (const char* side : {"new", "old"}) {
            if (std::string(side) == "old" && n == no_old_at) continue;
            for (const std::string& line : run_child(argv[0], side, file)) {
                char step[64];
                double longest = 0, shown = 0;
                int rows = 0;
                // "<step words> <still> <shown> <rows>"
                const std::size_t a = line.find_last_of(' ');
                const std::size_t b = line.find_last_of(' ', a - 1);
                const std::size_t c = line.find_last_of(' ', b - 1);
                if (c == std::string::npos) continue;
                std::snprintf(step, sizeof step, "%s", line.substr(0, c).c_str());
                longest = std::atof(line.substr(c + 1).c_str());
                shown = std::atof(line.substr(b + 1).c_str());
                rows = std::atoi(line.substr(a + 1).c_str());
                std::printf("%-10d %-5s %-14s %12.3f %12.3f %10d\n", n, side, step, longest, shown, rows);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
