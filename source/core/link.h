#pragma once
// A byte link to a controller: a serial line or a TCP connection. Links move
// bytes only; the bus protocol frames its requests for the kind of wire the
// link reports.

#include <cstddef>
#include <cstdint>

namespace comm {

// How requests travel on a link's wire.
enum class framing { none, serial, tcp };

class link {
public:
    link() = default;
    link(const link&) = delete;
    link& operator=(const link&) = delete;
    virtual ~link() = default;

    // Brings the link back to a clean state after a failed attempt.
    virtual void reset() = 0;
    // true when all count bytes were written.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    // true when exactly count bytes were read within the link's time limits.
    virtual bool read(std::uint8_t* buffer, std::size_t count) = 0;

    // The framing the bus protocol uses on this link.
    virtual framing wire() const { return framing::none; }
};

}  // namespace comm
