// The desktop program's window in a process of its own, for the runs that
// need one (a file system of its own, a full disk, a TMPDIR of its own):
//
//   desktop_probe <archive> [<events file>]
//   desktop_probe --clean <archive A> <archive B>
//
// The first opens the archive as the program opens its one argument and,
// given an events file, exports the events of the device it then shows to
// that file. The second, in the sequence of a user who opens one archive,
// then another, and cleans data there, opens A as the program opens its one
// argument, then B through the Open command, and cleans every trend of B's
// first device, answering Yes (the clean compacts the file afterwards).
// Every message box goes to standard output as "message: <title>: <text>";
// every other question is answered as a user cancelling it would.
#include <QAction>
#include <QStringList>
#include <QTreeView>

#include <cstdio>
#include <cstring>

#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/held_screens.h"
#include "harness/scripted_prompt.h"

int main(int argc, char** argv) {
    const bool clean = argc >= 2 && std::strcmp(argv[1], "--clean") == 0;
    if (clean ? argc != 4 : argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: desktop_probe <archive> [<events file>]\n"
                             "       desktop_probe --clean <archive A> <archive B>\n");
        return 2;
    }
    // The archive the window opens as its argument, and what follows it.
    char** args = clean ? argv + 2 : argv + 1;
    const int rest = argc - (clean ? 3 : 2);
    int app_argc = 1;
    application app(app_argc, argv);
    hold_screens();
    scripted_prompt answers;
    {
        main_window window({QStringLiteral("tamri_qt"), QString::fromLocal8Bit(args[0])});
        if (rest == 1) answers.files.push_back(QString::fromLocal8Bit(args[1]));
        if (clean) {
            window.action(main_window::open_database_action)->trigger();
            const QModelIndex device = window.model()->index(0, 0);
            window.project_tree()->setCurrentIndex(window.model()->index(0, 0, device));
            answers.answers.push_back(QMessageBox::Yes);
            window.action(main_window::clean_data_action)->trigger();
        } else if (rest == 1) {
            window.on_export();
        }
    }
    for (const scripted_prompt::asked& m : answers.messages())
        std::printf("message: %s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
    return 0;
}
