#pragma once
// What the program undoes when a signal stops it (SIGINT, SIGTERM, SIGHUP):
// the temporary files and folders it is writing are removed, and the modes it
// raised on files are put back. The entries live in a fixed table that the
// signal handler reads without locks or allocation; the handler then ends the
// program with the signal's own default action, so that whoever started it
// still sees a death by that signal.
//
// A file and its entry come into being as one step for a stop: create_file,
// make_folder, link_file and raise_mode make the file (or the change) and the
// entry with the stop held off between the two, so that a stop finds either
// neither or both.
//
// The undo runs on the thread that installed the handler (the program's main
// thread, which makes the program's files): a signal another thread takes is
// passed on to it. A second signal therefore waits until the first one's undo
// is done, and the main thread makes nothing more meanwhile; a thread that
// comes to make an entry then waits for the end of the program.
//
// A mode is not put back while a rollback journal ("<file>-journal") lies
// beside the file: the write it belongs to was cut short, and whatever opens
// the file next must write it to roll that write back. The handler says so on
// the descriptor given to note_to(), where one was given.
//
// A full table (more than 64 entries at once) drops the newest entry: it is
// then simply not undone.

#include <signal.h>

#include <string>

namespace platform::stop_undo {

// Holds a stop off on this thread while it lives: a signal that comes
// meanwhile waits, and its undo begins once what was done under the hold is
// whole (many files put into place together, or a file and its entry).
class held_off {
public:
    held_off();
    ~held_off();
    held_off(const held_off&) = delete;
    held_off& operator=(const held_off&) = delete;

private:
    sigset_t before_;
};

// The file is removed on a stop until forget(path).
void remove_file(const std::string& path);
// The file gets this mode back on a stop until forget(path).
void restore_mode(const std::string& path, unsigned mode);
// What was registered for the path is no longer undone.
void forget(const std::string& path);

// Creates the file exclusively (open with O_CREAT | O_EXCL and `flags`, mode
// 0666 less the umask) and registers it for removal; its descriptor, or -1
// with errno.
int create_file(const std::string& path, int flags);
// Makes a folder of its own by the template ("<path>XXXXXX", as mkdtemp
// takes it, made absolute and filled in here) and registers it for removal
// with everything in it; false with errno.
bool make_folder(std::string& path_template);
// Links the file `from` names (a /proc/self/fd path too) under the new name
// `name` and registers that name for removal; 0, or the errno.
int link_file(const std::string& from, const std::string& name);
// Gives the file the mode `raised` and registers `mode` to be put back;
// false with errno, and nothing registered, when the mode cannot be changed.
bool raise_mode(const std::string& path, unsigned mode, unsigned raised);

// Removes the folder with the files in it now, as a stop would, and forgets it.
void remove_folder(const std::string& path);

// Whether a stop has begun, or one of the three signals waits held off: a
// wait the program may cut short (for another program's lock) ends then.
bool stop_pending();

// The handler writes a line about what it had to leave as it was (a raised
// mode over a journal) to a copy of this descriptor, in the form of the
// console's log: "dd.MM.yyyy HH:mm:ss:zzz -->  ****** Warning: ... *******".
// The local time is that of this call's time zone offset. -1: no line.
void note_to(int fd);

// Has the three signals undo the table's entries, then end the program. A
// signal that was ignored when the program started stays ignored. Called on
// the thread that runs the program to its end, before it starts others.
void install();

}  // namespace platform::stop_undo
