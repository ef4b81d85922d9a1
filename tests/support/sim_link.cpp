/*
 * Bytes written go through written(), which in sim_link hands them to the controller and puts its
 * answer into input_, where read() finds it, all within the caller's own call.
 */
#include "support/sim_link.h"

#include <algorithm>

namespace support {

void stream_link::reset() {
    ++resets;
    input_.clear();
}

bool stream_link::write(const std::uint8_t* data, std::size_t count) {
    ++writes;
    if (fail_writes > 0) {
        --fail_writes;
        return false;
    }
    written(data, count);
    return true;
}

bool stream_link::read(std::uint8_t* buffer, std::size_t count) {
    // A short read uses up what there was: with 3 bytes waiting and 5 asked for, the 3 are counted
    // and dropped.
    if (input_.size() < count) {
        bytes_read += input_.size();
        input_.clear();
        return false;
    }
    std::copy_n(input_.begin(), count, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(count));
    bytes_read += count;
    return true;
}

void sim_link::reset() {
    stream_link::reset();
    if (wire_ == comm::framing::tcp) {
        ++connections;
        dropped_ = false;
        // A half-received request must not run into the first one of the new connection.
        controller_.restart();
    }
}

bool sim_link::write(const std::uint8_t* data, std::size_t count) {
    // Counted as a write, but fail_writes is left as it is.
    if (dropped_) {
        ++writes;
        return false;
    }
    return stream_link::write(data, count);
}

bool sim_link::read(std::uint8_t* buffer, std::size_t count) {
    return !dropped_ && stream_link::read(buffer, count);
}

void sim_link::written(const std::uint8_t* data, std::size_t count) {
    if (wire_ == comm::framing::serial) input_.clear();
    auto out = controller_.receive(data, count);
    input_.insert(input_.end(), out.data.begin(), out.data.end());
    if (out.drop) {
        dropped_ = true;
        input_.clear();
    }
}

}  // namespace support
