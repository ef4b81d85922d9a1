// orvan27c statistics (two flash pages per statistics position) and trends
// (descriptors holding their page-table position, groups of 8 or 12 slots).

#include "models/orvan27c/orvan27c.h"
#include "models/trend_tables.h"

namespace orvan27c {

namespace {

// Page number of the first statistics page. first_page counts from it, and parse_header uses it to
// find where trend data begins, so a change moves both.
constexpr std::uint32_t first_stat_page = 504;

// The slots of a group record: 12 for the third series, 8 before it.
std::uint32_t group_slots(const device& d) { return third_series(d) ? 12 : 8; }

// Which byte after base + 5 holds the group count.
std::uint32_t group_count_offset(const device& d) {
    // read_groups adds this to base + 5, so the count is read at base + 5, 6 or 7. The lower-case
    // letters 'm', 'n' and 'o' take the default of 1.
    switch (d.mod_letter()) {
    case 'M':
    case 'N':
    case 'O': return d.version_major() == 3 ? 1 : 0;
    case 'P': return d.version_major() == 1 ? 1 : 2;
    case 'p': return 2;
    default: return 1;
    }
}

}  // namespace

// ---- statistics

const ::statistics::code_table& statistics::name_codes() const {
    static const code_table codes = {{"frac", -1},    {"bounds", 6}, {"hour", 6},   {"shift", 8},
                                     {"stat_day", 8}, {"day", 7},    {"decade", 8}, {"stat_month", 8},
                                     {"month", 8},    {"quart", 8},  {"stat_year", 9}};
    return codes;
}

std::int32_t statistics::position_of(std::int32_t num) const {
    const variant& v = variant_of(*owner);
    const auto positions = static_cast<std::int32_t>(v.analog_positions);
    // The search runs through the positions and computes the channel number of each, mirroring the
    // numbering in configuration::read_channels. Base positions have 8 per 16 numbers, extension
    // positions 8 per 12, and calculated channels come last. Position 10 is number 18, and
    // position 33 is 56 + 12 + 1 = 69 when it is still an input position. Upper halves of
    // 16-channel modules, such as numbers 8 to 15, match no input position.
    for (std::int32_t p = 0; p < positions + static_cast<std::int32_t>(calculated_channels); ++p) {
        std::int32_t n;
        if (p < 24)
            n = p / 8 * 16 + p % 8;
        else if (p < positions)
            n = 56 + (p - 24) / 8 * 12 + p % 8;
        else
            n = calculated_number(v, p - positions);
        if (n == num) return p;
    }
    return -1;
}

std::optional<std::uint32_t> statistics::first_page(const ::configuration::channel& c) const {
    const std::int32_t p = position_of(c.num);
    if (p < 0) return std::nullopt;
    // Two pages per position: position 10 starts at page 504 + 20 = 524.
    return first_stat_page + 2 * static_cast<std::uint32_t>(p);
}

stat_calendar statistics::read_calendar(protocol& p) {
    return models::read_position_block(p, variant_of(*owner).stat_position,
                                       extended_layout(*owner) ? models::position_16 : models::position_13,
                                       shift_offset_address(*owner));
}

std::string statistics::channel_status(const ::configuration::channel& c) const {
    return sformat("Канал %s (%s)", to_utf8(c.name), to_utf8(c.descr));
}

// ---- trends

std::int32_t trend_groups::header_address() const { return static_cast<std::int32_t>(variant_of(*owner).base + 2); }

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    // Cleared before the empty check, so a failed header read can't leave counts from an earlier
    // one.
    trend_count = table_pages = first_data_page = 0;
    if (bytes.empty()) return;
    static constexpr std::uint32_t pages[] = {21, 10, 7};
    // Bits 2 to 4 give the number of trends in steps of 24, up to 192. A byte of 0x08 gives b = 2,
    // hence 72 trends and 7 table pages. The page table has entries for the first three sizes;
    // larger ones get 0 pages.
    const unsigned b = (bytes[0] >> 2) & 7;
    trend_count = 24 * (b + 1);
    table_pages = b < std::size(pages) ? pages[b] : 0;
    // Trend data follows the statistics pages: two for each input position and 48 for the 24
    // calculated channels. With 64 input positions the last statistics page is 679 and this gives
    // 680. It must stay in step with first_page.
    first_data_page = first_stat_page + 48 + 2 * variant_of(*owner).analog_positions;
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(variant_of(*owner).trend_descriptors);
}

std::int32_t trend_groups::descriptor_size() const { return extended_layout(*owner) ? 32 : 30; }

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    const models::byte_view d(bytes);
    models::decode_descriptor_head(d, info, interval_ms, length_days);
    info.s_int = static_cast<trend::sample_interval>((d.u8(0) >> 1) & 3);
    info.name = d.ctext(true, 12, 9);
    const auto config = owner->get_configuration();
    // Without a configuration the unit is left empty, as the code in byte 21 can't be turned into
    // text.
    info.eu = config ? config->eu_text(d.u8(21)) : std::wstring();
    const std::uint16_t position = d.u16(26);
    // The top four bits are the row and the low twelve the entry, so 0x3005 is row 3, entry 5.
    // 0xFFFF is kept whole in both fields instead of being split into row 15, entry 4095.
    info.last_row = position == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(position >> 12);
    info.last_entry = position == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(position & 0xFFF);
    info.sect_cnt = d.u8(28);
    info.sect_len = d.u8(29);
    models::apply_source_channel(owner, info, false);
}

void trend_groups::read_groups(protocol& p) {
    models::show_status(p, models::reader_text("Trends groups reading"));
    const variant& v = variant_of(*owner);
    models::trend_group_builder groups(*this);
    const std::uint8_t count = models::read_block(p, v.base + 5 + group_count_offset(*owner), 1, false)[0];
    if (count != 0) {
        // The slot count also sets the stride: records are 30 bytes with 8 slots and 34 with 12.
        // The stride stays the same for a group that uses fewer slots than it has.
        const std::uint32_t slots = group_slots(*owner), record = 22 + slots;
        const byte_vector bytes = models::read_block(p, v.trend_groups, count * record, true);
        for (std::uint32_t i = 0; i < count; ++i) {
            const models::byte_view g = models::byte_view(bytes).sub(i * record, record);
            groups.add_group(g.ctext(true, 0, 19));
            // Only the third series says how many of its slots a group uses.
            const std::uint32_t used = slots == 12 && !(g.u8(21) & 1) ? 8 : slots;
            // Slot bytes are trend numbers plus one, so 1 means trend 0 and 0 an empty slot.
            for (std::uint32_t k = 0; k < used; ++k)
                if (const std::uint8_t b = g.u8(22 + k); b != 0) groups.add_member(b - 1, k);
        }
    }
    groups.finish();
}

}  // namespace orvan27c
