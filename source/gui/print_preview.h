#pragma once
// The print preview both the HTML pages and the trends chart print through:
// an A4 portrait printer at screen resolution, the preview fitted to the page
// width; printing happens from the preview's own Print button.

#include <functional>

class QPainter;
class QPrinter;
class QRectF;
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

// Ends a print the user stopped. A file printed to is removed rather than
// left with the pages done as if whole, and a box says so.
void print_stopped(QPrinter* printer, QPainter& painter, QWidget* parent);
