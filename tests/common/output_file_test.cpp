#include "common/platform/output_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/exception.h"

namespace fs = std::filesystem;

namespace {

struct scratch {
    fs::path dir;
    scratch() {
        char tmpl[] = "/tmp/output_file_test-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~scratch() { fs::remove_all(dir); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(output_file, appears_only_on_commit_and_replaces_the_old_file) {
    scratch s;
    const auto target = (s.dir / "out.csv").string();
    std::ofstream(target) << "old";
    {
        output_file f(target);
        std::ofstream(f.temp_path()) << "new";
        EXPECT_EQ(read_all(target), "old");
        f.commit();
    }
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(s.entries(), 1u);
}

TEST(output_file, abandoned_output_leaves_nothing_behind) {
    scratch s;
    const auto target = (s.dir / "out.html").string();
    {
        output_file f(target);
        std::ofstream(f.temp_path()) << "half";
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(s.entries(), 0u);
}

TEST(output_file, missing_folder_is_the_systems_error) {
    EXPECT_THROW(output_file("/nonexistent-folder-of-test/out.xml"), win32_exception);
}
