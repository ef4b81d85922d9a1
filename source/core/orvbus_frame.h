#pragma once
// Frames of the orvbus bus. On a serial line: FF FF FF, DLE SOH, the address,
// the DLE-stuffed request, DLE STX, a check byte and a CRC. On TCP: "KORK",
// a length, the address, the request and "KROK". The receivers read from a
// link a byte at a time and answer with a protocol::error_code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/link.h"

namespace comm {

// The request, reply and frame buffers of the bus are fixed.
constexpr std::size_t bus_buffer_size = 1028;

struct bus_buffer {
    std::array<std::uint8_t, bus_buffer_size> data{};
    std::uint32_t size = 0;

    const std::uint8_t* begin() const { return data.data(); }
    const std::uint8_t* end() const { return data.data() + size; }
    std::span<const std::uint8_t> bytes() const { return {data.data(), size}; }
    // false when the buffer is full.
    bool push(std::uint8_t b) {
        if (size >= data.size()) return false;
        data[size++] = b;
        return true;
    }
};

// CRC-16/MODBUS (reflected polynomial A001, initial FFFF, no final XOR). The
// bus sends it low byte first.
std::uint16_t crc16_modbus(const std::uint8_t* bytes, std::size_t count);
inline std::uint16_t crc16_modbus(std::span<const std::uint8_t> bytes) {
    return crc16_modbus(bytes.data(), bytes.size());
}

// The serial check byte over a 16-bit sum: high byte plus low byte, mod 256.
inline std::uint8_t serial_check_byte(std::uint16_t sum) {
    return static_cast<std::uint8_t>((sum >> 8) + (sum & 0xFF));
}

// A serial receiver gives up after this many bytes without a complete reply.
constexpr std::size_t serial_receive_limit = 10000;
// The TCP start marker must end within this many bytes read.
constexpr std::size_t tcp_marker_limit = 1201;
// The largest TCP length field accepted.
constexpr std::uint32_t tcp_length_limit = 1200;

// Frame builders: fill frame from the address and the request bytes. Throw
// std::length_error when the frame would not fit the frame buffer.
void build_serial_frame(std::uint8_t address, std::span<const std::uint8_t> request, bus_buffer& frame);
void build_tcp_frame(std::uint8_t address, std::span<const std::uint8_t> request, bus_buffer& frame);

// Frame receivers: fill reply with the reply payload and return 0, or a
// protocol::error_code (2 a failed read, 4 a wrong check byte, 5 a malformed
// or too long frame).
// echo is the unstuffed address followed by the request: a frame with that
// content is the line's echo of our own request and is skipped.
int receive_serial_frame(link& from, std::span<const std::uint8_t> echo, bus_buffer& reply);
int receive_tcp_frame(link& from, std::uint8_t address, bus_buffer& reply);

}  // namespace comm
