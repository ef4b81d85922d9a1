#pragma once
// The crash reporter: handlers that turn a crash of the desktop program into
// a report the user can send.

namespace crashrpt {

// Installs the process-wide crash handlers; the first thing main does.
void install_handlers();

}  // namespace crashrpt
