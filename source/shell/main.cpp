// tamri_shell: reads a controller's archives into an archive database and
// exports them, as its command line says, logging every step.

#include <QCoreApplication>

#include "common/platform/stop_undo.h"
#include "shell/application.h"

int main(int argc, char** argv) {
    // A run stopped by a signal takes its half-written files with it and
    // gives the archive its mode back.
    platform::stop_undo::install();
    QCoreApplication app(argc, argv);
    setup_application();
    try {
        return run_program();
    } catch (...) {
        // Nothing may escape unreported as success.
        return -1;
    }
}
