// Runs the registered QtTest classes: those of the name given first, or all.
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gui/application.h"
#include "harness/gui_test.h"
#include "harness/held_screens.h"

namespace {

// A local static is constructed on first use, so registrations made by static objects in other
// source files find the list ready, whatever order those files are initialised in.
std::list<std::pair<std::string, std::function<QObject*()>>>& registrations() {
    static std::list<std::pair<std::string, std::function<QObject*()>>> list;
    return list;
}

}  // namespace

gui_test_registration::gui_test_registration(const char* name, std::function<QObject*()> make) {
    registrations().emplace_back(name, std::move(make));
}

int main(int argc, char** argv) {
    // Settings and the runtime folder must be fresh before Qt first looks at them.
    QTemporaryDir config, runtime;
    if (!config.isValid() || !runtime.isValid()) return 2;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // A platform already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    std::string only;
    std::vector<char*> qtest_args{argv[0]};
    int first = 1;
    // A first argument with a leading dash is a QtTest option, and every class runs. A name is
    // kept out of the arguments passed on, as QtTest would take it for a test function.
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        first = 2;
    }
    for (int i = first; i < argc; ++i) qtest_args.push_back(argv[i]);

    // The application sees the program name alone. Qt keeps a reference to this count, so it must
    // outlive the application object.
    int app_argc = 1;
    application app(app_argc, argv);
    hold_screens();
    int failures = 0;
    bool found = false;
    for (auto& [name, make] : registrations()) {
        if (!only.empty() && name != only) continue;
        found = true;
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), static_cast<int>(qtest_args.size()), qtest_args.data());
    }
    if (!found) {
        std::fprintf(stderr, "no desktop tests named %s\n", only.c_str());
        return 2;
    }
    // The sum is not returned itself: exit statuses are commonly cut to eight bits, and 256
    // failures would read as 0.
    return failures == 0 ? 0 : 1;
}
