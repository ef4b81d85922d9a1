// tamri_qt: the desktop program.
#include <QStringList>

#include <exception>
#include <memory>

#include "common/platform/stop_undo.h"
#include "crashrpt/crashrpt.h"
#include "gui/application.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
    // The report dialogs of a crashed tamri_qt run in a process of their own.
    if (crashrpt::is_crash_report_mode(argc, argv)) return crashrpt::run_crash_report_mode(argc, argv);
    // A session ended by a signal (SIGTERM at logout) gives the archive its
    // mode back and takes the half-written files with it, as the console does.
    platform::stop_undo::install();
    crashrpt::install_handlers();
    application app(argc, argv);
    std::unique_ptr<main_window> window;
    try {
        window = start_main_window(QCoreApplication::arguments());
        const int code = QApplication::exec();
        window.reset();
        return code;
    } catch (const std::exception& e) {
        crashrpt::report_exception(&e);
        window.reset();
        return -1;
    }
}
