/*
 * Writes text in the terminal's encoding, tracks in line_open whether standard output stopped in
 * mid-line so that console_line can begin a fresh one, and can detach standard input and output
 * from the terminal.
 */
#include "shell/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstring>

#include <QByteArray>
#include <QTextCodec>

QTextCodec* console_codec() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0))
        return QTextCodec::codecForName("UTF-8");
    return QTextCodec::codecForLocale();
}

namespace {

// Standard output's last line is unfinished (a percentage rewritten in place).
bool line_open = false;

}  // namespace

void console_write(const QString& text, std::FILE* out) {
    const QByteArray bytes = console_codec()->fromUnicode(text);
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
    std::fflush(out);
    if (out == stdout && !text.isEmpty()) line_open = !text.endsWith('\n');
}

void console_line(const QString& text) {
    console_write((line_open ? QStringLiteral("\n") : QString()) + text + '\n');
}

void release_console() {
    // Buffered text has to leave before the descriptor is redirected, or it would end in
    // /dev/null.
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    // open() may itself return 0 or 1 if that descriptor was closed; closing it then would undo
    // the redirection.
    if (null != STDIN_FILENO && null != STDOUT_FILENO) ::close(null);
}
