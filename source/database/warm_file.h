#pragma once
// A file read through once, in its order and in large blocks, so that its
// pages are in the OS cache before it is read in another order: the open's
// check of the pages reads them in the order of their trees, from the disk,
// for an archive of some hundred MB, ten times as long as one reading in
// order.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

namespace warm_file {

// Reads the first SIZE bytes through READ (into a block, its length, its
// offset; false for a failure, which ends it), unless STOP is set meanwhile.
// A file larger than half the memory would not stay in the cache until it
// is used: it is left alone.
void read_through(std::int64_t size, const std::atomic<bool>& stop,
                  const std::function<bool(char* block, int length, std::int64_t offset)>& read);

// A file read through on a thread of its own from the start, through a
// descriptor of its own: the desktop program started on an archive reads it
// while it starts (its libraries, its window) rather than after. The
// descriptor must be closed before a connection opens the file (closing it
// then would drop every lock the process holds on it): stop() first. A file
// that cannot be read is only not read ahead.
class reader {
public:
    explicit reader(const std::filesystem::path& file);
    ~reader() { stop(); }
    reader(const reader&) = delete;
    reader& operator=(const reader&) = delete;

    // Ends the reading where it is (a block at most is read on) and closes
    // the file.
    void stop();

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace warm_file
