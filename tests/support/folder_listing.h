#pragma once
// What a folder holds, to compare before and after a run that must leave it
// as it was: every name with its owner, mode and bytes.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace support {

// Name → "<owner uid> <mode> <bytes>" for every entry of the folder (a
// folder's bytes are empty).
inline std::map<std::string, std::string> folder_listing(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string bytes;
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        files[e.path().filename().string()] =
            std::to_string(st.st_uid) + " " + std::to_string(st.st_mode & 07777) + " " + bytes;
    }
    return files;
}

}  // namespace support
