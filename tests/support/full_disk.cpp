#include "support/full_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>

namespace support {

namespace {

bool write_text(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const auto size = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<std::size_t>(size)) == size;
    return ::close(fd) == 0 && ok;
}

// "0 <id> 1": the id is root inside the namespace.
void id_map(char (&text)[32], unsigned id) {
    char digits[16];
    int n = 0;
    do digits[n++] = static_cast<char>('0' + id % 10);
    while ((id /= 10) != 0);
    char* p = text;
    *p++ = '0';
    *p++ = ' ';
    while (n > 0) *p++ = digits[--n];
    std::strcpy(p, " 1");
}

}  // namespace

bool mount_small_disk(const char* folder, const char* size) {
    if (::unshare(CLONE_NEWNS) != 0) {
        char uid_map[32], gid_map[32];
        id_map(uid_map, ::getuid());
        id_map(gid_map, ::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", uid_map) || !write_text("/proc/self/gid_map", gid_map)) return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    char options[32] = "size=";
    std::strncat(options, size, sizeof options - 6);
    return ::mount("tmpfs", folder, "tmpfs", 0, options) == 0;
}

bool remount_read_only(const char* folder) {
    return ::mount("tmpfs", folder, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace support
