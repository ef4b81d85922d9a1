#pragma once
// What the desktop program says when the open archive may not be written.
// An archive this user may only read is known at open: every command that
// would change it stops before it asks or does anything, with the
// database's reason. A write that SQLite refuses as read-only all the same
// is told in the same words rather than in SQLite's.

#include <QString>

#include <exception>

class QWidget;

// Why the open archive may not be written, naming it ("Нет доступа на запись
// к файлу БД <file>", or to its folder); empty when it may be.
QString write_refusal_text();

// When the open archive may only be read, says so in the error box and
// answers true: the command ends there.
bool refuse_writing(QWidget* parent);

// The error box's text for a failed write: a file or folder that refused
// the write in the program's own words, anything else as exception_text.
QString write_failure_text(const std::exception& e);

// The error box for a failed write.
void show_write_failure(QWidget* parent, const std::exception& e);
