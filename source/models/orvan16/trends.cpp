/*
 * Turns the trend header and descriptor bytes of an orvan16 controller into trend counts, page
 * numbers and per-trend settings. The two address methods take their places from map_of, while
 * parse_header and decode_descriptor work on bytes already fetched.
 */
#include "models/orvan16/orvan16.h"
#include "models/trend_tables.h"

namespace orvan16 {

namespace {

// Trends of a 'k' controller, and table pages per trend by header code.
constexpr std::uint32_t k_trends = 6, k_table_pages = 16, data_pages_from = 96;
constexpr std::uint32_t table_pages_by_code[] = {24, 12, 9, 6};

}  // namespace

std::int32_t trend_groups::header_address() const {
    return static_cast<std::int32_t>(map_of(*owner).trend_header);
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(map_of(*owner).trend_descriptors);
}

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    trend_count = table_pages = first_data_page = 0;
    // A 'k' controller takes fixed numbers whatever the header holds. For others an empty header
    // leaves all three members at zero.
    if (owner && owner->mod_letter() == 'k') {
        trend_count = k_trends;
        table_pages = k_table_pages;
    } else if (!bytes.empty()) {
        // Bits 2-3 choose the layout: a header byte of 0x08 gives n = 2, so 12 trends with 9 table
        // pages each.
        const unsigned n = (bytes[0] >> 2) & 3;
        trend_count = 4 * n + 4;
        table_pages = table_pages_by_code[n];
    } else {
        return;
    }
    first_data_page = data_pages_from;
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    const models::byte_view d(bytes);
    info.active = (d.u8(0) & 0x7F) != 0;
    // One byte carries two table indexes: 0x35 selects interval 5 and length 3.
    info.period = models::interval_of(models::short_intervals_ms, d.u8(1) & 0x0F);
    info.length = models::length_of(models::short_lengths_days, d.u8(1) >> 4);
    info.param = d.u8(2);
    info.low = d.f32(3);
    info.high = d.f32(7);
    info.name = d.ctext(true, 11, 9);
    const auto config = owner ? owner->get_configuration() : nullptr;
    info.eu = config ? config->eu_text(d.u8(20)) : std::wstring();
    models::set_table_position(info, d.u16(23));
    info.sect_cnt = d.u8(25);
    info.sect_len = d.u8(26);
}

}  // namespace orvan16
