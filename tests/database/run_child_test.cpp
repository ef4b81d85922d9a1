// The other user of the database tests' children is an ordinary user: no
// group of the superuser's stays with it, even where the superuser is in
// group 0 besides its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>

#include "db_fixture.h"

namespace {

namespace fs = std::filesystem;
using db_test::temp_folder;

TEST(RunChild, TheOtherUserCannotReadWhatOnlyTheSuperusersGroupMay) {
    if (::getuid() != 0) GTEST_SKIP() << "cannot take another user's identity (not root)";
    temp_folder dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path file = dir / "group_only";
    db_test::write_file(file, "x");
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    fs::permissions(file, fs::perms(0640));
    const support::in_group_zero group_zero;
    ASSERT_TRUE(group_zero.set());

    const int status = db_test::run_child(
        [&] {
            if (::getuid() != 65534 || ::getgid() != 65534 || ::getgroups(0, nullptr) != 0) return 1;
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                return 2;
            }
            return errno == EACCES ? 0 : 3;
        },
        true);
    EXPECT_EQ(status, 0);
}

}  // namespace
