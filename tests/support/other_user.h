#pragma once
// Another user's identity for a test's child process: the superuser's tests
// meet permissions only as an ordinary user.

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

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

// While alive, this process (the superuser) has group 0 among its
// supplementary groups, as a superuser's session often has: a child that
// became another user without leaving them would then still be in it.
class in_group_zero {
public:
    in_group_zero() {
        const int n = ::getgroups(0, nullptr);
        if (n < 0) return;
        saved_.resize(static_cast<std::size_t>(n));
        if (::getgroups(n, saved_.data()) != n) return;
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

}  // namespace support
