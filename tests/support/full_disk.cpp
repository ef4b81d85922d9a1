#include "support/full_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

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

// The decimal digits of N at P; past them.
char* put_number(char* p, unsigned n) {
    char digits[16];
    int count = 0;
    do digits[count++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    while (count > 0) *p++ = digits[--count];
    return p;
}

// "0 <id> 1": the id is root inside the namespace.
void id_map(char (&text)[32], unsigned id) {
    char* p = text;
    *p++ = '0';
    *p++ = ' ';
    std::strcpy(put_number(p, id), " 1");
}

// A mount namespace of this process's own, whose mounts no other process
// sees: in a user namespace of its own first for an ordinary user.
bool private_mounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        char uid_map[32], gid_map[32];
        id_map(uid_map, ::getuid());
        id_map(gid_map, ::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        write_text("/proc/self/setgroups", "deny");
        if (!write_text("/proc/self/uid_map", uid_map) || !write_text("/proc/self/gid_map", gid_map)) return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Attaches IMAGE (an open descriptor) to a free loop device that lets it go
// when its last user (the mount) does; the device's open descriptor, or -1.
int attach_loop(int image) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return -1;
    int attached = -1;
    // Another process may take the free device first.
    for (int attempt = 0; attempt < 8 && attached < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        char name[32] = "/dev/loop";
        *put_number(name + std::strlen(name), static_cast<unsigned>(number)) = '\0';
        const int device = ::open(name, O_RDWR | O_CLOEXEC);
        if (device < 0) break;
        if (::ioctl(device, LOOP_SET_FD, image) == 0) {
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(device, LOOP_SET_STATUS64, &info) == 0) {
                attached = device;
                break;
            }
            ::ioctl(device, LOOP_CLR_FD, 0);
        }
        const int err = errno;
        ::close(device);
        if (err != EBUSY) break;
    }
    ::close(control);
    return attached;
}

}  // namespace

bool mount_small_disk(const char* folder, const char* size) {
    if (!private_mounts()) return false;
    char options[32] = "size=";
    std::strncat(options, size, sizeof options - 6);
    return ::mount("tmpfs", folder, "tmpfs", 0, options) == 0;
}

bool remount_read_only(const char* folder) {
    return ::mount("tmpfs", folder, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool mount_ext4_image(const char* folder, const char* image) {
    if (!private_mounts()) return false;
    const int file = ::open(image, O_RDWR | O_CLOEXEC);
    if (file < 0) return false;
    const int device = attach_loop(file);
    ::close(file);
    if (device < 0) return false;
    char name[32] = "/dev/loop";
    struct loop_info64 info {};
    const bool named = ::ioctl(device, LOOP_GET_STATUS64, &info) == 0;
    if (named) *put_number(name + std::strlen(name), info.lo_number) = '\0';
    const bool mounted = named && ::mount(name, folder, "ext4", 0, nullptr) == 0;
    // The mount keeps the device; without it the device lets the image go.
    ::close(device);
    return mounted;
}

}  // namespace support
