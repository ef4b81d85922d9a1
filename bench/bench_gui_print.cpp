// Figures of printing a device's event log from the main window. Not a test;
// prints a table.
//
// Print pressed on a device's log of 12,000 events (a few hundred pages)
// and of 100,000 (thousands): the time from the command until the
// preview's pages are painted (the preview answered as its Print button
// does, to a PDF file) or until the question that a log of more than a
// thousand pages is asked (answered No), and the process's peak resident
// size above its size before the command. Beside the first, the same list
// printed as one document of every row, as it was printed before. Each case
// runs in a process of its own, on the offscreen platform.
//
//   bench_gui_print [folder]              folder: default a new one under /tmp

#include <QApplication>
#include <QDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "child_run.h"
#include "core/device.h"
#include "database/database.h"
#include "database/events_export.h"
#include "event_archive.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/prompt.h"
#include "gui/views/event_log_editor.h"
#include "quiet_prompt.h"

namespace {

namespace fs = std::filesystem;

void make_archive(const fs::path& file, int count) {
    bench_events::make_archive(file, count,
                               {"Пуск насоса", "Останов насоса", "Авария датчика давления",
                                "Срабатывание верхней уставки"});
}

using bench_events::status_kib;

void to_pdf(QPrinter& printer, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
}

// Answers the preview by painting its pages to the PDF file, and every
// question with No.
class bench_prompt : public bench_gui::quiet_prompt {
public:
    explicit bench_prompt(QString pdf) : pdf_(std::move(pdf)) {}
    int exec(QDialog& d) override {
        auto* preview = dynamic_cast<QPrintPreviewDialog*>(&d);
        if (!preview) return QDialog::Rejected;
        previewed = true;
        to_pdf(*preview->printer(), pdf_);
        emit preview->paintRequested(preview->printer());
        return QDialog::Accepted;
    }

    bool previewed = false;

private:
    QString pdf_;
};

// One case in this process: Print, or the one document ("whole").
bool run_case(const fs::path& file, const std::string& side, const std::string& label) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_gui_print";
    char* argv[] = {name, nullptr};
    application app(argc, argv);
    main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
    auto* view = dynamic_cast<event_log_editor*>(w.editor_for(typeid(device)));
    if (!view) return false;
    while (view->loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    const QString pdf = QString::fromStdString((file.parent_path() / (label + ".pdf")).string());
    bench_prompt answers(pdf);
    scoped_prompt guard(answers);

    const long before = status_kib("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto t0 = std::chrono::steady_clock::now();
    if (side == "whole") {
        QTextDocument document;
        document.setHtml(QString::fromStdString(events_to_html(view->visible_events())));
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        to_pdf(printer, pdf);
        main_window::print_document(&printer, &document, nullptr);
    } else {
        w.on_print();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long grown = status_kib("VmHWM:") - before;
    const QString result = answers.previewed ? QStringLiteral("previewed")
                                             : answers.asked.isEmpty() ? QStringLiteral("nothing") : answers.asked;
    std::printf("%-34s %9.2f s %9.1f MiB   %s\n", label.c_str(), seconds, grown / 1024.0,
                side == "whole" ? "one document" : result.left(40).toUtf8().constData());
    // The child ends with _exit: nothing buffered is written then.
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir temporary;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(temporary.path().toStdString());
    fs::create_directories(folder);
    std::printf("%-34s %11s %13s   %s\n", "case", "time", "peak above", "what came");
    for (const int count : {12'000, 100'000}) {
        const fs::path file = folder / ("events_" + std::to_string(count) + ".tdb");
        make_archive(file, count);
        const std::string n = std::to_string(count);
        const auto r = bench::in_child([&] { return run_case(file, "print", "Print, " + n + " events"); });
        if (!r.ok) std::printf("Print, %s events: failed\n", n.c_str());
        if (count == 12'000) {
            const auto whole = bench::in_child([&] { return run_case(file, "whole", "one document, " + n + " events"); });
            if (!whole.ok) std::printf("one document, %s events: failed\n", n.c_str());
        }
    }
    return 0;
}
