#pragma once
// Another user's identity for a test's child process: the superuser's tests
// meet permissions only as an ordinary user.

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace support {

// Becomes user and group ID with no supplementary groups (the superuser's
// group 0 would still open files of mode 0640 root:root); false when this
// process is not the superuser or the identity could not be taken.
// Only system calls: safe in the child of a threaded process before exec.
inline bool become_user(unsigned id) {
    return ::getuid() == 0 && ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(id)) == 0 &&
           ::setuid(static_cast<uid_t>(id)) == 0;
}

// This process's supplementary groups into GROUPS; false when they could not
// be read.
inline bool supplementary_groups(std::vector<gid_t>& groups) {
    const int n = ::getgroups(0, nullptr);
    if (n < 0) return false;
    groups.resize(static_cast<std::size_t>(n));
    return ::getgroups(n, groups.data()) == n;
}

// While alive, this process (the superuser) has group 0 among its
// supplementary groups, as a superuser's session often has: a child that
// became another user without leaving them would then still be in it.
class in_group_zero {
public:
    in_group_zero() {
        if (!supplementary_groups(saved_)) return;
        std::vector<gid_t> groups = saved_;
        groups.push_back(0);
        set_ = ::setgroups(groups.size(), groups.data()) == 0;
    }
    ~in_group_zero() {
        if (set_) ::setgroups(saved_.size(), saved_.data());
    }
    in_group_zero(const in_group_zero&) = delete;
    in_group_zero& operator=(const in_group_zero&) = delete;
    bool set() const { return set_; }

private:
    std::vector<gid_t> saved_;
    bool set_ = false;
};

// The superuser's process acting as user and group ID, with none of the
// superuser's groups, while this lives: its real and effective ids are that
// user's, so every open and every access() is judged as for a program that
// user ran (on every thread); only the saved id stays the superuser's, to
// come back. For a test whose program must stay in this process (a window
// beside the test's simulator and prompts); a child that only runs a
// program becomes the user with become_user.
class acting_as_user {
public:
    explicit acting_as_user(unsigned id) {
        ok_ = ::getuid() == 0 && supplementary_groups(saved_) && ::setgroups(0, nullptr) == 0 &&
              ::setresgid(id, id, 0) == 0 && ::setresuid(id, id, 0) == 0;
    }
    ~acting_as_user() {
        if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(saved_.size(), saved_.data()) != 0)
            std::abort();
    }
    acting_as_user(const acting_as_user&) = delete;
    acting_as_user& operator=(const acting_as_user&) = delete;
    bool ok() const { return ok_; }

private:
    std::vector<gid_t> saved_;
    bool ok_ = false;
};

}  // namespace support
