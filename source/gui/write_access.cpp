/*
 * Shows critical boxes for an archive that refuses writing. refuse_writing asks the database
 * beforehand and answers whether the command has to stop; show_write_failure puts an exception
 * already thrown into words.
 */
#include "gui/write_access.h"

#include <QApplication>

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
    // Other exceptions, and SQLite ones for which write_refusal returns an empty text, fall
    // through to exception_text.
    if (const auto* failure = dynamic_cast<const sqlitepp::exception*>(&e)) {
        const QString refused = QString::fromStdWString(database::instance().write_refusal(*failure));
        if (!refused.isEmpty()) return refused;
    }
    return exception_text(e);
}

void show_write_failure(QWidget* parent, const std::exception& e) {
    show_critical(parent, QApplication::tr("An error occurred"), write_failure_text(e));
}
