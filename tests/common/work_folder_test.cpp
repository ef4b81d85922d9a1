// The work folders of a program's own: what a killed program left is
// removed by the next one made with its prefix in the same folder, and
// nothing else is: not a folder of another name or another user, one that
// holds anything but regular files of this user, a link, nor the work
// folder of a program that still lives.

#include "common/platform/work_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scratch.h"
#include "support/folder_listing.h"

namespace fs = std::filesystem;

namespace {

// A folder as a killed program leaves it: with a part file or empty.
void leftover(const fs::path& folder, bool with_file = true) {
    fs::create_directory(folder);
    if (with_file) std::ofstream(folder / "tmp.Ab12Cd") << "part";
}

}  // namespace

TEST(work_folder, removes_only_the_leftovers_of_its_own) {
    scratch s("work_folder_test");
    leftover(s.dir / "parts-Ab3dE9");
    leftover(s.dir / "parts-zzzzzz", false);
    // Not ours: other names, another prefix, a subfolder, a link, a
    // plain file of the pattern's name.
    leftover(s.dir / "parts-Ab3dE");
    leftover(s.dir / "parts-Ab3dE99");
    leftover(s.dir / "other-Ab3dE9");
    leftover(s.dir / "parts-Sub001");
    fs::create_directory(s.dir / "parts-Sub001" / "inner");
    leftover(s.dir / "parts-Lnk001");
    fs::create_symlink("/tmp", s.dir / "parts-Lnk001" / "link");
    leftover(s.dir / "target");
    fs::create_directory_symlink(s.dir / "target", s.dir / "parts-Link01");
    std::ofstream(s.dir / "parts-File01") << "a user's file";
    const std::vector<std::string> kept = {"other-Ab3dE9", "parts-Ab3dE", "parts-Ab3dE99", "parts-File01",
                                           "parts-Link01", "parts-Lnk001", "parts-Sub001", "target"};

    std::optional<platform::work_folder> work(std::in_place, s.dir.string(), "parts-");
    ASSERT_FALSE(work->path().empty());
    const std::string own = fs::path(work->path()).filename().string();
    std::vector<std::string> expected = kept;
    expected.push_back(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(support::names_in(s.dir), expected);
    EXPECT_EQ(support::names_in(s.dir / "target"), std::vector<std::string>{"tmp.Ab12Cd"});
    work.reset();
    EXPECT_EQ(support::names_in(s.dir), kept);
}

// A live work folder (its program's lock held) stays while another is made
// beside it; once gone, a leftover like it is removed by the next.
TEST(work_folder, a_live_one_is_no_leftover) {
    scratch s("work_folder_test");
    platform::work_folder live(s.dir.string(), "parts-");
    ASSERT_FALSE(live.path().empty());
    std::ofstream(fs::path(live.path()) / "tmp.part") << "part";
    {
        const platform::work_folder second(s.dir.string(), "parts-");
        EXPECT_TRUE(fs::exists(fs::path(live.path()) / "tmp.part"));
    }
    EXPECT_TRUE(fs::exists(fs::path(live.path()) / "tmp.part"));
    EXPECT_EQ(support::names_in(s.dir).size(), 1u);
}

// A leftover of another user's stays (only the superuser can make one here).
TEST(work_folder, another_users_leftover_stays) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by the superuser";
    scratch s("work_folder_test");
    for (const char* name : {"parts-Other1", "parts-Other2"}) leftover(s.dir / name);
    // One is another user's folder; the other holds another user's file.
    ASSERT_EQ(::chown((s.dir / "parts-Other1").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((s.dir / "parts-Other2" / "tmp.Ab12Cd").c_str(), 65534, 65534), 0);
    {
        const platform::work_folder work(s.dir.string(), "parts-");
        ASSERT_FALSE(work.path().empty());
    }
    EXPECT_EQ(support::names_in(s.dir), (std::vector<std::string>{"parts-Other1", "parts-Other2"}));
}
