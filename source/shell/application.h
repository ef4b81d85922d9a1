#pragma once
// The console program's identity, translators and its one run.

#include "shell/run_parameters.h"

// Identity, Russian default locale, and the program's and Qt's translators.
void setup_application();

// Runs main_core with the parameters and ends the event loop with the run's
// exit status: 0 when it succeeded, 1 when it failed.
void start_run(const run_parameters* parameters);

// The whole program after the core application exists: 0 success or help,
// 1 a failed run, 2 a refused command line.
int run_program();
