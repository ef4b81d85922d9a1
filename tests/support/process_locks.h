#pragma once
// The file locks a process holds, as the system lists them (/proc/locks):
// what a test counts to know that a connection's lock on a file is still
// there, whatever the program under test says of it.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

// The locks (POSIX and open file description ones) process PID holds on
// FILE's inode; -1 when the list or the file cannot be read.
inline int locks_held(pid_t pid, const std::filesystem::path& file) {
    struct stat st {};
    std::ifstream list("/proc/locks");
    if (::stat(file.c_str(), &st) != 0 || !list) return -1;
    // "<major>:<minor>:<inode>", the device's numbers in hexadecimal.
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    int n = 0;
    for (std::string line; std::getline(list, line);) {
        // "1: POSIX  ADVISORY  READ 1234 08:01:5678 128 128"; a waiting
        // lock's line begins "1: -> ".
        std::istringstream fields(line);
        std::string number, kind, mode, access, holder, where;
        fields >> number >> kind;
        if (kind == "->") continue;
        fields >> mode >> access >> holder >> where;
        if (holder == std::to_string(pid) && where == id) ++n;
    }
    return n;
}

}  // namespace support
