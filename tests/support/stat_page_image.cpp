/*
 * Builds the flash pages of one statistics channel and the calendar position block as raw bytes,
 * for tests to feed to a reader. Each slot writer turns its indexes into a byte offset and stores
 * through the two helpers, which put the float first and the status behind it. fill goes through
 * the same writers, so the layout arithmetic is in one place.
 */
#include "support/stat_page_image.h"

#include <cstring>

namespace support {

namespace {

void put_float(std::vector<std::uint8_t>& page, std::size_t at, float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    for (int i = 0; i < 4; ++i) page.at(at + i) = static_cast<std::uint8_t>(w >> (8 * i));
}

void put_value(std::vector<std::uint8_t>& page, std::size_t at, float v, std::uint8_t status) {
    put_float(page, at, v);
    page.at(at + 4) = status;
}

}  // namespace

stat_channel_pages::stat_channel_pages(std::uint32_t page_size) : first(page_size, 0xFF), second(page_size, 0xFF) {}

void stat_channel_pages::hour(int days_back, int h, float value, std::uint8_t status) {
    // Yesterday at 02:00 is record 24 + 2 = 26, so byte 130.
    put_value(first, 5 * (24 * days_back + h), value, status);
}

void stat_channel_pages::shift(bool previous, int d, int s, float value, std::uint8_t status) {
    // The last slot of the previous decade, day 10 and shift 3, starts at 480 + 200 + 15 = 695 and
    // ends just before 700.
    put_value(first, (previous ? 480 : 700) + 20 * d + 5 * s, value, status);
}

void stat_channel_pages::day(bool previous, int d, float val, float min, float max, std::uint8_t status) {
    // 31 days of 13 bytes take 403, so the current month follows the previous one directly and
    // ends at 806, where the months begin.
    const std::size_t at = (previous ? 0 : 403) + 13 * d;
    put_float(second, at, val);
    put_float(second, at + 4, min);
    put_float(second, at + 8, max);
    second.at(at + 12) = status;
}

void stat_channel_pages::month(bool previous, int m, float value, std::uint8_t status) {
    put_value(second, (previous ? 806 : 866) + 5 * m, value, status);
}

void stat_channel_pages::fill(std::uint8_t status) {
    // Values encode their slot, so a misplaced read shows: day 2, hour 5 holds 205. Previous and
    // current parts get equal values and cannot be told apart by them.
    for (int d = 0; d < 4; ++d)
        for (int h = 0; h < 24; ++h) hour(d, h, static_cast<float>(100 * d + h), status);
    for (bool p : {true, false})
        for (int d = 0; d < 11; ++d)
            for (int s = 0; s < 4; ++s) shift(p, d, s, static_cast<float>(10 * d + s), status);
    for (bool p : {true, false})
        for (int d = 0; d < 31; ++d) day(p, d, static_cast<float>(d), static_cast<float>(d) - 1, static_cast<float>(d) + 1, status);
    for (bool p : {true, false})
        for (int m = 0; m < 12; ++m) month(p, m, static_cast<float>(m), status);
}

std::vector<std::uint8_t> stat_position_block(int shift, int day, int decade, int month, int quarter, int year,
                                              int hour, int minute, std::uint32_t shift_seconds, bool sixteen) {
    std::vector<std::uint8_t> b(sixteen ? 16 : 13, 0);
    b[0] = static_cast<std::uint8_t>(shift - 1);
    b[1] = static_cast<std::uint8_t>(day - 1);
    b[2] = static_cast<std::uint8_t>(decade - 1);
    b[3] = static_cast<std::uint8_t>(month - 1);
    b[4] = static_cast<std::uint8_t>(quarter - 1);
    // The longer form shifts the year by one byte and the shift length by three; the skipped bytes
    // 5, 10 and 11 stay zero.
    const std::size_t y = sixteen ? 6 : 5, h = sixteen ? 8 : 7, m = sixteen ? 9 : 8, len = sixteen ? 12 : 9;
    b[y] = static_cast<std::uint8_t>(year);
    b[y + 1] = static_cast<std::uint8_t>(year >> 8);
    b[h] = static_cast<std::uint8_t>(hour);
    b[m] = static_cast<std::uint8_t>(minute);
    for (int i = 0; i < 4; ++i) b[len + i] = static_cast<std::uint8_t>(shift_seconds >> (8 * i));
    return b;
}

}  // namespace support
