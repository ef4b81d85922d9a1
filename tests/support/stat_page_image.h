#pragma once
// The two flash pages that hold one statistics channel of the orvan18,
// orvan27c and orvan_kumr controllers, and their calendar position block,
// laid out from the controllers' page map:
//   first page:  0    hour records, 5 bytes: (days back d, hour h) at 5 x (24 d + h), d = 0..3
//                480  shifts of the previous decade: day j at + 20 j, shift k at + 5 k (11 days)
//                700  shifts of the current decade, the same way
//   second page: 0    days of the previous month, 13 bytes each (val, min, max, status)
//                403  days of the current month
//                806  months of the previous year, 5 bytes each
//                866  months of the current year
// A 5-byte record is a little-endian float and a status byte (0xFF = empty,
// else a signed percentage). Pages start erased (all 0xFF).

#include <cstdint>
#include <vector>

namespace support {

struct stat_channel_pages {
    using bytes = std::vector<std::uint8_t>;

    explicit stat_channel_pages(std::uint32_t page_size = 1056);

    void hour(int days_back, int hour, float value, std::uint8_t status);
    void shift(bool previous, int day, int shift, float value, std::uint8_t status);
    // day: 0 = the first of the month
    void day(bool previous, int day, float val, float min, float max, std::uint8_t status);
    // month: 0 = January
    void month(bool previous, int month, float value, std::uint8_t status);
    // Every slot of every part holds a value with this status.
    void fill(std::uint8_t status);

    bytes first, second;
};

// The calendar position block: shift, day, decade, month and quarter as the
// controller stores them (each less one), the year, hour, minute and shift
// length. The 13-byte form has them at 5/7/8/9; the 16-byte form at 6/8/9/12.
std::vector<std::uint8_t> stat_position_block(int shift, int day, int decade, int month, int quarter, int year,
                                              int hour, int minute, std::uint32_t shift_seconds,
                                              bool sixteen_bytes = false);

}  // namespace support
