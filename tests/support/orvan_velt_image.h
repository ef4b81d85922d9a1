#pragma once
// Memory images of the 'T' controllers: orvan_velt regulators (old firmware
// below major 4, new from 4 on) and the two samplers orvan_velt_tesk and
// orvan_tesk15. Addresses and layouts are written out here from the
// controllers' memory maps, apart from the readers' tables.
//
// orvan_velt:
//   mod: 'T', 0, major, minor letter, 0, option bits (bit 7 trend)
//   12      trend position word: newest table row << 12 | newest entry
//   20, 56  36-byte limit blocks of inputs 0 and 3 (92: input 4, old only);
//           six floats from byte 3: low, high, ll, l, h, hh
//   event ring (count word, head word at + 2, records at + 10), by the
//   first rule that fits: major >= 4: 438; trend option on sub-models
//   0-2: 470; sub-models 3, 4: 238; 1 'A': 214; 'F' below major 3: 378;
//   'F' from major 3: 470. Records of 8 bytes (12 from major 4).
//   Flash: table pages 0-6 of 681 six-byte rows (packed time, data page
//   - 7), data pages from 7 of packed 12-bit samples (FFF = none).
// Samplers: mod 'T', 0, major, 'G' or 'g', minor; count word at 70 (110
//   for orvan_velt_tesk from major 4 on), head word at + 2, 8-byte records
//   at + 4.
// Event record: code (LE), category | 0x80 newest mark, sub-code, packed
// time, in 12-byte records hundredths of a second.

#include <array>
#include <cstdint>
#include <vector>

#include "support/image_bytes.h"

namespace velt_image {

struct event {
    std::uint16_t code = 0;
    std::uint8_t category = 0;
    std::uint8_t sub = 0;
    std::array<std::uint8_t, 4> time{};
    std::uint8_t hundredths = 0;  // 12-byte records only
    bool newest = false;
};

// Packed controller date-time bytes.
std::array<std::uint8_t, 4> pack_time(int year, int month, int day, int hour, int minute, int second);

// A controller image with an event ring at a fixed place.
class ring_image : public support::controller_image {
public:
    std::uint32_t ring_address() const { return ring_; }
    std::uint32_t event_record_size() const { return record_size_; }
    void set_ring(std::uint16_t head, std::uint16_t count);
    void put_event(int index, const event& e);

protected:
    std::uint32_t ring_ = 0, record_size_ = 8;
    std::uint32_t records_ = 10;  // from the count word to the first record
};

class orvan_velt_image : public ring_image {
public:
    orvan_velt_image(std::uint8_t major, char minor, std::uint8_t options);

    bool old_generation() const { return mod[2] < 4; }

    struct limits {
        float low = 0, high = 100, ll = 5, l = 10, h = 90, hh = 95;
    };
    // Input 0, 3 or (old firmware) 4.
    void put_limits(int input, const limits& l);

    static constexpr std::uint32_t table_rows = 681, table_pages = 7, first_data_page = 7;
    void set_trend_position(std::uint16_t word);
    // A table row naming data page `data_page` (counted from the first data page).
    void put_table_row(std::uint32_t table_page, std::uint32_t row, const std::array<std::uint8_t, 4>& time,
                       std::uint16_t data_page);
    // 12-bit samples (0xFFF = none) from the start of a data page; the rest is erased.
    void put_data_page(std::uint16_t data_page, const std::vector<std::uint16_t>& samples);
};

// orvan_velt_tesk ('G') or orvan_tesk15 ('g').
class sampler_image : public ring_image {
public:
    sampler_image(char kind, std::uint8_t major, std::uint8_t minor);
};

}  // namespace velt_image
