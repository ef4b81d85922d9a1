#pragma once
// In-process links for bus tests, without descriptors or time-outs:
// stream_link replays given bytes; sim_link puts a controller_sim behind the
// link seam and counts what the bus protocol does with it. A read that finds
// too few bytes fails at once, as a silent line would after its time-out.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "core/link.h"
#include "support/simulator.h"

namespace support {

class stream_link : public comm::link {
public:
    explicit stream_link(comm::framing wire = comm::framing::serial) : wire_(wire) {}

    void feed(const bytes& data) { input_.insert(input_.end(), data.begin(), data.end()); }

    void reset() override;
    bool write(const std::uint8_t* data, std::size_t count) override;
    bool read(std::uint8_t* buffer, std::size_t count) override;
    comm::framing wire() const override { return wire_; }

    unsigned writes = 0;
    unsigned resets = 0;
    std::size_t bytes_read = 0;
    unsigned fail_writes = 0;  // the next writes that fail

protected:
    // What the link does with written bytes.
    virtual void written(const std::uint8_t* /*data*/, std::size_t /*count*/) {}

    std::deque<std::uint8_t> input_;
    comm::framing wire_;
};

// A controller behind the link. Writes on a serial wire first drop unread
// input, as the serial link purges; a dropped TCP connection fails every
// read and write until reset reconnects.
class sim_link : public stream_link {
public:
    explicit sim_link(controller_sim& controller) : stream_link(controller.wire()), controller_(controller) {}

    void reset() override;
    bool write(const std::uint8_t* data, std::size_t count) override;
    bool read(std::uint8_t* buffer, std::size_t count) override;

    unsigned connections = 1;

private:
    void written(const std::uint8_t* data, std::size_t count) override;

    controller_sim& controller_;
    bool dropped_ = false;
};

}  // namespace support
