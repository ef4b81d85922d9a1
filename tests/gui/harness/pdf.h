#pragma once
// Printed pages read back: the preview answered by printing to a PDF file,
// and the file's page count and text as poppler's pdfinfo and pdftotext
// give them; a print stopped from its box of pages. The text is in the
// file only where an installed font draws it.

#include <QApplication>
#include <QDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "harness/fonts.h"
#include "support/program_run.h"

inline QString run_program(const QString& program, const QStringList& arguments) {
    std::vector<std::string> args{program.toStdString()};
    for (const QString& a : arguments) args.push_back(a.toStdString());
    return QString::fromStdString(support::run_program(args).out);
}

inline int pdf_pages(const QString& file) {
    const QString info = run_program(QStringLiteral("pdfinfo"), {file});
    for (const QString& line : info.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return 0;
}

inline QString pdf_text(const QString& file) {
    return run_program(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
}

#define SKIP_WITHOUT_PDF_TEXT(text)                                                                           \
    do {                                                                                                      \
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() ||                          \
            QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())                              \
            QSKIP("pdftotext and pdfinfo (poppler-utils) are not installed: printed text cannot be read");    \
        SKIP_WITHOUT_FONT(QFont(), text);                                                                     \
    } while (false)

inline void pdf_printer(QPrinter& printer, const QString& file) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
}

// Answers a print preview by printing to the PDF file.
inline std::function<int(QDialog&)> print_to(const QString& file) {
    return [file](QDialog& d) {
        auto* preview = dynamic_cast<QPrintPreviewDialog*>(&d);
        if (!preview) return int(QDialog::Rejected);
        pdf_printer(*preview->printer(), file);
        emit preview->paintRequested(preview->printer());
        return int(QDialog::Accepted);
    };
}

// Presses the stop button of the box of the pages being printed once it
// has counted `pages` pages.
class stop_printing {
public:
    explicit stop_printing(int pages) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this, pages] {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!box || box->value() < pages || stopped_at >= 0) return;
            stopped_at = box->value();
            if (auto* button = box->findChild<QPushButton*>()) button->click();
        });
        timer_.start();
    }

    // The pages counted when stopped; -1 until then.
    int stopped_at = -1;

private:
    QTimer timer_;
};
