#pragma once
// A folder of the program's own inside another (an export's folder), for
// files that must not show under their own names before they are whole:
// named ".tamri-<prefix>XXXXXX" as mkdtemp fills it in, and removed with
// whatever is in it when done with and by a stop (see stop_undo.h).
//
// A program killed outright (SIGKILL) removes nothing: the next work folder
// of the same prefix made in the same folder removes such leftovers first.
// A leftover is known by the mark the program gives its folder as it makes
// it, never by a name alone, which a user may type as well: the hidden name
// above and, made first inside, an empty file ".maker-<pid>-<start>" naming
// the process that made it (its id and its start time, in clock ticks since
// boot). Only a folder (not a link) of this user so marked, whose maker no
// longer lives, and that holds nothing but regular files of this user is
// taken for one; its files and then the folder are removed.
//
// Leftovers are removed only under the folder's exclusive lock (flock);
// while a work folder lives its program holds a shared one. Another
// program's lock is waited for a short while at most, and a stop ends the
// wait: the folder is then made without the lock and nothing is swept (the
// mark alone keeps a live folder from another's sweep). A folder that takes
// no lock (a file system without flock) is not swept.

#include <string>

namespace platform {

class work_folder {
public:
    // path() is empty, and errno says why, when no folder could be made.
    work_folder(const std::string& folder, const std::string& prefix);
    ~work_folder();
    work_folder(const work_folder&) = delete;
    work_folder& operator=(const work_folder&) = delete;

    const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
    int lock_ = -1;  // the folder it is made in, locked shared
};

}  // namespace platform
