// The desktop program's window in a process of its own, for the runs that
// need one (a file system of its own, a full disk):
//
//   desktop_probe <archive> [<events file>]
//
// opens the archive as the program opens its one argument and, given an
// events file, exports the events of the device it then shows to that file.
// Every message box goes to standard output as "message: <title>: <text>";
// every other question is answered as a user cancelling it would.
#include <QStringList>

#include <cstdio>

#include "gui/application.h"
#include "gui/main_window.h"
#include "harness/scripted_prompt.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: desktop_probe <archive> [<events file>]\n");
        return 2;
    }
    int app_argc = 1;
    application app(app_argc, argv);
    scripted_prompt answers;
    {
        main_window window({QStringLiteral("tamri_qt"), QString::fromLocal8Bit(argv[1])});
        if (argc == 3) {
            answers.files.push_back(QString::fromLocal8Bit(argv[2]));
            window.on_export();
        }
    }
    for (const scripted_prompt::asked& m : answers.messages())
        std::printf("message: %s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
    return 0;
}
