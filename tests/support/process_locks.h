#pragma once
// The file locks a process holds, as the system lists them: what a test
// counts to know that a connection's lock on a file is still there, whatever
// the program under test says of it.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

namespace support {

// The locks (POSIX and open file description ones) process PID holds on
// FILE's inode; -1 when the file or the process's descriptors cannot be read.
//
// Read from the descriptors' own lists (/proc/PID/fdinfo/N), not from
// /proc/locks: that one is the whole system's list, given a page per read,
// and a lock taken or dropped anywhere between two reads shifts the rest, so
// one of ours is listed twice or not at all while other programs lock files.
inline int locks_held(pid_t pid, const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    struct stat target {};
    if (::stat(file.c_str(), &target) != 0) return -1;
    const fs::path process = fs::path("/proc") / std::to_string(pid);
    std::error_code error;
    fs::directory_iterator descriptors(process / "fd", error);
    if (error) return -1;
    // A lock is listed under the descriptor it was taken through, and under
    // each duplicate of it: one line, counted once.
    std::set<std::string> locks;
    for (const auto& descriptor : descriptors) {
        struct stat st {};
        if (::stat(descriptor.path().c_str(), &st) != 0 || st.st_dev != target.st_dev ||
            st.st_ino != target.st_ino)
            continue;
        std::ifstream info(process / "fdinfo" / descriptor.path().filename());
        for (std::string line; std::getline(info, line);) {
            // "lock:\t1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"; a
            // waiting lock's line has "->" after its number.
            std::istringstream fields(line);
            std::string label, number, kind;
            fields >> label >> number >> kind;
            if (label != "lock:" || (kind != "POSIX" && kind != "OFDLCK")) continue;
            std::string rest;
            std::getline(fields, rest);
            locks.insert(kind + rest);
        }
    }
    return static_cast<int>(locks.size());
}

}  // namespace support
