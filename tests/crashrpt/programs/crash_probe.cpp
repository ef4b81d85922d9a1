// A small program that fails as told, for the crash reporter's tests. It
// installs the handlers as the desktop program does and answers the report's
// dialogs from its environment:
//   PROBE_GUI=1          create the application object before failing
//   PROBE_ANSWER=send    press "Send dump" when it is offered (otherwise "Cancel")
//   PROBE_SAVE_TO=path   the save dialog's answer (unset or empty: the dialog is cancelled)
// Every dialog it answers is written to stderr as "probe: <what>", the report
// dialog with its text and the buttons it does not offer.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

#include "crashrpt/crashrpt.h"
#include "crashrpt/report_dlg.h"

namespace probe {

struct disk_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString env(const char* name) { return QString::fromLocal8Bit(std::getenv(name) ? std::getenv(name) : ""); }

void answer_dialogs() {
    crashrpt::set_save_prompt([](QWidget*, const QString& caption, const QString& start) {
        std::fprintf(stderr, "probe: save dialog \"%s\" at %s\n", caption.toUtf8().constData(),
                     start.toUtf8().constData());
        return env("PROBE_SAVE_TO");
    });
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (w->objectName() == QLatin1String("report_dlg")) {
            std::fprintf(stderr, "probe: report dialog \"%s\"\n", w->windowTitle().toUtf8().constData());
            const QString text = QTextDocumentFragment::fromHtml(w->findChild<QLabel*>()->text()).toPlainText();
            std::fprintf(stderr, "probe: report text \"%s\"\n", text.toUtf8().constData());
            for (const char* name : {"showreport", "send_"})
                if (!w->findChild<QPushButton*>(QLatin1String(name))->isEnabled())
                    std::fprintf(stderr, "probe: %s not offered\n", name);
            auto* send = w->findChild<QPushButton*>(QStringLiteral("send_"));
            const bool sending = env("PROBE_ANSWER") == QLatin1String("send") && send->isEnabled();
            (sending ? send : w->findChild<QPushButton*>(QStringLiteral("cancel_")))->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            std::fprintf(stderr, "probe: message \"%s\"\n", box->text().toUtf8().constData());
            box->accept();
        }
    });
    timer->start(20);
}

volatile bool deeper = true;
volatile std::uintptr_t bad_address = 16;

int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return (deeper ? recurse(depth + 1) : 0) + frame[0];
}

__attribute__((no_sanitize_undefined)) int divide(int a, int b) {
    volatile int d = b;
    return a / d;
}

void fail(const char* how) {
    if (!std::strcmp(how, "exception")) throw disk_error("disk on fire");
    if (!std::strcmp(how, "segv")) *reinterpret_cast<volatile int*>(bad_address) = 1;
    if (!std::strcmp(how, "fpe")) std::printf("%d\n", divide(1, 0));
    if (!std::strcmp(how, "stack")) std::printf("%d\n", recurse(0));
    if (!std::strcmp(how, "terminate")) std::terminate();
    if (!std::strcmp(how, "throw_int")) throw 42;
    if (!std::strcmp(how, "abort")) std::abort();
}

}  // namespace probe

int main(int argc, char** argv) {
    if (crashrpt::is_crash_report_mode(argc, argv)) {
        bool dialog = true;
        for (int i = 1; i < argc; ++i) dialog = dialog && std::strcmp(argv[i], "--no-dialog") != 0;
        std::unique_ptr<QApplication> app;
        if (dialog) {
            app = std::make_unique<QApplication>(argc, argv);
            probe::answer_dialogs();
        }
        return crashrpt::run_crash_report_mode(argc, argv);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: crash_probe exception|segv|fpe|stack|terminate|throw_int|abort\n");
        return 2;
    }
    crashrpt::install_handlers();
    std::unique_ptr<QApplication> app;
    if (std::getenv("PROBE_GUI")) {
        app = std::make_unique<QApplication>(argc, argv);
        probe::answer_dialogs();
    }
    try {
        probe::fail(argv[1]);
    } catch (const std::exception& e) {
        crashrpt::report_exception(&e);
        return -1;
    }
    return 0;
}
