#pragma once
// The program's console: text written in the terminal's encoding, and the
// release of the console once the command line was accepted.

#include <cstdio>

#include <QString>

class QTextCodec;

// The locale's encoding; UTF-8 where the locale names plain ASCII (the "C"
// locale), which cannot show the program's Russian texts at all.
QTextCodec* console_codec();

// Writes the text and flushes at once.
void console_write(const QString& text, std::FILE* out = stdout);

// The text as a line of its own on standard output: begun on a new line when
// the last one is unfinished (a percentage).
void console_line(const QString& text);

// From here on nothing written to standard output or read from standard
// input reaches the terminal; standard error stays for diagnostics.
void release_console();
