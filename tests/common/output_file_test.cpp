#include "common/platform/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(output_file, a_link_is_written_where_it_leads_and_stays_a_link) {
    scratch s;
    fs::create_directory(s.dir / "real");
    const fs::path real = s.dir / "real" / "out.xml";
    std::ofstream(real) << "old";
    const fs::path link = s.dir / "link.xml";
    fs::create_symlink(real, link);
    {
        output_file f(link.string());
        EXPECT_EQ(fs::path(f.temp_path()).parent_path(), s.dir / "real");
        std::ofstream(f.temp_path()) << "new";
        f.commit();
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_all(real), "new");
    EXPECT_EQ(s.entries(), 2u);
}

TEST(output_file, a_device_is_written_as_it_stands_and_never_replaced) {
    for (const char* device : {"/dev/null", "/dev/full"}) {
        {
            output_file f(device);
            EXPECT_EQ(f.temp_path(), device);
            f.commit();
        }
        {
            output_file abandoned(device);
        }
        EXPECT_TRUE(fs::is_character_file(device)) << device;
    }
}

namespace {

// Whether the folder's file system makes files without a name (O_TMPFILE).
bool takes_anonymous_files(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// Until commit the anonymous file has no name in the folder: nothing there
// but the old target, whether the output is published or abandoned. The
// published file has the mode a named one gets.
TEST(output_file, an_anonymous_file_has_no_name_until_it_is_published) {
    scratch s;
    if (!takes_anonymous_files(s.dir)) GTEST_SKIP() << s.dir << " makes no files without a name";
    const auto target = (s.dir / "out.csv").string();
    std::ofstream(target) << "old";
    {
        output_file f(target, output_file::temp_kind::anonymous);
        EXPECT_EQ(f.temp_path().rfind("/proc/self/fd/", 0), 0u) << f.temp_path();
        EXPECT_EQ(f.folder(), s.dir.string());
        std::ofstream(f.temp_path()) << "new";
        EXPECT_EQ(s.entries(), 1u);
        EXPECT_EQ(read_all(target), "old");
        f.commit();
    }
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(s.entries(), 1u);
    {
        output_file abandoned(target, output_file::temp_kind::anonymous);
        std::ofstream(abandoned.temp_path()) << "half";
    }
    EXPECT_EQ(read_all(target), "new");
    EXPECT_EQ(s.entries(), 1u);

    const auto named = (s.dir / "named.csv").string();
    {
        output_file f(named);
        f.commit();
    }
    EXPECT_EQ(mode_of(target), mode_of(named));
}

// A device is written directly in either kind; a missing folder is the
// system's error in either.
TEST(output_file, anonymous_kind_keeps_the_devices_and_the_errors) {
    {
        output_file f("/dev/null", output_file::temp_kind::anonymous);
        EXPECT_EQ(f.temp_path(), "/dev/null");
        EXPECT_EQ(f.folder(), "");
        f.commit();
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_THROW(output_file("/nonexistent-folder-of-test/out.xml", output_file::temp_kind::anonymous),
                 win32_exception);
}
