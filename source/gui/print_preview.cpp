#include "gui/print_preview.h"

#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include "gui/prompt.h"

void run_print_preview(const std::function<void(QPrinter*)>& paint) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintPreviewDialog dialog(&printer);
    const auto previews = dialog.findChildren<QPrintPreviewWidget*>();
    if (!previews.isEmpty()) previews.first()->setZoomMode(QPrintPreviewWidget::FitToWidth);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, paint);
    dialog.resize(1024, 768);
    prompts().exec(dialog);
}
