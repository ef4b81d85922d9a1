// Archive steps in a process of their own, for the runs that need an
// environment of their own (the system's temporary folder given by TMPDIR,
// which SQLite reads when it starts):
//
//   archive_probe (open FILE | create FILE | compact)...
//
// runs the steps in order on the one archive object, as the desktop program
// does when the user opens or creates archives one after the other; compact
// compacts the archive open then. A failure or a warning is printed as its
// text on a line of its own, and the run goes on with the next step.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "database/database.h"

int main(int argc, char** argv) {
    database& db = database::instance();
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        try {
            if ((step == "open" || step == "create") && i + 1 < argc) {
                const char* const file = argv[++i];
                if (step == "open")
                    db.open(file, nullptr);
                else
                    db.create(file, nullptr);
            } else if (step == "compact") {
                db.vacuum();
            } else {
                std::fprintf(stderr, "usage: archive_probe (open FILE | create FILE | compact)...\n");
                return 2;
            }
        } catch (const std::exception& e) {
            std::printf("%s\n", e.what());
        }
    }
    db.close();
    return 0;
}
