#pragma once
// Writing little-endian values into a controller memory image that grows as
// it is written, and the image of one controller as the family fixtures keep
// it: identification bytes, memory from address 0 and flash pages.

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "support/dump_files.h"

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

struct controller_image {
    using bytes = std::vector<std::uint8_t>;

    // Raw bytes at a controller address (the image grows when needed).
    void put(std::uint32_t address, const void* data, std::size_t length) {
        put_bytes(memory, address, data, length);
    }
    void put_u16(std::uint32_t address, std::uint16_t v) { support::put_u16(memory, address, v); }
    void put_float(std::uint32_t address, float v) { support::put_float(memory, address, v); }

    // The image as a dump-file pair would hold it.
    dump_image dump() const {
        dump_image d;
        d.ident = mod;
        d.memory[0] = memory;
        d.page_size = page_size;
        d.flash_pages = pages;
        return d;
    }

    bytes mod;     // identification bytes as the controller answers them
    bytes memory;  // controller memory from address 0
    std::uint32_t page_size = 1056;
    std::map<std::uint32_t, bytes> pages;  // flash pages
};

}  // namespace support
