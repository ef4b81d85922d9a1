#pragma once
// The print preview both the HTML pages and the trends chart print through:
// an A4 portrait printer at screen resolution, the preview fitted to the page
// width; printing happens from the preview's own Print button.

#include <QRectF>

#include <functional>

class QPainter;
class QPrinter;
class QString;
class QTextDocument;
class QWidget;

// The preview's printer as it starts: A4 portrait.
void set_print_page(QPrinter& printer);

// Runs the preview modally (through the prompt interface); paint draws the
// pages on the printer the preview hands it.
void run_print_preview(const std::function<void(QPrinter*)>& paint);

// Paints the document's page (from 0, the document laid out in pages of the
// body's size) into the body, clipped so that it never runs into the footer.
void draw_document_page(QPainter& painter, QTextDocument& document, int page, const QRectF& body);

// The body of a printed page: the page within its margins, above a footer
// of that height.
QRectF print_body(const QPrinter& printer, double footer);

// Says in a box over the parent that a print to the file was stopped: the
// file is not written, and one of that name stays as it was.
void tell_print_stopped(QWidget* parent, const QString& file);
