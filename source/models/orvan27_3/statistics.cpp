// orvan27_3 statistics (one block of the flash data area per stat channel,
// laid out as on the large orvan300 panel) and ring trends with groups.

#include "models/orvan27_3/orvan27_3.h"
#include "models/orvan27c/orvan27c.h"
#include "models/orvan300/orvan300.h"
#include "models/trend_tables.h"

namespace orvan27_3 {

namespace {

// Offset from the start of the flash data area to the block of list position 0. channel_source
// adds stat_block_size times the position to it, so the position alone decides which block a
// channel gets.
constexpr std::uint32_t stat_area = 147456;
constexpr std::uint32_t name_at = 12, name_size = 20, position_record = 12;
// A group record starts with its name at offset 0 and has its 12 slot bytes at offsets 22 to 33.
// The stride is the full 70 bytes, although read_groups decodes nothing past the slots.
constexpr std::uint32_t group_record = 70, group_name = 19, group_slots = 12, slots_at = 22;

}  // namespace

// ---- statistics

const ::statistics::code_table& statistics::name_codes() const { return orvan300::stat_name_codes(); }

std::optional<models::paged_statistics::source> statistics::channel_source(const ::configuration::channel&,
                                                                          std::size_t position) const {
    map_of(*owner);
    // The k-th channel of the list has the k-th block, as the controller keeps them.
    const std::uint64_t at = std::uint64_t{owner->flash_data_offset()} + stat_area +
                             std::uint64_t{orvan300::stat_block_size} * position;
    // The sum is formed in 64 bits so that an oversized offset or position can't wrap round to a
    // low address. A block may end exactly at 4 GiB but not beyond it, which also keeps the cast
    // to 32 bits below lossless.
    if (at + orvan300::stat_block_size > 0x100000000ULL)
        throw models::data_error(at + orvan300::stat_block_size, 0x100000000ULL);
    return source{.kind = source::memory_block,
                  .address = static_cast<std::uint32_t>(at),
                  .size = orvan300::stat_block_size,
                  .second_at = orvan300::stat_block_second};
}

stat_calendar statistics::read_calendar(protocol& p) {
    const memory_map& m = map_of(*owner);
    return models::read_position_block(p, m.stat_position, models::position_13, m.shift_offset);
}

const models::stat_page_layout& statistics::page_layout() const { return orvan300::eleven_day_layout; }

std::string statistics::channel_status(const ::configuration::channel& c) const {
    return sformat("Канал %s (%s)", to_utf8(c.name), to_utf8(c.descr));
}

// ---- trends

std::int32_t trend_groups::header_address() const { return static_cast<std::int32_t>(map_of(*owner).trend_header); }

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    // Bits 3 and 4 choose 24, 48, 72 or 96 trends. For example, 0x10 gives (2 + 1) * 24 = 72. An
    // empty header gives no trends.
    trend_count = bytes.empty() ? 0 : (((bytes[0] >> 3) & 3) + 1) * 24u;
    // Both page values are cleared on each parse; ring positions on this model come from
    // read_table_position, one record per trend.
    table_pages = 0;
    first_data_page = 0;
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(map_of(*owner).trend_descriptors);
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    // The header may announce 96 trends, the map holds 72: what would be the
    // 73rd descriptor is the first cyclogram header.
    if (info.num < 0 || static_cast<std::uint32_t>(info.num) >= trend_slots) {
        // The whole record is replaced by defaults, num included, so nothing an earlier step
        // stored in it survives for a slot the map doesn't hold.
        info = trend::information{};
        return;
    }
    const models::byte_view d(bytes);
    models::decode_descriptor_head(d, info, orvan27c::interval_ms, orvan27c::length_days);
    // Set after the shared head decoder has run, so this value stands whatever the decoder left in
    // the field.
    info.s_int = trend::information::always;
    // The 16-bit word is taken as signed, so a stored 0xFFFF becomes -1. It is filled in before
    // info goes to apply_source_channel.
    info.param = static_cast<std::int16_t>(d.u16(2));
    info.discrete = false;
    info.name = orvan300::split_name(d.ansi_untrimmed(name_at, name_size));
    models::apply_source_channel(owner, info, true);
}

void trend_groups::read_table_position(protocol& p, trend::information& info) {
    const memory_map& m = map_of(*owner);
    // Position 72 would be the statistics position block.
    if (info.num < 0 || static_cast<std::uint32_t>(info.num) >= trend_slots) return;
    // Records are indexed directly by trend number, 12 bytes each: trend 5 is read at
    // trend_positions + 60. The range check above has to come first, because the negative or too
    // large numbers it turns away would address other data. Such a trend keeps the ring fields it
    // came with.
    const byte_vector bytes = models::read_block(
        p, m.trend_positions + position_record * static_cast<std::uint32_t>(info.num), position_record, false);
    const models::byte_view r(bytes);
    // Three consecutive 32-bit words use up the 12-byte record exactly, so a new field here would
    // also need a larger position_record.
    info.ring_head = r.u32(0);
    info.ring_first = r.u32(4);
    info.ring_size = r.u32(8);
}

void trend_groups::read_groups(protocol& p) {
    models::show_status(p, models::reader_text("Trends groups reading"));
    const memory_map& m = map_of(*owner);
    models::trend_group_builder groups(*this);
    // One byte holds the count, so the read below covers at most 255 * 70 = 17850 bytes. With a
    // count of zero it is skipped altogether.
    const std::uint8_t count = models::read_block(p, m.group_count, 1, false)[0];
    if (count != 0) {
        const byte_vector bytes = models::read_block(p, m.trend_groups, count * group_record, true);
        for (std::uint32_t i = 0; i < count; ++i) {
            const models::byte_view g = models::byte_view(bytes).sub(i * group_record, group_record);
            // The group has to be added before its members, since add_member is given no group to
            // put them in.
            groups.add_group(g.ansi_untrimmed(0, group_name));
            // A slot byte holds the trend number plus one, with 0 for an empty slot: 5 in slot 2
            // adds trend 4 at k = 2. Passing k along keeps the slot position when earlier slots
            // are empty.
            for (std::uint32_t k = 0; k < group_slots; ++k)
                if (const std::uint8_t b = g.u8(slots_at + k); b != 0) groups.add_member(b - 1, k);
        }
    }
    // Runs for a count of zero as well, so the builder is finished on either path.
    groups.finish();
}

}  // namespace orvan27_3
