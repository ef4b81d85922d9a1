/*
 * Runs a print preview around a caller's paint function and supplies the page geometry for it.
 * print_body gives the area inside the margins and above the footer, and draw_document_page paints
 * one page of a laid-out document there.
 */
#include "gui/print_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTextDocument>

#include "gui/prompt.h"

void set_print_page(QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
}

void run_print_preview(const std::function<void(QPrinter*)>& paint) {
    QPrinter printer(QPrinter::ScreenResolution);
    set_print_page(printer);
    // The dialog keeps a pointer to the printer, so the printer is declared first and destroyed
    // last.
    QPrintPreviewDialog dialog(&printer);
    const auto previews = dialog.findChildren<QPrintPreviewWidget*>();
    if (!previews.isEmpty()) previews.first()->setZoomMode(QPrintPreviewWidget::FitToWidth);
    // The signal can come more than once, so paint must draw the whole output each time.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, paint);
    dialog.resize(1024, 768);
    prompts().exec(dialog);
}

void draw_document_page(QPainter& painter, QTextDocument& document, int page, const QRectF& body) {
    painter.save();
    const double h = document.pageSize().height();
    const double w = document.pageSize().width();
    // Moves the page's slice onto the body: with h 1000, page 2 and a body top of 50, the shift is
    // -1950 and document y 2000 lands at 50.
    painter.translate(body.left(), body.top() - page * h);
    const QRectF slice(0, page * h, w, h);
    painter.setClipRect(slice);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = slice;
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// About 5 mm in inches: the margin of printed pages.
constexpr double margin_inches = 0.196850735;

QRectF print_body(const QPrinter& printer, double footer) {
    // At 100 dots per inch m is about 19.7, so an 800 by 1100 page with a footer of 30 leaves
    // about 760.6 by 1030.6.
    const double m = printer.resolution() * margin_inches;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    return QRectF(m, m, page.width() - 2 * m, page.height() - 2 * m - footer);
}

void tell_print_stopped(QWidget* parent, const QString& file) {
    prompts().message(parent, QMessageBox::Information, QCoreApplication::translate("print_preview", "Print"),
                      QCoreApplication::translate("print_preview", "Printing was stopped: the file %1 is not written.")
                          .arg(file));
}
