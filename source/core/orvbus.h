#pragma once
// The protocol of a live controller on the orvbus bus: identification, the
// flash page-size probe, memory reads with 16- and 32-bit addresses and flash
// page reads, each run through the transaction engine over a byte link.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/link.h"
#include "core/orvbus_frame.h"
#include "core/protocol.h"

namespace comm {

class orvbus : public protocol {
public:
    // A command-specific check of a received reply: a protocol::error_code.
    using reply_check = std::function<int(const bus_buffer& reply)>;

    // Identifies the controller and probes its flash; throws what the bus or
    // the error hook throws (the link is destroyed with the exception).
    orvbus(std::unique_ptr<link> link, std::uint8_t address, process_hook* hook, err_hook_t* err_hook);

    byte_vector identify() override;
    void read_memory(std::uint32_t address, std::uint8_t* dest, std::uint32_t length, bool report_progress) override;
    std::uint32_t page_size() override { return page_size_; }
    void read_page(std::uint32_t page, byte_vector& dest) override;
    void read_page_ext(std::uint32_t page, byte_vector& dest) override;

    // Sends one request (command byte and parameters) with up to attempts
    // tries a cycle, asking the error hook after every failed cycle, and
    // returns the reply. A cycle the hook gives up throws its error.
    const bus_buffer& transact(std::span<const std::uint8_t> request, int attempts, const reply_check& check = {});

    std::uint32_t memory_chunk() const { return memory_chunk_; }
    std::uint32_t page_chunk() const { return page_chunk_; }

private:
    int attempt(const bus_buffer& frame, const reply_check& check);
    void read_page_chunks(std::span<const std::uint8_t> header, byte_vector& dest);

    std::unique_ptr<link> link_;
    std::uint8_t address_;
    framing framing_;
    std::uint8_t memory_chunk_ = 80;
    std::uint32_t page_size_ = 0;
    std::uint32_t page_chunk_ = 264;
    bus_buffer request_;  // address followed by the request: the form of its echo
    bus_buffer reply_;
};

}  // namespace comm
