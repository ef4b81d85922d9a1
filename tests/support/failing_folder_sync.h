#pragma once
// Folder syncs that fail when a test asks: this program's fsync, forwarded
// to the kernel as it is, except for a folder while folder_sync_error holds
// an errno. It defines fsync for the whole test program: include it in one
// file of a program only.

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace support {

// The errno a folder's sync fails with; 0: folders are synced.
inline std::atomic<int> folder_sync_error{0};

}  // namespace support

extern "C" int fsync(int fd) {
    struct stat st {};
    if (support::folder_sync_error.load() != 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = support::folder_sync_error.load();
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
