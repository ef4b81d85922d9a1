// Figures of the desktop's removal of a device and clearing of its events on
// a large archive. Not a test; prints a table.
//
// An archive of one device with 3,000,000 events (bench/event_archive.h),
// opened by the main window; then the device removed, or its events cleared,
// by the window's commands (once the events view shows them all), the
// question answered Yes, or by their deletes called on the window's thread
// with no progress, as the commands ran them before: the command's time,
// the longest the window's event loop stood still through it (a
// zero-interval timer of the window's thread), and the events left. Each case
// runs in a process of its own, on the offscreen platform, on a fresh copy
// of the archive.
//
//   bench_gui_purge [events] [folder]      events: default 3000000

#include <QApplication>
#include <QAction>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "child_run.h"
#include "database/binding.h"
#include "database/database.h"
#include "event_archive.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/prompt.h"
#include "gui/unit_model.h"
#include "gui/events_model.h"
#include "gui/views/event_log_editor.h"
#include "loop_gap.h"
#include "quiet_prompt.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// Answers Yes to the command's question.
class yes_prompt : public bench_gui::quiet_prompt {
public:
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString& text, QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override {
        asked = text;
        return QMessageBox::Yes;
    }
};

// The command through the window (WINDOW), or its delete as the window ran
// it before, on the window's thread with no progress.
bool run_case(const fs::path& file, int count, const char* label, main_window::command command, bool window) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui_purge";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    main_window w({QStringLiteral("tamri_qt")});
    yes_prompt answers;
    scoped_prompt guard(answers);
    w.open_database_file(QString::fromStdString(file.string()));
    if (!database::instance().is_open()) return false;
    w.project_tree()->setCurrentIndex(w.model()->index(0, 0));
    // The events view reads the device's events on a thread of its own and
    // hands them to the window: the command is timed once it shows them all.
    auto* view = w.findChild<event_log_editor*>();
    const clock_type::time_point bound = clock_type::now() + std::chrono::minutes(5);
    while (view && view->proxy()->rowCount() < count && clock_type::now() < bound)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 100; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    bench_gui::loop_gap gap;
    gap.start();
    const clock_type::time_point t0 = clock_type::now();
    if (window) {
        w.action(command)->trigger();
    } else {
        device& d = database::instance().devices()[0];
        if (command == main_window::remove_device_action)
            database::instance().delete_device(d, false);
        else
            database::instance().delete_events_before(d, -1);
    }
    const clock_type::time_point t1 = clock_type::now();
    const clock_type::duration still = gap.stop();
    std::int64_t left = -1;
    database::instance().session() << "SELECT count(*) FROM event", sqlitepp::into(left);
    std::printf("%-40s %8.2f s %10.3f s %12lld   %s\n", label, seconds(t1 - t0), seconds(still),
                static_cast<long long>(left), answers.said.isEmpty() ? "" : answers.said.left(60).toUtf8().constData());
    std::fflush(stdout);
    database::instance().close();
    return left == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int events = argc > 1 ? std::atoi(argv[1]) : 3'000'000;
    const fs::path folder = bench::bench_folder(argc > 2 ? argv[2] : nullptr, "bench_gui_purge");
    if (folder.empty()) return 1;
    const fs::path built = folder / "built.tdb";
    bench_events::make_archive(built, events, {"Авария: давление выше уставки", "Насос включён", "Связь восстановлена"});
    std::printf("%d events\n%-40s %10s %12s %12s\n", events, "case", "command", "still", "events left");
    const struct {
        const char* label;
        main_window::command command;
        bool window;
    } cases[] = {{"device removed", main_window::remove_device_action, true},
                 {"events cleared", main_window::clean_data_action, true},
                 {"device removed, on the window's thread", main_window::remove_device_action, false},
                 {"events cleared, on the window's thread", main_window::clean_data_action, false}};
    for (const auto& c : cases) {
        const fs::path file = folder / "purged.tdb";
        std::error_code ec;
        for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(fs::path(file).concat(side), ec);
        fs::copy_file(built, file, ec);
        const auto r = bench::in_child([&] { return run_case(file, events, c.label, c.command, c.window); });
        if (!r.ok) std::printf("%s: failed\n", c.label);
    }
    if (argc <= 2) fs::remove_all(folder);
    return 0;
}
