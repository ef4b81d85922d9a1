#pragma once
// Memory images of orvan45 ('J'), orvan45c ('R') and orvan45uk (0x86)
// controllers: identification bytes and the event ring, laid out from the
// controllers' memory maps, which are written out here on their own.

#include <array>
#include <cstdint>

#include "support/image_bytes.h"

class orvan45_image : public support::controller_image {
public:
    using time_bytes = std::array<std::uint8_t, 4>;

    // 'J' firmware <major><minor>: the head word at 4079 (major 1), 4082 (2),
    // 1912 (3, 4) or 0 (none), the count word after it, 7-byte records at
    // 4100; 999 records on major 1, else 1000.
    static orvan45_image orvan45(std::uint8_t major, std::uint8_t minor = 'A');
    // 'R' 1A: count at 20840, head at 20842, 8-byte records at 20844, 1000 records.
    static orvan45_image orvan45c();
    // 0x86 with release letter `release` (mod byte 1): head at 154, count at
    // 156, 7-byte records at 158, 550 records.
    static orvan45_image orvan45uk(std::uint8_t release);

    // Writes the head (when the model keeps one) and count words and makes
    // room for `count` records.
    void set_ring(std::uint16_t head, std::uint16_t count);
    // 7-byte record: class, kind, value, packed time.
    void put_event(int index, std::uint8_t category, std::uint8_t kind, std::uint8_t value, const time_bytes& time);
    // 8-byte record: code (16-bit), category, sub-code, packed time.
    void put_coded_event(int index, std::uint16_t code, std::uint8_t category, std::uint8_t sub,
                         const time_bytes& time);

    std::uint32_t head_at = 0;  // 0: no head word
    std::uint32_t count_at = 0;
    std::uint32_t archive_at = 0;
    std::uint32_t record_size = 7;
    std::uint32_t capacity = 1000;

private:
    orvan45_image() = default;
};
