/*
 * Reads a regular file front to back in 4 MiB blocks and discards the bytes, on a thread that
 * opens and closes its own descriptor; a flag checked between blocks ends it early.
 */
#include "database/warm_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace warm_file {

void read_through(std::int64_t size, const std::atomic<bool>& stop,
                  const std::function<bool(char*, int, std::int64_t)>& read) {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGESIZE);
    // A failed sysconf gives -1, and then nothing is read.
    if (size <= 0 || pages <= 0 || page_size <= 0 || size / page_size > pages / 2) return;
    constexpr int block_size = 4 << 20;
    std::vector<char> block(block_size);
    for (std::int64_t at = 0; at < size && !stop; at += block_size) {
        // The last block may be short: 10 MiB is read as 4, 4 and 2 MiB.
        const int n = static_cast<int>(std::min<std::int64_t>(block_size, size - at));
        if (!read(block.data(), n, at)) break;
    }
}

reader::reader(const std::filesystem::path& file)
    : thread_([this, name = file.string()] {
          // Not held up by a pipe named on the command line.
          const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
          if (fd < 0) return;
          struct stat st {};
          if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
              read_through(st.st_size, stop_, [fd](char* block, int n, std::int64_t at) {
                  // A short read counts as failure, so a file truncated meanwhile ends the loop.
                  return ::pread(fd, block, static_cast<std::size_t>(n), at) == n;
              });
          ::close(fd);
      }) {}

void reader::stop() {
    // Set before the join, which would otherwise wait for the whole file. A second call, such as
    // the destructor's, finds nothing to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

}  // namespace warm_file
