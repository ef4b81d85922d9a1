#pragma once
// Writing little-endian values into a controller memory image that grows as
// it is written.

#include <cstdint>
#include <cstring>
#include <vector>

namespace support {

inline void put_bytes(std::vector<std::uint8_t>& memory, std::uint32_t address, const void* data, std::size_t length) {
    if (address + length > memory.size()) memory.resize(address + length, 0);
    std::memcpy(memory.data() + address, data, length);
}

inline void put_u16(std::vector<std::uint8_t>& memory, std::uint32_t address, std::uint16_t v) {
    const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    put_bytes(memory, address, b, 2);
}

inline void put_float(std::vector<std::uint8_t>& memory, std::uint32_t address, float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    put_bytes(memory, address, b, 4);
}

}  // namespace support
