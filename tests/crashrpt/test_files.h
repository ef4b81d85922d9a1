/*
 * Gives the crash reporter's tests a scratch folder that cleans up after itself, binary file
 * output, little-endian readers for archive bytes and a way to run outside tools. A test keeps its
 * temp_dir alive while it uses the files in it, since they go when the object does.
 */
#pragma once
// Small file helpers for the crash reporter's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/file_facts.h"

namespace crashrpt_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class temp_dir {
public:
    temp_dir() {
        std::string pattern = (fs::temp_directory_path() / "crashrpt-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern holds the real path only after this
        // call.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_dir() {
        std::error_code ec;
        // A test may have taken rights away from the folder, which would block the removal. Errors
        // go to ec, as a destructor must not throw.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void write_file(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

using ::read_file;

// Little-endian: bytes 50 4b give 0x4b50. at() throws when a read passes the end.
inline std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned char>(b.at(at + 1)) << 8;
}
inline std::uint32_t u32(const std::string& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// Runs a shell command line and gives its exit status and standard output.
struct command_result {
    // The exit status, or -1 if the command could not be started or did not exit normally.
    int status;
    std::string output;
};
// Standard error is folded into the output, so a failing tool's message shows up in the test log.
inline command_result run_command(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace crashrpt_test
