// tamri_shell: reads a controller's archives into an archive database and
// exports them, as its command line says, logging every step.

#include <QCoreApplication>

#include "shell/application.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setup_application();
    try {
        return run_program();
    } catch (...) {
        // Nothing may escape unreported as success.
        return -1;
    }
}
