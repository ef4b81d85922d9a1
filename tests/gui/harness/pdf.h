#pragma once
// Printed pages read back: the preview answered by printing to a PDF file,
// and the file's page count and text as poppler's pdfinfo and pdftotext
// give them. The text is in the file only where an installed font draws it.

#include <QDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <functional>

#include "harness/fonts.h"

inline QString run_program(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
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
