#pragma once
// The desktop program's application object: identity, Russian locale and
// catalogues, and the last guard against exceptions that escape an event.

#include <QApplication>
#include <QString>

#include <exception>
#include <memory>
#include <string>

class QStringList;
class QTranslator;
class QWidget;
class main_window;

class application : public QApplication {
    Q_OBJECT
public:
    application(int& argc, char** argv);
    // Shows an exception that escaped the delivery and answers false.
    bool notify(QObject* receiver, QEvent* event) override;
};

// The program's main window as the program starts with its arguments: made
// and shown at once, and the archive named by the only argument, if there is
// one, opened once the window is up, so that the window never waits for an
// archive, however large.
std::unique_ptr<main_window> start_main_window(const QStringList& arguments);

// Where the catalogues are looked for, in the order of each catalogue's folders.
struct translator_folders {
    QString program;  // the folder of the running program
    QString working;  // the current working folder
    QString qt;       // Qt's own translations
};
translator_folders default_translator_folders();

// The translators that loaded a catalogue (null for one that found none).
struct installed_translators {
    QTranslator* program = nullptr;
    QTranslator* qt = nullptr;
    QTranslator* qtbase = nullptr;
};
// Loads and installs the program's, Qt's and Qt base catalogues for the locale
// name (e.g. "ru_RU"); the translators belong to the application object.
installed_translators install_translators(const QString& locale_name, const translator_folders& folders);

// Announces a running instance: an exclusive lock on a file named after each
// key in the runtime folder, held until the process ends. Never tested by
// anyone; a failure changes nothing.
void create_marker_mutexes(const std::wstring& key);

// Throws the calling thread's last system error (errno) when ok is false.
void check_error(bool ok);

// The title and text of the box for an exception: the system's exception as
// UTF-8, another standard exception in the local 8-bit encoding, anything else
// "Uknown exception.". The titles are translated in the given context.
struct exception_box {
    QString title;
    QString text;
};
exception_box describe_exception(std::exception_ptr e, const char* context);

// Shows the exception being handled (call it inside a catch handler) as
// notify would show it.
void report_current_exception(QWidget* parent, const char* context = "application");

// Runs f and shows whatever it throws as notify would: no exception crosses
// a Qt frame. True when f finished.
template <class F>
bool guarded(QWidget* parent, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        report_current_exception(parent);
        return false;
    }
}

// The critical box over the parent through which the commands report a
// caught failure: a system error shows the system's text for its code.
void show_exception(QWidget* parent, const std::exception& e);
// The text of that box.
QString exception_text(const std::exception& e);
