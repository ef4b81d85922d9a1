// tamri_qt: the desktop program.
#include <QStringList>

#include <cstdio>
#include <exception>
#include <memory>

#include "crashrpt/crashrpt.h"
#include "gui/application.h"
#include "gui/main_window.h"

int main(int argc, char** argv) {
    crashrpt::install_handlers();
    application app(argc, argv);
    std::unique_ptr<main_window> window;
    try {
        window = std::make_unique<main_window>(QCoreApplication::arguments());
        window->show();
        const int code = QApplication::exec();
        window.reset();
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tamri_qt: %s\n", e.what());
        window.reset();
        return -1;
    }
}
