#pragma once
// The console's progress reporter and its print of a caught error.

#include <cstdint>
#include <cstdio>
#include <exception>

#include <QString>

#include "core/hooks.h"

// Stage texts as lines, the running percentage rewritten in place on one
// line ("\r42%"); never asks to stop.
class shell_progress_hook : public process_hook {
public:
    explicit shell_progress_hook(std::FILE* out = stdout);
    shell_progress_hook(const shell_progress_hook&) = delete;
    shell_progress_hook& operator=(const shell_progress_hook&) = delete;

    // Lets queued events through; false.
    bool cancelled() override;
    void stage(const std::string& utf8) override;
    void status(const std::string& utf8) override;
    void set_total(unsigned n) override;
    void advance(unsigned n) override;

    // The percentage shown for a position: 0 at the first step, 100 at the
    // last (total - 1); a single step shows 100.
    static unsigned percent(std::uint32_t position, std::uint32_t total);

private:
    std::FILE* out_;
    std::uint32_t position_ = 0;
    std::uint32_t total_ = 0;
};

// "Ошибка: " (translated "An error occurred: "), the text and a line end.
void print_console_error(const QString& text, std::FILE* out = stdout);
// The exception's text through print_console_error.
void print_exception(const std::exception& e, std::FILE* out = stdout);
