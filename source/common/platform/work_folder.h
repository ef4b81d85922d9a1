#pragma once
// A folder of the program's own inside another (an export's folder), for
// files that must not show under their own names before they are whole:
// named "<prefix>XXXXXX" as mkdtemp fills it in, and removed with whatever is
// in it when done with and by a stop (see stop_undo.h).
//
// A program killed outright (SIGKILL) removes nothing: the next work folder
// of the same prefix made in the same folder removes such leftovers first.
// Only what this program makes is taken for one: a folder (not a link)
// named exactly by the pattern, of this user, holding nothing but regular
// files of this user. A live program's work folder is never taken: while
// one lives, its program holds a shared lock (flock) on the folder it is
// made in, and leftovers are removed only under that folder's exclusive
// lock, so only while no work folder of a live program stands there. A
// folder that takes no such lock (a file system without flock) is not swept.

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
