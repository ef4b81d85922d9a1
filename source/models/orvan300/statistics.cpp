// orvan300 panel statistics: the calendar position and each stat channel's
// values, on flash pages (panel) or in a block of data memory (large panel).
// A channel's values lie at its position in the stat channel list, as the
// controllers keep them.

#include "models/orvan300/orvan300.h"

namespace orvan300 {

namespace {

constexpr std::uint8_t minor_B = 'B', minor_G = 'G';

// Both parts must hold: a module with major 0 has the old layout whatever its minor letter is.
bool new_stat_layout(const module_version& v) { return v.major >= 1 && v.minor >= minor_B; }

}  // namespace

const ::statistics::code_table& stat_name_codes() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const ::statistics::code_table codes = {
        {"frac", -1},     {"bounds", 5}, {"hour", 6},        {"shift", 8},  {"stat_day", 8}, {"day", 7},
        {"decade", 8},    {"stat_month", 8}, {"month", 8},   {"quart", 8},  {"stat_year", 9}};
    return codes;
}

namespace panel {

std::optional<models::paged_statistics::source> statistics::channel_source(const ::configuration::channel&,
                                                                          std::size_t position) const {
    // A channel takes two consecutive pages chosen by its place in the list, not by its number. On
    // minor 'F', position 3 gives 504 + 6 = 510, so pages 510 and 511. The sum is 64-bit so that
    // it cannot wrap before the check below.
    const std::uint64_t first = (module_of(*owner).minor >= minor_G ? 936 : 504) + 2 * std::uint64_t{position};
    if (first + 1 > 0xFFFFFFFFULL) throw models::data_error(first + 1, 0xFFFFFFFFULL);
    return source{.kind = source::pages, .first_page = static_cast<std::uint32_t>(first)};
}

stat_calendar statistics::read_calendar(protocol& p) {
    // page_layout() makes the same test, so the position record and the pages are decoded by one
    // layout; a change to either choice must be made in both.
    const bool newer = new_stat_layout(module_of(*owner));
    return models::read_position_block(p, address_of(block::stat_position, *owner),
                                       newer ? models::position_13 : models::position_16,
                                       address_of(setting::shift_offset, *owner));
}

const models::stat_page_layout& statistics::page_layout() const {
    return new_stat_layout(module_of(*owner)) ? eleven_day_layout : old_stat_layout;
}

}  // namespace panel

namespace panel_big {

std::optional<models::paged_statistics::source> statistics::channel_source(const ::configuration::channel&,
                                                                          std::size_t position) const {
    // Position 2 starts 2 * 2686 = 5372 bytes after the first block, which itself lies 0x24000
    // past the device's flash data offset.
    const std::uint64_t at = std::uint64_t{owner->flash_data_offset()} + stat_block_offset +
                             std::uint64_t{stat_block_size} * position;
    // The bound is an exclusive end: a block whose last byte is at 0xFFFFFFFF still passes.
    if (at + stat_block_size > 0x100000000ULL) throw models::data_error(at + stat_block_size, 0x100000000ULL);
    return source{.kind = source::memory_block,
                  .address = static_cast<std::uint32_t>(at),
                  .size = stat_block_size,
                  .second_at = stat_block_second};
}

// Needs no version test, since the large panel's page_layout() is fixed to the eleven-day layout
// that goes with the 13-byte position.
stat_calendar statistics::read_calendar(protocol& p) {
    return models::read_position_block(p, address_of(block::stat_position, *owner), models::position_13,
                                       address_of(setting::shift_offset, *owner));
}

}  // namespace panel_big

}  // namespace orvan300
