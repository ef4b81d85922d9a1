#include "shell/progress.h"

#include <algorithm>

#include <boost/system/system_error.hpp>

#include <QCoreApplication>

#include "shell/console.h"

shell_progress_hook::shell_progress_hook(std::FILE* out) : out_(out) {}

bool shell_progress_hook::cancelled() {
    QCoreApplication::processEvents();
    return false;
}

void shell_progress_hook::stage(const std::string& utf8) {
    console_write(QString::fromStdString(utf8) + '\n', out_);
    cancelled();
}

void shell_progress_hook::status(const std::string&) { cancelled(); }

void shell_progress_hook::set_total(unsigned n) {
    total_ = n;
    position_ = 0;
    cancelled();
}

unsigned shell_progress_hook::percent(std::uint32_t position, std::uint32_t total) {
    // With total 0 the last step wraps to the largest number, so the bar
    // stays near 0 for any real position.
    const std::uint32_t last = total - 1;
    if (last == 0) return 100;
    // In whole numbers: 29 of 100 is 29%, where a double quotient gives 28.
    return static_cast<unsigned>(std::uint64_t{position} * 100 / last);
}

void shell_progress_hook::advance(unsigned n) {
    // Summed wide: a large step must not wrap back to the start.
    const std::uint64_t moved = std::uint64_t{position_} + n;
    position_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(moved, std::uint32_t(total_ - 1)));
    console_write(QStringLiteral("\r%1%").arg(percent(position_, total_)), out_);
    cancelled();
}

void print_console_error(const QString& text, std::FILE* out) {
    console_write(QCoreApplication::translate("exception", "An error occurred: ") + text + '\n', out);
}

void print_exception(const std::exception& e, std::FILE* out) {
    // System errors carry their text in the error code; everything else of
    // ours is UTF-8.
    if (auto* s = dynamic_cast<const boost::system::system_error*>(&e))
        print_console_error(QString::fromStdString(s->code().message()), out);
    else
        print_console_error(QString::fromUtf8(e.what()), out);
}
