/*
 * Fills test images of two controller families byte by byte, giving known events and trends at
 * known addresses. Each constructor picks the archive address from the version, or from letter and
 * major number, and the put methods then place records relative to it. The two sample functions
 * build ready images whose event rings begin at the last slot and wrap to slot 0.
 */
#include "support/orvan27_image.h"

#include <algorithm>
#include <cstring>

namespace support {

// Month and year are split over the spare high bits: 2024-05-06 07:08:09 has m = 4 and y = 24 and
// packs to 0x09, 0x48, 0x07, 0x66. Five year bits are kept, so only 2000 to 2031 survive. The
// clock fields and the day are not masked, so an out-of-range value would spill into the month or
// year bits.
std::array<std::uint8_t, 4> pack_time_60(int year, int month, int day, int hour, int minute, int second, bool bit7) {
    const int m = month - 1, y = year - 2000;
    return {static_cast<std::uint8_t>(second | (m & 3) << 6), static_cast<std::uint8_t>(minute | (m >> 2) << 6),
            static_cast<std::uint8_t>(hour | (y & 7) << 5),
            static_cast<std::uint8_t>(day | ((y >> 3) & 3) << 5 | (bit7 ? 0x80 : 0))};
}

}  // namespace support

orvan27_image::orvan27_image(std::uint8_t major, char minor) {
    mod = {'I', 0, major, static_cast<std::uint8_t>(minor)};
    archive_ = 6575;
    descriptors_ = 4335;
    if (major == 2 && minor == 'B') {
        archive_ = 5375;
        descriptors_ = 3135;
    } else if (major == 2 && (minor == 'C' || minor == 'D')) {
        archive_ = 6582;
        descriptors_ = 4342;
    }
    // The archive takes 250 kind bytes plus 250 slots of 5 bytes, 1500 in all, so the image ends
    // with it.
    memory.assign(archive_ + 1500, 0);
}

// The kind lives in an array of its own ahead of the dates. Slot 249 puts its value at 254 + 5 *
// 249 = 1499, the archive's last byte.
void orvan27_image::put_event(int slot, std::uint8_t kind, std::uint8_t value,
                              const std::array<std::uint8_t, 4>& time) {
    const auto s = static_cast<std::uint32_t>(slot);
    put(archive_ + s, &kind, 1);
    put(archive_ + 250 + 5 * s, time.data(), 4);
    put(archive_ + 254 + 5 * s, &value, 1);
}

void orvan27_image::set_trend_header(std::uint8_t count, std::uint8_t pages_code) {
    const std::uint8_t h[2] = {count, pages_code};
    put(50, h, 2);
}

void orvan27_image::put_trend(int i, const trend& t) {
    std::uint8_t r[33] = {};
    r[0] = t.active;
    r[1] = static_cast<std::uint8_t>(t.interval_code | t.length_code << 4);
    r[2] = t.device;
    r[3] = t.channel;
    r[4] = static_cast<std::uint8_t>(t.position);
    r[5] = static_cast<std::uint8_t>(t.position >> 8);
    r[6] = t.sect_cnt;
    r[7] = t.sect_len;
    for (int k = 0; k < 4; ++k) {
        r[8 + k] = static_cast<std::uint8_t>(t.low_bits >> (8 * k));
        r[12 + k] = static_cast<std::uint8_t>(t.high_bits >> (8 * k));
    }
    // Lengths are cut after encoding, at 9 and 6 bytes. A 9-byte name fills its field with no
    // terminating zero, since the unit starts right behind it.
    const std::string name = support::controller_text(t.name, false), unit = support::controller_text(t.unit, false);
    std::memcpy(r + 18, name.data(), std::min<std::size_t>(name.size(), 9));
    std::memcpy(r + 27, unit.data(), std::min<std::size_t>(unit.size(), 6));
    put(descriptors_ + 33 * static_cast<std::uint32_t>(i), r, 33);
}

orvan78_image::orvan78_image(char letter, std::uint8_t major) {
    const bool g = letter == 'G';
    mod.assign(g ? 8 : 9, 0);
    mod[0] = static_cast<std::uint8_t>(letter);
    mod[g ? 7 : 8] = major;
    // The high nibble settles the record length and the low nibble the address: 0x5D for 'H' means
    // 5-byte records, 125 of them, at 3469.
    const bool cause = (major >> 4) == 7;
    record_ = cause ? 6 : 5;
    capacity_ = g ? 300 : cause ? 100 : 125;
    switch (major & 0x0F) {
    case 10:
    case 11: archive_ = g ? 1302 : 3468; break;
    case 13: archive_ = g ? 1303 : 3469; break;
    case 14: archive_ = g ? 1312 : 3478; break;
    default: archive_ = 0;
    }
    memory.assign(4100, 0);
}

void orvan78_image::put_event(int index, std::uint8_t e, const std::array<std::uint8_t, 4>& time, bool upper,
                              std::uint8_t cause) {
    // All six bytes are prepared, but only record_ of them are written, so a 5-byte record drops
    // the cause.
    std::uint8_t r[6] = {e, time[0], time[1], time[2], static_cast<std::uint8_t>(time[3] | (upper ? 0x80 : 0)), cause};
    put(archive_ + record_ * static_cast<std::uint32_t>(index), r, record_);
}

orvan27_image orvan27_sample() {
    orvan27_image img(2, 'C');
    const auto t = [](int s) { return support::pack_time_60(2024, 5, 6, 7, 8, s); };
    // The oldest event sits in the last slot and the next three in slots 0 to 2, which makes a
    // reader wrap round the end of the ring.
    img.set_head(249);
    img.put_event(249, 0x21, 0, t(9));
    img.put_event(0, 0x19, 5, t(10));
    img.put_event(1, 0xF9, 70, t(11));
    img.put_event(2, 0x1C, 3, t(12));

    img.set_trend_header(2, 1);  // 8 table pages a trend
    orvan27_image::trend a;
    a.channel = 3;
    a.position = 0x1000;  // newest row: row 0 of table page 1
    a.sect_cnt = 1;
    a.sect_len = 4;
    a.high_bits = 0x457FE800;  // 4094.5
    a.name = "ГИД";
    a.unit = "м3";
    img.put_trend(0, a);
    orvan27_image::trend b;
    b.interval_code = 0;
    b.length_code = 5;
    b.device = 1;
    b.channel = 2;
    b.position = 0x0000;  // newest row: row 0 of table page 0
    b.sect_cnt = 2;
    b.sect_len = 2;
    b.low_bits = 0x3F800000;   // 1
    b.high_bits = 0x42C80000;  // 100
    b.name = "Д2";
    b.unit = "%";
    img.put_trend(1, b);

    const auto at = [](int day, int hour) { return support::pack_time_60(2024, 3, day, hour, 0, 0); };
    // The table pages must be blanked before the rows go in, because assign replaces a page's
    // whole content. Pages 0 to 7 belong to trend 0 and pages 8 to 15 to trend 1.
    for (std::uint32_t page = 0; page < 16; ++page) img.pages[page].assign(img.page_size, 0xFF);
    img.put_fat_row(0, 3, at(1, 12), 0);
    img.put_fat_row(1, 0, support::pack_time_60(2024, 3, 1, 12, 30, 0), 1);
    // Trend 1 has its older row on its second table page and its newer one on its first, so page
    // order is not time order.
    img.put_fat_row(8 + 1, 1, at(2, 8), 2);
    img.put_fat_row(8 + 0, 0, at(2, 9), 3);
    img.put_sample_page(192, {1, 2, 3});
    img.put_sample_page(193, {4, 5});
    img.put_sample_page(194, {10});
    img.put_sample_page(195, {20, 30});
    return img;
}

orvan78_image orvan78_sample(char letter) {
    const bool g = letter == 'G';
    orvan78_image img(letter, g ? 0x7A : 0x5D);
    const auto t = [](int s) { return support::pack_time_60(2024, 5, 6, 7, 8, s); };
    const int last = static_cast<int>(img.capacity()) - 1;
    img.set_head(static_cast<std::uint16_t>(last));
    img.put_event(last, 0xC5, t(9), true);
    // The cause 17 is passed for both letters, but reaches memory only for 'G', whose major 0x7A
    // gives 6-byte records.
    img.put_event(0, 0xE3, t(10), false, 17);
    img.put_event(1, 0x62, t(11), false);
    return img;
}
