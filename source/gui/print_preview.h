#pragma once
// The print preview both the HTML pages and the trends chart print through:
// an A4 portrait printer at screen resolution, the preview fitted to the page
// width; printing happens from the preview's own Print button.

#include <functional>

class QPrinter;

// Runs the preview modally (through the prompt interface); paint draws the
// pages on the printer the preview hands it.
void run_print_preview(const std::function<void(QPrinter*)>& paint);
