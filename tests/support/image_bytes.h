#pragma once
// Writing little-endian values into a controller memory image that grows as
// it is written, and the image of one controller as the family fixtures keep
// it: identification bytes, memory from address 0 and flash pages.

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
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

// Controller text (the 8-bit text with Cyrillic letters) of a UTF-8 text:
// ASCII passes; a Cyrillic letter of the controllers' letter table becomes
// its index plus 128 (table flag set) or 160 (flag clear). Letters the table
// lacks are a test error.
inline std::string controller_text(const std::string& utf8, bool table_flag) {
    static const char* const letters[47] = {
        "Б", "Г", "Д", "Ж", "З", "И", "Й", "Л", "П", "У", "Ф", "Ц", "Ч", "Ш", "Щ", "Ъ",
        "Ы", "Ь", "Э", "Ю", "Я", "б", "в", "г", "д", "й", "ж", "з", "и", "й", "к", "л",
        "м", "н", "п", "т", "ф", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я",
    };
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::string letter = utf8.substr(i, 2);
        std::size_t index = 0;
        // Entry 25 is never written: its byte is a special byte in either mode.
        while (index < 47 && (index == 25 || letter != letters[index])) ++index;
        if (index == 47) throw std::invalid_argument("no controller text letter for " + letter);
        out += static_cast<char>((table_flag ? 128 : 160) + index);
        i += 2;
    }
    return out;
}

struct controller_image {
    using bytes = std::vector<std::uint8_t>;

    // Raw bytes at a controller address (the image grows when needed).
    void put(std::uint32_t address, const void* data, std::size_t length) {
        put_bytes(memory, address, data, length);
    }
    void put_u16(std::uint32_t address, std::uint16_t v) { support::put_u16(memory, address, v); }
    void put_float(std::uint32_t address, float v) { support::put_float(memory, address, v); }

    // Row `row` of a 6-byte-row trend table page: packed time, then the data
    // page counted from the family's first data page. A page written for the
    // first time is erased flash (all FF) apart from its rows.
    void put_fat_row(std::uint32_t table_page, std::uint32_t row, const std::array<std::uint8_t, 4>& time,
                     std::uint16_t data_page) {
        bytes& page = pages[table_page];
        if (page.size() < page_size) page.resize(page_size, 0xFF);
        std::uint8_t* b = page.data() + row * 6;
        std::memcpy(b, time.data(), 4);
        b[4] = static_cast<std::uint8_t>(data_page);
        b[5] = static_cast<std::uint8_t>(data_page >> 8);
    }
    // A data page of 12-bit samples (0xFFF = none), two in three bytes:
    // b0 = low 8 bits of the first, b1 = its high 4 bits | the second's high 4
    // bits << 4, b2 = low 8 bits of the second; the rest of the page empty.
    void put_sample_page(std::uint32_t number, const std::vector<std::uint16_t>& samples) {
        bytes page(page_size, 0xFF);
        for (std::size_t k = 0; k < samples.size(); ++k) {
            const std::uint16_t s = samples[k] & 0xFFF;
            std::uint8_t* t = page.data() + k / 2 * 3;
            if (k % 2 == 0) {
                t[0] = static_cast<std::uint8_t>(s);
                t[1] = static_cast<std::uint8_t>((t[1] & 0xF0) | s >> 8);
            } else {
                t[2] = static_cast<std::uint8_t>(s);
                t[1] = static_cast<std::uint8_t>((t[1] & 0x0F) | (s >> 8) << 4);
            }
        }
        pages[number] = page;
    }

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
