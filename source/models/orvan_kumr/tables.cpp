/*
 * Selects controller addresses and channel counts by variant and firmware letter, and answers the
 * channel and name questions of this family. map_of and sizes_of do the selecting; with
 * module_codes they form tables, which the family's parts hand to their orvan18 bases.
 * stat_position and channel_class reuse sizes_of, while the name lookups go through the device's
 * configuration instead.
 */
#include <array>

#include "models/orvan_kumr/orvan_kumr.h"

namespace orvan_kumr {

namespace {

using orvan18::memory_map;

// Variant 0 has no command or stage headers. Letters C and D of variant 1
// share a map. The count word precedes the head index.
constexpr memory_map v0_a{.base = 8, .block_a = 76, .block_b = 1484, .block_c = 1576, .outputs = 1944,
                          .trend_descriptors = 4472, .calculated = 4792, .trend_groups = 7096, .external = 7200,
                          .commands = 0, .stages = 0, .trend_positions = 46860, .stat_position = 46924,
                          .event_count = 47328, .event_head = 47330, .event_archive = 47332};
// From block_a on, the addresses lie 16 above those of v0_a; base and the two zero entries stay
// the same.
constexpr memory_map v0_b{.base = 8, .block_a = 92, .block_b = 1500, .block_c = 1592, .outputs = 1960,
                          .trend_descriptors = 4488, .calculated = 4808, .trend_groups = 7112, .external = 7216,
                          .commands = 0, .stages = 0, .trend_positions = 46876, .stat_position = 46940,
                          .event_count = 47344, .event_head = 47346, .event_archive = 47348};
// Matches v0_a up to outputs and differs from trend_descriptors on. The archive starts 20 bytes
// after the head index here, against 2 in variant 0.
constexpr memory_map v1_a{.base = 8, .block_a = 76, .block_b = 1484, .block_c = 1576, .outputs = 1944,
                          .trend_descriptors = 22168, .calculated = 22488, .trend_groups = 31704, .external = 31912,
                          .commands = 32680, .stages = 120024, .trend_positions = 124712, .stat_position = 124776,
                          .event_count = 125436, .event_head = 125438, .event_archive = 125458};
// Again 16 above the letter A map from block_a on, this time including commands and stages.
constexpr memory_map v1_b{.base = 8, .block_a = 92, .block_b = 1500, .block_c = 1592, .outputs = 1960,
                          .trend_descriptors = 22184, .calculated = 22504, .trend_groups = 31720, .external = 31928,
                          .commands = 32696, .stages = 120040, .trend_positions = 124728, .stat_position = 124792,
                          .event_count = 125452, .event_head = 125454, .event_archive = 125474};
// Equal to v1_b up to stages; trend_positions and the entries after it lie 4 higher.
constexpr memory_map v1_cd{.base = 8, .block_a = 92, .block_b = 1500, .block_c = 1592, .outputs = 1960,
                           .trend_descriptors = 22184, .calculated = 22504, .trend_groups = 31720, .external = 31928,
                           .commands = 32696, .stages = 120040, .trend_positions = 124732, .stat_position = 124796,
                           .event_count = 125456, .event_head = 125458, .event_archive = 125478};

struct letter_row {
    unsigned variant;
    char minor;
    const memory_map* map;
};

// Each pair of variant and letter occurs once, so the order of the rows does not matter. The rows
// point at constants with static lifetime, which keeps the reference returned by map_of valid.
constexpr letter_row maps[] = {
    {0, 'A', &v0_a}, {0, 'B', &v0_b}, {1, 'A', &v1_a}, {1, 'B', &v1_b}, {1, 'C', &v1_cd}, {1, 'D', &v1_cd},
};

// No inputs 18-25; a first cause counts inputs 0-7 before the calculated
// and external channels.
constexpr std::array<orvan18::variant_sizes, 2> sizes = {{
    {.calculated = 4, .external = 4, .outputs = 8, .second_group = false, .cause_inputs = 8},
    {.calculated = 16, .external = 8, .outputs = 64, .second_group = false, .cause_inputs = 8},
}};

}  // namespace

// Variant 1 with letter D finds v1_cd. Variant 0 with letter C matches no row and ends in the
// exception, so a caller never gets a substitute map.
const memory_map& map_of(const device& d) {
    const unsigned variant = submodel(d);
    const std::uint8_t minor = d.version_minor();
    for (const letter_row& r : maps)
        if (r.variant == variant && static_cast<std::uint8_t>(r.minor) == minor) return *r.map;
    // Also a letter the version check would let through (the console skips it).
    throw device::invalid_mod(d.mod());
}

const orvan18::variant_sizes& sizes_of(const device& d) { return models::variant_entry(sizes, submodel(d), d); }

// The position in the result is the channel's place in the module: kind 65 has no channel in the
// first place and analog inputs in the next two. An unlisted kind yields an empty list, not an
// error.
std::vector<std::uint8_t> module_codes(std::uint8_t kind) {
    switch (kind) {
    case 1: return std::vector<std::uint8_t>(12, 0);
    case 65: return {2, 1, 1};
    case 66: return {1, 1, 1, 1};
    default: return {};
    }
}

const orvan18::family_tables tables{map_of, sizes_of, module_codes};

std::int32_t stat_position(const device& d, std::int32_t n) {
    return orvan18::stat_index(sizes_of(d), n).value_or(-1);
}

std::int32_t channel_class(const device& d, std::int32_t n) {
    return orvan18::channel_class(n, sizes_of(d).calculated);
}

namespace {
// A dynamic_cast of null stays null, so a device without a configuration and one whose
// configuration has another type look alike to the callers, which then return an empty name.
const models::named_configuration* names_of(const device& d) {
    return dynamic_cast<const models::named_configuration*>(d.get_configuration().get());
}
}  // namespace

std::string command_name(const device& d, std::size_t index) {
    const auto* c = names_of(d);
    return c && index < orvan18::command_records ? c->command_name(index) : std::string();
}

std::string stage_name(const device& d, std::size_t index) {
    const auto* c = names_of(d);
    return c && index < orvan18::stage_records ? c->stage_name(index) : std::string();
}

}  // namespace orvan_kumr
