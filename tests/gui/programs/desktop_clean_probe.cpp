// The desktop program's window in a process of its own, in the sequence of a
// user who opens one archive, then another, and cleans data there:
//
//   desktop_clean_probe <archive A> <archive B>
//
// opens A as the program opens its one argument, then B through the Open
// command, and cleans every trend of B's first device, answering Yes (the
// clean compacts the file afterwards). Every message box goes to standard
// output as "message: <title>: <text>".
#include <QAction>
#include <QStringList>
#include <QTreeView>

#include <cstdio>

#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/scripted_prompt.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_clean_probe <archive A> <archive B>\n");
        return 2;
    }
    int app_argc = 1;
    application app(app_argc, argv);
    scripted_prompt answers;
    {
        main_window window({QStringLiteral("tamri_qt"), QString::fromLocal8Bit(argv[1])});
        answers.files.push_back(QString::fromLocal8Bit(argv[2]));
        window.action(main_window::open_database_action)->trigger();
        const QModelIndex device = window.model()->index(0, 0);
        window.project_tree()->setCurrentIndex(window.model()->index(0, 0, device));
        answers.answers.push_back(QMessageBox::Yes);
        window.action(main_window::clean_data_action)->trigger();
    }
    for (const scripted_prompt::asked& m : answers.messages())
        std::printf("message: %s: %s\n", m.title.toUtf8().constData(), m.text.toUtf8().constData());
    return 0;
}
