#include "gui/write_access.h"

#include <QApplication>
#include <QDir>

#include <sqlite3.h>

#include "database/database.h"
#include "database/sqlitepp.h"
#include "gui/application.h"
#include "gui/prompt.h"

QString write_refusal_text() { return QString::fromStdWString(database::instance().write_refusal()); }

bool refuse_writing(QWidget* parent) {
    const QString refusal = write_refusal_text();
    if (refusal.isEmpty()) return false;
    show_critical(parent, QApplication::tr("An error occurred"), refusal);
    return true;
}

QString write_failure_text(const std::exception& e) {
    const database& db = database::instance();
    const auto* refused = dynamic_cast<const sqlitepp::exception*>(&e);
    if (!refused || (refused->code() & 0xFF) != SQLITE_READONLY || !db.is_open()) return exception_text(e);
    const QString file = QDir::toNativeSeparators(QString::fromStdString(db.file_name().string()));
    // SQLite's log and index files are made in the archive's folder.
    if (refused->code() == SQLITE_READONLY_DIRECTORY)
        return QStringLiteral("Нет доступа на запись к папке файла БД %1").arg(file);
    return QStringLiteral("Нет доступа на запись к файлу БД %1").arg(file);
}

void show_write_failure(QWidget* parent, const std::exception& e) {
    show_critical(parent, QApplication::tr("An error occurred"), write_failure_text(e));
}
