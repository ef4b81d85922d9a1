#pragma once
// A full disk for a test: a folder given a file system of its own of a few
// kilobytes (a tmpfs in a private mount namespace). Call it in a child process
// that will run, or exec, what is to meet the full disk; the rest of the
// machine never sees the mount, and it goes with the process.
//
// Only system calls: safe in the child of a threaded process before exec.

namespace support {

// Gives FOLDER a tmpfs of SIZE ("4k"). false when the process may not: as an
// ordinary user it enters a user namespace of its own first, and a system
// that allows neither gives false.
bool mount_small_disk(const char* folder, const char* size);

// Makes the file system given to FOLDER above read-only.
bool remount_read_only(const char* folder);

// Gives FOLDER the ext4 file system in the image file IMAGE (see
// in_whole_second_disk), through a loop device that goes with the mount.
// false when the process may not (not the superuser) or the machine has no
// loop device to give.
bool mount_ext4_image(const char* folder, const char* image);

}  // namespace support
