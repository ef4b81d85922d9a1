#pragma once
// The marks of the program's work folders, made by hand for a test's
// layouts: the maker's file a work folder holds, of a process that lives
// or of one that has ended (see work_folder.h).

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace support {

// The start time of the process (the 22nd field of /proc/<pid>/stat).
inline std::string process_start(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = text.rfind(')') + 2;
    for (int field = 3; field < 22; ++field) at = text.find(' ', at) + 1;
    return text.substr(at, text.find(' ', at) - at);
}

// The maker's file of a process that has ended.
inline std::string dead_maker() {
    static const std::string name = [] {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        // Ended but not yet waited for: its start time is still there.
        siginfo_t info {};
        ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
        const std::string start = process_start(std::to_string(child));
        ::waitpid(child, nullptr, 0);
        return ".maker-" + std::to_string(child) + "-" + start;
    }();
    return name;
}

// This process's own: a maker that lives.
inline std::string live_maker() { return ".maker-" + std::to_string(::getpid()) + "-" + process_start("self"); }

}  // namespace support
