#pragma once
// Helpers of the database tests: a temporary folder per test, and the sqlite3
// command-line tool as an independent reader and builder of files.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace db_test {

namespace fs = std::filesystem;

class temp_folder {
public:
    temp_folder() {
        std::string pattern = (fs::path(::testing::TempDir()) / "tamri-db-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~temp_folder() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return static_cast<unsigned>(st.st_mode & 07777);
}

// Runs SQL through the sqlite3 tool on the file; returns what it printed
// ("|" between columns, one line per row). Fails the test on a tool error.
inline std::string cli(const fs::path& db, const std::string& sql) {
    const fs::path script = fs::path(db).concat(".cli.sql");
    write_file(script, sql);
    const std::string command = "sqlite3 -batch -bail '" + db.string() + "' < '" + script.string() + "' 2>&1";
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        const int status = ::pclose(f);
        std::error_code ec;
        fs::remove(script, ec);
        EXPECT_EQ(status, 0) << "sqlite3 failed: " << out;
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace db_test
