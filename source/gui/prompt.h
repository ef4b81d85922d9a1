#pragma once
// Every question, file choice and message box of the desktop program goes
// through one replaceable object, so that commands can be driven without a
// person: tests install their own answers.

#include <QColor>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class prompt {
public:
    virtual ~prompt() = default;

    // An empty name means the user cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter, QString* selected_filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& folder,
                                   const QString& filter, QString* selected_filter) = 0;
    // The button pressed; the escape answer when the box was closed otherwise.
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton default_button) = 0;
    // A box with the single button OK.
    virtual void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) = 0;
    // An invalid colour means the user cancelled.
    virtual QColor color(QWidget* parent, const QColor& initial, const QString& title) = 0;
    // Runs one of the program's own modal dialogs; its result code.
    virtual int exec(QDialog& dialog) = 0;
};

// Asks the user through Qt's standard dialogs.
class dialog_prompt : public prompt {
public:
    QString open_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                           QString* selected_filter) override;
    QString save_file_name(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                           QString* selected_filter) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton default_button) override;
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) override;
    QColor color(QWidget* parent, const QColor& initial, const QString& title) override;
    int exec(QDialog& dialog) override;
};

// The prompt in use: a dialog_prompt unless one was installed.
prompt& prompts();

// Installs a prompt for the guard's lifetime; the previous one comes back after.
class scoped_prompt {
public:
    explicit scoped_prompt(prompt& p);
    ~scoped_prompt();
    scoped_prompt(const scoped_prompt&) = delete;
    scoped_prompt& operator=(const scoped_prompt&) = delete;

private:
    prompt* previous_;
};

// The critical box with OK that reports failures.
inline void show_critical(QWidget* parent, const QString& title, const QString& text) {
    prompts().message(parent, QMessageBox::Critical, title, text);
}
