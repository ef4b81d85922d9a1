#pragma once
// What a folder holds, to compare before and after a run that must leave it
// as it was: every name with its owner, mode and bytes; or only its names.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

// The names in the folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace support
