/*
 * Carries out each request for a file name, an answer, a colour or a modal run with the matching
 * Qt dialog, and hands callers whichever prompt is installed at that moment. One process-wide
 * pointer holds the installed prompt. The scoped guard saves and replaces it, then puts the old
 * one back, so nested guards must end in reverse order of creation.
 */
#include "gui/prompt.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

namespace {

// Returned by reference so that the guard can assign through it. Null means none is installed, and
// prompts() then falls back to its own static object.
prompt*& installed() {
    static prompt* p = nullptr;
    return p;
}

}  // namespace

QString dialog_prompt::open_file_name(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter, QString* selected_filter) {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter, selected_filter);
}

QString dialog_prompt::save_file_name(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter, QString* selected_filter) {
    return QFileDialog::getSaveFileName(parent, caption, folder, filter, selected_filter);
}

QMessageBox::StandardButton dialog_prompt::question(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

void dialog_prompt::message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

QColor dialog_prompt::color(QWidget* parent, const QColor& initial, const QString& title) {
    return QColorDialog::getColor(initial, parent, title);
}

int dialog_prompt::exec(QDialog& dialog) { return dialog.exec(); }

prompt& prompts() {
    static dialog_prompt standard;
    prompt* p = installed();
    return p ? *p : standard;
}

// The old pointer is read before it is overwritten. The installed prompt is not owned, so it must
// outlive the guard.
scoped_prompt::scoped_prompt(prompt& p) : previous_(installed()) { installed() = &p; }

scoped_prompt::~scoped_prompt() { installed() = previous_; }
