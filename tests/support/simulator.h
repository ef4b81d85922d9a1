#pragma once
// A controller on the orvbus bus, for tests: it answers identification, the
// page-size probe, memory reads and flash page reads from a dump_image (the
// same image the dump-file builder writes, so bus and dump reads can be
// compared byte for byte), and breaks its answers on request.
//
// The controller only turns request bytes into reply bytes; sim_link.h puts
// it behind an in-process link, sim_server.h behind a pseudo-terminal or a
// TCP listener. Its framing, check sums and CRC are written here on their
// own, from the wire format, so the code under test cannot hide a mistake.
//
//   support::controller_sim c(image, 5, comm::framing::serial);
//   c.inject({support::fault_kind::silence}, 2);  // the next two requests go unanswered

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "core/link.h"
#include "support/dump_files.h"

namespace support {

// Fills a dump_image with seeded bytes: memory_size bytes from address 0 and
// page_count pages of page_size bytes.
dump_image sample_image(bytes ident, std::uint32_t memory_size, std::uint32_t page_size, std::uint32_t page_count,
                        std::uint32_t seed);

// The image's memory at address (bytes nobody wrote read as image.fill).
bytes image_memory(const dump_image& image, std::uint32_t address, std::uint32_t length);
// The image's flash page, page_size bytes.
bytes image_page(const dump_image& image, std::uint32_t page);

// CRC-16/MODBUS, bit by bit.
std::uint16_t sim_crc16(const std::uint8_t* data, std::size_t count);

enum class fault_kind {
    silence,           // no answer
    partial,           // the first half of the answer, then nothing
    bad_check,         // serial check byte off by one
    bad_crc,           // data CRC of a memory or page reply broken
    wrong_length,      // the answer's last byte left out
    wrong_command,     // the command byte of the answer changed
    wrong_count,       // the count byte of a 16-bit memory reply changed
    stray_dle,         // 10 55 in the middle of the frame
    noise,             // n bytes (default: more than any receiver reads) with no frame in them
    echo,              // the request as received, then the answer
    garbage_before,    // n bytes with no frame start, then the answer
    wrong_address,     // TCP: the answer from another address
    wrong_end_marker,  // TCP: "KROX" in place of "KROK"
    length_field,      // TCP: the length field set to n
    drop_connection,   // TCP: the connection closed instead of an answer
};

struct fault {
    fault_kind kind;
    std::uint32_t n = 0;
};

class controller_sim {
public:
    controller_sim(dump_image image, std::uint8_t address, comm::framing wire);

    // The next `times` requests addressed to this controller get the fault.
    void inject(fault f, unsigned times = 1);
    void clear_faults();
    // Identification answered as "address 86 ident", as some controllers do.
    void set_ident_header(bool on);
    // Replaces the probe's answer (the payload of the reply frame).
    void set_probe_reply(std::optional<bytes> payload);

    struct output {
        support::bytes data;
        bool drop = false;  // close the connection
    };
    // Takes bytes from the master; answers every complete request in them.
    output receive(const std::uint8_t* data, std::size_t count);
    // A new connection: partial input is forgotten.
    void restart();

    // The requests addressed to this controller (command byte and parameters).
    std::vector<bytes> requests() const;
    std::uint64_t bytes_in() const;
    std::uint64_t bytes_out() const;
    comm::framing wire() const { return wire_; }
    std::uint8_t address() const { return address_; }

    // The controller's bytes of a whole reply frame with this payload.
    bytes frame(const bytes& payload) const;

private:
    struct request {
        std::uint8_t address;
        bytes payload;
        bytes raw;  // as received
    };
    std::optional<request> take_serial();
    std::optional<request> take_tcp();
    bytes answer(const bytes& req) const;
    bytes encode(bytes payload, const fault* f, const request& req) const;
    std::uint32_t page_chunk() const;

    const dump_image image_;
    const std::uint8_t address_;
    const comm::framing wire_;

    mutable std::mutex mutex_;
    bytes pending_;
    std::deque<fault> faults_;
    bool ident_header_ = false;
    std::optional<bytes> probe_reply_;
    std::vector<bytes> requests_;
    std::uint64_t bytes_in_ = 0, bytes_out_ = 0;
};

}  // namespace support
