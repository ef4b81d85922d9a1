/*
 * Decodes the two-byte trend header into the table and data page layout, and each 33-byte
 * descriptor into one trend's settings, at an address that depends on the firmware.
 */
#include "models/orvan27/orvan27.h"
#include "models/trend_tables.h"

namespace orvan27 {

namespace {

constexpr std::uint32_t table_pages_by_code[] = {12, 8, 6, 3};
constexpr std::uint32_t data_pages_from = 192;

}  // namespace

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    // Cleared first, so a header that is too short leaves zero trends, not the values of an
    // earlier read.
    trend_count = table_pages = first_data_page = 0;
    if (bytes.size() < 2) return;
    trend_count = bytes[0];
    // Codes beyond the table are clamped to its last entry: 1 gives 8 pages, 3 and above give 3.
    table_pages = table_pages_by_code[std::min<std::size_t>(bytes[1], std::size(table_pages_by_code) - 1)];
    first_data_page = data_pages_from;
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(map_of(*owner).trend_descriptors);
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    const models::byte_view d(bytes);
    info.active = d.u8(0) != 0;
    info.period = models::interval_of(models::short_intervals_ms, d.u8(1) & 0x0F);
    info.length = models::length_of(models::short_lengths_days, d.u8(1) >> 4);
    // The upper part comes from byte 2 and the lower from byte 3, so bytes 1 and 7 give 0x10007.
    info.param = d.u8(2) << 16 | d.u8(3);
    models::set_table_position(info, d.u16(4));
    info.sect_cnt = d.u8(6);
    info.sect_len = d.u8(7);
    // The scale is kept as the controller's 32 bits, copied unconverted.
    info.low = d.f32(8);
    info.high = d.f32(12);
    info.name = d.ctext(false, 18, 9);
    info.eu = d.ctext(false, 27, 6);
}

}  // namespace orvan27
