/*
 * Records why a view could not show its unit, words that failure for the user and passes it up to
 * the main window, which an emitter finds by walking the parent chain. Setting a unit stores it
 * and wipes the old failure before the virtual show_unit runs, so a failure reported from inside
 * show_unit is kept. Reporting and clearing then change that text and signal the change, while a
 * holder alive on the stack suppresses only the message box.
 */
#include "gui/editor.h"

#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include "core/device.h"
#include "database/database.h"
#include "database/sqlite_reason.h"
#include "database/sqlitepp.h"
#include "gui/application.h"
#include "gui/prompt.h"

QMainWindow* find_main_window(QObject* object) {
    for (QObject* o = object; o; o = o->parent())
        if (auto* w = qobject_cast<QMainWindow*>(o)) return w;
    return nullptr;
}

QString read_failure_reason(const std::exception& e) {
    // The archive's own words name the file, which the view's sentence names
    // already: SQLite's words go under the Russian reason.
    if (const auto* d = dynamic_cast<const database::file_damaged*>(&e))
        return QString::fromStdWString(sqlite_reason(d->code(), d->detail, database::instance().file_name()));
    // An exception whose code is zero or below carries no SQLite result to look up, so it falls
    // through to its plain text.
    if (const auto* s = dynamic_cast<const sqlitepp::exception*>(&e); s && s->code() > 0)
        return QString::fromStdWString(sqlite_reason(s->code(), s->what(), database::instance().file_name()));
    return exception_text(e);
}

QString read_failure_text(const QString& sentence, const device& d, const std::exception& e) {
    // All three values go in through one arg call, so a "%2" inside a device name or path is not
    // taken for a placeholder.
    return sentence.arg(QString::fromStdWString(d.name()),
                        QString::fromStdString(database::instance().file_name().string()), read_failure_reason(e));
}

unit_changed_emitter::unit_changed_emitter(QWidget* parent) {
    // By name: whichever main window is found answers, without a compile-time
    // dependency on it.
    if (QMainWindow* w = find_main_window(parent)) {
        // These strings are matched at run time: a slot renamed in the window still compiles here,
        // but the connection is then not made.
        connect(this, SIGNAL(unit_changed(unit const&)), w, SLOT(on_unit_changed(unit const&)));
        connect(this, SIGNAL(unit_pasted(unit const&)), w, SLOT(on_unit_pasted(unit const&)));
        connect(this, SIGNAL(failure_changed()), w, SLOT(on_view_failure_changed()));
    }
}

editor::editor(QWidget* parent) : parent_(parent), emitter_(parent) {}

void editor::set_unit(const unit* u) {
    unit_ = u;
    // No signal goes out for this reset; listeners hear only of what show_unit goes on to report.
    failure_.clear();
    show_unit(u);
}

void editor::report_failure(const QString& text) {
    failure_ = text;
    emit emitter_.failure_changed();
    if (!holding_) show_critical(parent_, QApplication::tr("An error occurred"), text);
}

void editor::clear_failure() {
    // Without this test every successful read would signal a change although nothing had failed
    // before it.
    if (failure_.isEmpty()) return;
    failure_.clear();
    emit emitter_.failure_changed();
}

empty_editor::empty_editor(QWidget* parent) : QScrollArea(parent), view_editor(parent) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    reason_ = new QLabel(page);
    reason_->setObjectName(QStringLiteral("reason"));
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignCenter);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason_->hide();
    layout->addWidget(reason_);
    setWidget(page);
    setWidgetResizable(true);
}

void empty_editor::show_unit(const unit*) {
    reason_->clear();
    reason_->hide();
}

void empty_editor::show_failure(const QString& text) {
    reason_->setText(text);
    reason_->show();
    // The page already carries the text, so only the record and the signal are wanted from
    // report_failure.
    const holder quiet(*this);
    report_failure(text);
}

bool editor::reopen_if_changed() {
    if (!database::instance().changed_since_open()) return false;
    if (QMainWindow* w = find_main_window(parent_))
        QMetaObject::invokeMethod(w, "reopen_if_changed", Qt::QueuedConnection);
    // True even when no window was found to ask, so the caller still discards what it read.
    return true;
}

const device* editor::current_device() const { return unit_ ? device_of(unit_) : nullptr; }
