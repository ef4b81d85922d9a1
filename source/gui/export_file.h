#pragma once
// An export file of the desktop program written whole or not at all, and
// the reason when the system or the writer refused it.

#include <QString>

#include <functional>

class QFile;

// Writes the file NAME through WRITE (which throws std::exception, or
// returns false leaving the file's error, when it fails) beside its target,
// and puts it in place once whole. Empty when written; else why not: a
// refusal the user can mend in the file's folder (no access, no room, a
// read-only file system) in the program's words naming the folder, or the
// system's or the writer's own text.
QString write_export_file(const QString& name, const std::function<bool(QFile&)>& write);
