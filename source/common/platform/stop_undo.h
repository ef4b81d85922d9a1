#pragma once
// What the program undoes when a signal stops it (SIGINT, SIGTERM, SIGHUP):
// the temporary files it is writing are removed, and the modes it raised on
// files are put back. The entries live in a fixed table that the signal
// handler reads without locks or allocation; the handler then ends the
// program with the signal's own default action, so that whoever started it
// still sees a death by that signal.
//
// A full table (more than 64 entries at once) drops the newest entry: it is
// then simply not undone.

#include <string>

namespace platform::stop_undo {

// The file is removed on a stop until forget(path).
void remove_file(const std::string& path);
// The file gets this mode back on a stop until forget(path).
void restore_mode(const std::string& path, unsigned mode);
// What was registered for the path is no longer undone.
void forget(const std::string& path);

// Has the three signals undo the table's entries, then end the program. A
// signal that was ignored when the program started stays ignored.
void install();

}  // namespace platform::stop_undo
