// orvan18 statistics (two flash pages per channel) and trends (descriptors,
// page-table positions and groups in controller memory).

#include "models/orvan18/orvan18.h"
#include "models/trend_tables.h"

namespace orvan18 {

namespace {

constexpr std::int32_t interval_ms[] = {500, 1000, 2000, 5000, 10000, 30000, 60000, 300000};
constexpr std::int32_t length_days[] = {10, 20, 30, 60, 90, 180, 365, 0};
// A group record is 16 name bytes, two bytes that are not read, four channel bytes from offset 18
// and four companion bytes from offset 22, which makes 26.
constexpr std::uint32_t position_record = 8, group_record = 26, group_name = 16, group_slots = 4;

}  // namespace

// ---- statistics

std::optional<std::int32_t> stat_index(const variant_sizes& s, std::int32_t num) {
    // Packs three separate number ranges into one gapless index: 0-7 stay as they are, 18-25
    // become 8-15, and 30 onwards become 16 onwards for as many calculated channels as the variant
    // has. Number 18 gives 8 and number 30 gives 16. Numbers in the gaps or past the end give
    // nullopt, which first_page passes on.
    if (num >= 0 && num < 8) return num;
    if (num >= 18 && num < 26) return num - 10;
    if (num >= 30 && num < 30 + s.calculated) return num - 14;
    return std::nullopt;
}

// The table is a function-local static, built on the first call and kept afterwards, so the
// returned reference stays valid.
const ::statistics::code_table& statistics::name_codes() const {
    static const code_table codes = {{"frac", 6},   {"bounds", 5}, {"hour", 6},       {"shift", 7},
                                     {"stat_day", 7}, {"day", 6},  {"decade", 7},     {"stat_month", 7},
                                     {"month", 8},  {"quart", 8},  {"stat_year", 9}};
    return codes;
}

// Two pages per channel starting at page 48: channel 18 has index 8 and so begins at page 64.
// parse_header of the trends repeats the same 2 and 48, so the two must change together.
std::optional<std::uint32_t> statistics::first_page(const ::configuration::channel& c) const {
    const std::optional<std::int32_t> k = stat_index(family_->sizes(*owner), c.num);
    if (!k) return std::nullopt;
    return static_cast<std::uint32_t>(2 * *k + 48);
}

stat_calendar statistics::read_calendar(protocol& p) {
    const memory_map& m = family_->map(*owner);
    return models::read_position_block(p, m.stat_position, models::position_13, m.base + 9);
}

// ---- trends

std::int32_t trend_groups::header_address() const {
    return static_cast<std::int32_t>(family_->map(*owner).base + 2);
}

// The header bytes are ignored: trend count and table size are fixed, and only the first data page
// depends on the variant. It lies behind two pages for each of the 16 fixed, the calculated and
// the external channels. With 4 calculated and none external that is 2 * 20 + 48 = 88.
void trend_groups::parse_header(const std::vector<std::uint8_t>&) {
    const variant_sizes& s = family_->sizes(*owner);
    trend_count = 8;
    table_pages = 6;
    first_data_page = static_cast<std::uint32_t>(2 * (16 + s.calculated + s.external) + 48);
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(family_->map(*owner).trend_descriptors);
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    const models::byte_view d(bytes);
    models::decode_descriptor_head(d, info, interval_ms, length_days);
    // All 16 characters up to a NUL, trailing blanks kept: the controller's own name.
    info.name = d.ansi_untrimmed(12, 16);
    models::apply_source_channel(owner, info, true);
}

// info.num must be set before the call, since it picks the record: trend 2 is read 16 bytes past
// the start of the block. The first word holds two numbers, the row in its upper half and the
// entry in its lower half, so 0x00030010 gives row 3 and entry 16.
void trend_groups::read_table_position(protocol& p, trend::information& info) {
    const std::uint32_t at = family_->map(*owner).trend_positions + position_record * static_cast<std::uint32_t>(info.num);
    const byte_vector bytes = models::read_block(p, at, position_record, true);
    const models::byte_view r(bytes);
    const std::uint32_t w = r.u32(0);
    info.last_row = static_cast<std::uint16_t>(w >> 16);
    info.last_entry = static_cast<std::uint16_t>(w & 0xFFFF);
    info.sect_cnt = r.u16(4);
    info.sect_len = r.u16(6);
}

void trend_groups::read_groups(protocol& p) {
    models::show_status(p, models::reader_text("Trends groups reading"));
    const memory_map& m = family_->map(*owner);
    models::trend_group_builder groups(*this);
    const std::uint8_t count = models::read_block(p, m.base + 8, 1, false)[0];
    // With no groups the block read is skipped, but finish() below still runs.
    if (count != 0) {
        const byte_vector bytes = models::read_block(p, m.trend_groups, count * group_record, false);
        for (std::uint32_t i = 0; i < count; ++i) {
            const models::byte_view g = models::byte_view(bytes).sub(i * group_record, group_record);
            // The name ends at its first NUL and is not trimmed; an empty one
            // stays empty (these groups never take the default name).
            groups.add_group(g.ansi_untrimmed(0, group_name), true);
            // Slots hold channel numbers counted from 1, with 0 for a free slot, so 5 adds channel
            // 4. A free slot is skipped without ending the loop, because a later one may still be
            // used.
            for (std::uint32_t k = 0; k < group_slots; ++k)
                if (const std::uint8_t v = g.u8(18 + k); v != 0) groups.add_member(v - 1, g.u8(22 + k));
        }
    }
    groups.finish();
}

}  // namespace orvan18
