/*
 * Builds controller memory and flash pages byte by byte, so that readers can be tested without a
 * device. The constructors pick the event ring's address, record size and record offset from the
 * model bytes, and the ring writers then work relative to those values. A trend is spread over a
 * position word, table rows and data pages. No writer updates another's part, so a test must keep
 * the ring's count and head, or a trend's three parts, in agreement itself.
 */
#include "support/orvan_velt_image.h"

#include "support/test_family.h"

namespace velt_image {

namespace {

// The sub-model a regulator's event ring depends on.
unsigned regulator_kind(char minor, std::uint8_t options) {
    if (minor >= 'A' && minor <= 'F') return options & 3u;
    if (minor == 'k') return 5;
    return options & 0x20 ? 4 : 3;
}

// The order of the tests matters: major 2, 'F' with options 0x81 gives s = 1 and 470, while
// options 0x01 falls through to 378.
std::uint32_t regulator_ring(std::uint8_t major, char minor, std::uint8_t options) {
    const unsigned s = regulator_kind(minor, options);
    if (major >= 4) return 438;
    if ((options & 0x80) && s <= 2) return 470;
    if (s == 3 || s == 4) return 238;
    if (major == 1 && minor == 'A') return 214;
    if (minor == 'F') return major < 3 ? 378 : 470;
    return 0;  // no archive
}

}  // namespace

std::array<std::uint8_t, 4> pack_time(int year, int month, int day, int hour, int minute, int second) {
    const support::bytes b = test_family::packed_time(year, month, day, hour, minute, second);
    return {b[0], b[1], b[2], b[3]};
}

void ring_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(ring_, count);
    put_u16(ring_ + 2, head);
}

// The index is a slot in the ring, not an age, and is not checked against the count. With 12-byte
// records at ring 438, slot 2 starts at 438 + 10 + 24 = 472.
void ring_image::put_event(int index, const event& e) {
    std::vector<std::uint8_t> r(record_size_, 0);
    r[0] = static_cast<std::uint8_t>(e.code);
    r[1] = static_cast<std::uint8_t>(e.code >> 8);
    r[2] = static_cast<std::uint8_t>(e.category | (e.newest ? 0x80 : 0));
    r[3] = e.sub;
    std::copy(e.time.begin(), e.time.end(), r.begin() + 4);
    if (record_size_ >= 12) r[8] = e.hundredths;
    put(ring_ + records_ + static_cast<std::uint32_t>(index) * record_size_, r.data(), r.size());
}

orvan_velt_image::orvan_velt_image(std::uint8_t major, char minor, std::uint8_t options) {
    mod = {'T', 0, major, static_cast<std::uint8_t>(minor), 0, options};
    ring_ = regulator_ring(major, minor, options);
    record_size_ = major >= 4 ? 12 : 8;
    page_size = 4096;
    memory.resize(1024, 0);
    // Zeroed memory would otherwise name row 0, entry 0 as the newest.
    set_trend_position(0xFFFF);
}

void orvan_velt_image::put_limits(int input, const limits& l) {
    const std::uint32_t at = input == 0 ? 20 : input == 3 ? 56 : 92;
    const float values[] = {l.low, l.high, l.ll, l.l, l.h, l.hh};
    for (std::uint32_t k = 0; k < 6; ++k) put_float(at + 3 + 4 * k, values[k]);
}

void orvan_velt_image::set_trend_position(std::uint16_t word) { put_u16(12, word); }

void orvan_velt_image::put_table_row(std::uint32_t table_page, std::uint32_t row,
                                     const std::array<std::uint8_t, 4>& time, std::uint16_t data_page) {
    support::bytes& page = pages[table_page];
    // Existing rows survive, so a table page can be filled over several calls; untouched rows stay
    // erased.
    if (page.size() < page_size) page.resize(page_size, 0xFF);
    test_family::put_table_row(page, row, 6, support::bytes(time.begin(), time.end()), data_page);
}

void orvan_velt_image::put_data_page(std::uint16_t data_page, const std::vector<std::uint16_t>& samples) {
    support::bytes page(page_size, 0xFF);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Two samples share three bytes, the middle one holding both high nibbles: 0x123, 0x456
        // become 23 41 56. After an odd count the missing partner stays FFF. At most 2730 samples
        // (1365 pairs) fit a page.
        const std::size_t at = i / 2 * 3;
        const std::uint16_t v = samples[i] & 0xFFF;
        if (i % 2 == 0) {
            page[at] = static_cast<std::uint8_t>(v);
            page[at + 1] = static_cast<std::uint8_t>((page[at + 1] & 0xF0) | v >> 8);
        } else {
            page[at + 2] = static_cast<std::uint8_t>(v);
            page[at + 1] = static_cast<std::uint8_t>((page[at + 1] & 0x0F) | (v >> 8) << 4);
        }
    }
    pages[first_data_page + data_page] = std::move(page);
}

sampler_image::sampler_image(char kind, std::uint8_t major, std::uint8_t minor) {
    mod = {'T', 0, major, static_cast<std::uint8_t>(kind), minor, 0};
    // Major 4 moves the ring for 'G' alone; 'g' stays at 70 whatever its major.
    ring_ = kind == 'G' && major >= 4 ? 110 : 70;
    records_ = 4;
    record_size_ = 8;
    memory.resize(256, 0);
}

}  // namespace velt_image
