/*
 * Runs test code on a file system small enough to fill up or coarse enough to show whole-second
 * times. Both runners hand child_report a mount step and then the body; the ext4 one first builds
 * its image file, and gives up with nullopt if a step of that fails. fill_leaving works on
 * whatever file system holds the folder.
 */
#include "support/small_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "support/full_disk.h"
#include "support/other_places.h"

namespace support {

std::optional<std::string> in_small_disk(const std::filesystem::path& folder, const char* size,
                                         const std::function<std::string()>& body) {
    return child_report([&] { return mount_small_disk(folder.c_str(), size); }, body);
}

std::optional<std::string> in_whole_second_disk(const std::filesystem::path& folder,
                                                const std::filesystem::path& image,
                                                const std::function<std::string()>& body) {
    std::error_code ec;
    std::filesystem::remove(image, ec);
    // O_EXCL demands a new file, so an old image that could not be removed ends in nullopt here.
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    const bool sized = ::ftruncate(fd, 4 << 20) == 0;
    if (::close(fd) != 0 || !sized) return std::nullopt;
    // No size is given, so mkfs.ext4 takes the file's 4 MiB. 128-byte inodes have no room for the
    // sub-second part of times.
    const std::string make =
        "PATH=\"$PATH:/sbin:/usr/sbin\" mkfs.ext4 -q -F -I 128 '" + image.string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return std::nullopt;
    return child_report([&] { return mount_ext4_image(folder.c_str(), image.c_str()); }, body);
}

bool fill_leaving(const std::filesystem::path& folder, off_t room) {
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char page[4096] = {};
    off_t size = 0;
    // Short writes count too; the loop ends at the first failed write, whose errno must be ENOSPC.
    // With 65536 bytes written and room 8192, the file is cut to 57344.
    for (ssize_t n; (n = ::write(fd, page, sizeof page)) > 0;) size += n;
    const bool ok = errno == ENOSPC && ::ftruncate(fd, size > room ? size - room : 0) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace support
