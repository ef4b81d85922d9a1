// The work folders of a program's own: what a killed program left, known by
// the mark its program gave it (a hidden name of the program's own and the
// file naming its maker), is removed by the next one made with its prefix
// in the same folder, and nothing else is: not a folder a user named alike,
// one without the mark, of another prefix or another user, one that holds
// anything but regular files of this user, a link, nor the work folder of a
// program that still lives, with or without its lock.

#include "common/platform/work_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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
#include "support/work_folder_marks.h"

namespace fs = std::filesystem;

namespace {

// A folder as a killed program leaves it: its maker's file, with a part
// file or without.
void leftover(const fs::path& folder, bool with_file = true) {
    fs::create_directory(folder);
    std::ofstream(folder / support::dead_maker()).flush();
    if (with_file) std::ofstream(folder / "tmp.Ab12Cd") << "part";
}

// A user's own folder, of a name like the program's, with a file in it.
void users_folder(const fs::path& folder, fs::perms mode) {
    fs::create_directory(folder);
    std::ofstream(folder / "notes.txt") << "a user's notes";
    fs::permissions(folder, mode);
}

}  // namespace

TEST(work_folder, removes_only_the_leftovers_of_its_own) {
    scratch s("work_folder_test");
    leftover(s.dir / ".tamri-parts-Ab3dE9");
    leftover(s.dir / ".tamri-parts-zzzzzz", false);
    // Not ours: folders a user named alike, without the mark or of the old
    // names; other names, another prefix, a subfolder, a link, a plain file
    // of the pattern's name, a maker that lives.
    users_folder(s.dir / "parts-202401", fs::perms(0755));
    users_folder(s.dir / "parts-2024Q1", fs::perms(0700));
    users_folder(s.dir / ".tamri-parts-NoMrk1", fs::perms(0755));
    leftover(s.dir / ".tamri-parts-Ab3dE");
    leftover(s.dir / ".tamri-parts-Ab3dE99");
    leftover(s.dir / ".tamri-other-Ab3dE9");
    leftover(s.dir / ".tamri-parts-Sub001");
    fs::create_directory(s.dir / ".tamri-parts-Sub001" / "inner");
    leftover(s.dir / ".tamri-parts-Lnk001");
    fs::create_symlink("/tmp", s.dir / ".tamri-parts-Lnk001" / "link");
    leftover(s.dir / "target");
    fs::create_directory_symlink(s.dir / "target", s.dir / ".tamri-parts-Link01");
    std::ofstream(s.dir / ".tamri-parts-File01") << "a user's file";
    fs::create_directory(s.dir / ".tamri-parts-Live01");
    std::ofstream(s.dir / ".tamri-parts-Live01" / support::live_maker()).flush();
    std::ofstream(s.dir / ".tamri-parts-Live01" / "tmp.part") << "part";
    const std::vector<std::string> kept = {
        ".tamri-other-Ab3dE9", ".tamri-parts-Ab3dE",  ".tamri-parts-Ab3dE99", ".tamri-parts-File01",
        ".tamri-parts-Link01", ".tamri-parts-Live01", ".tamri-parts-Lnk001",  ".tamri-parts-NoMrk1",
        ".tamri-parts-Sub001", "parts-202401",        "parts-2024Q1",         "target"};
    const auto users_before = support::folder_listing(s.dir / "parts-2024Q1");

    std::optional<platform::work_folder> work(std::in_place, s.dir.string(), "parts-");
    ASSERT_FALSE(work->path().empty());
    const std::string own = fs::path(work->path()).filename().string();
    EXPECT_EQ(own.rfind(".tamri-parts-", 0), 0u);
    EXPECT_EQ(support::names_in(work->path()), std::vector<std::string>{support::live_maker()});
    std::vector<std::string> expected = kept;
    expected.push_back(own);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(support::names_in(s.dir), expected);
    EXPECT_EQ(support::names_in(s.dir / "target"), (std::vector<std::string>{support::dead_maker(), "tmp.Ab12Cd"}));
    EXPECT_EQ(support::folder_listing(s.dir / "parts-2024Q1"), users_before);
    EXPECT_EQ(support::names_in(s.dir / "parts-202401"), std::vector<std::string>{"notes.txt"});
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

// Another program holds the folder's lock, as anyone who may read the folder
// can, for as long as it likes: the work folder is made all the same, and
// nothing is swept until the lock is let go.
TEST(work_folder, another_programs_lock_stops_the_sweep_not_the_folder) {
    scratch s("work_folder_test");
    leftover(s.dir / ".tamri-parts-Ab3dE9");
    // A lock of another open file: as another process's, it meets this one's.
    const int held = ::open(s.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    {
        const platform::work_folder work(s.dir.string(), "parts-");
        ASSERT_FALSE(work.path().empty());
        EXPECT_EQ(support::names_in(s.dir).size(), 2u);
        EXPECT_EQ(support::names_in(s.dir / ".tamri-parts-Ab3dE9"), (std::vector<std::string>{support::dead_maker(), "tmp.Ab12Cd"}));
    }
    EXPECT_EQ(support::names_in(s.dir), std::vector<std::string>{".tamri-parts-Ab3dE9"});
    ::close(held);
    {
        const platform::work_folder work(s.dir.string(), "parts-");
        EXPECT_EQ(support::names_in(s.dir).size(), 1u);
    }
    EXPECT_EQ(support::names_in(s.dir), std::vector<std::string>{});
}

// A leftover of another user's stays (only the superuser can make one here).
TEST(work_folder, another_users_leftover_stays) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user can only be made by the superuser";
    scratch s("work_folder_test");
    for (const char* name : {".tamri-parts-Other1", ".tamri-parts-Other2", ".tamri-parts-Other3"}) leftover(s.dir / name);
    // One is another user's folder; one holds another user's file; one
    // another user's maker's file.
    ASSERT_EQ(::chown((s.dir / ".tamri-parts-Other1").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((s.dir / ".tamri-parts-Other2" / "tmp.Ab12Cd").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((s.dir / ".tamri-parts-Other3" / support::dead_maker()).c_str(), 65534, 65534), 0);
    {
        const platform::work_folder work(s.dir.string(), "parts-");
        ASSERT_FALSE(work.path().empty());
    }
    EXPECT_EQ(support::names_in(s.dir),
              (std::vector<std::string>{".tamri-parts-Other1", ".tamri-parts-Other2", ".tamri-parts-Other3"}));
}
