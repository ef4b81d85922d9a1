// orvan300 panel trends: the header, the 32-byte descriptors, the page-table
// or ring positions and the trend groups with the panels' own colours.

#include "core/configuration.h"
#include "models/orvan300/orvan300.h"
#include "models/trend_tables.h"

namespace orvan300 {

namespace {

constexpr std::uint8_t minor_G = 'G';
constexpr std::int32_t interval_ms[] = {500, 1000, 2000, 5000, 10000, 30000, 60000, 300000};
constexpr std::int32_t length_days[] = {1, 2, 3, 4, 5, 10, 30, 60};
constexpr std::uint32_t name_at = 12, name_size = 20;
// In a group record the 12 slot bytes fill offsets 22 to 33. A short record ends there at 34,
// exactly where the 16-bit colours of a long one begin.
constexpr std::uint32_t group_name = 19, group_slots = 12, slots_at = 22, colors_at = 34;
constexpr std::uint32_t short_group = 34, long_group = 70;

// The position record of trend `info.num`, records of `size` bytes.
byte_vector read_position(protocol& p, const device& d, const trend::information& info, std::uint32_t size) {
    // Computed in 64 bits so the check below sees the true end. A negative number becomes at least
    // 2147483648 in the cast, and even with 4-byte records that lands beyond the limit and throws.
    const std::uint64_t at = std::uint64_t{address_of(block::trend_positions, d)} +
                             std::uint64_t{size} * static_cast<std::uint32_t>(info.num);
    if (at + size > 0x100000000ULL) throw models::data_error(at + size, 0x100000000ULL);
    return models::read_block(p, static_cast<std::uint32_t>(at), size, false);
}

// Modules 0-39 are the discrete inputs and 80-119 the discrete outputs. Group -1 and the event
// groups from 160 on give false.
bool discrete_group(std::int32_t g) { return (g >= 0 && g < 40) || (g >= 80 && g < 120); }

// Shifts the field to the top of the byte but maps its maximum to 255, as a plain shift would
// leave full 5-bit intensity at 248. With 5 bits, 16 gives 128 and 31 gives 255.
std::uint8_t widen(std::uint32_t field, std::uint32_t bits) {
    const std::uint32_t all = (1u << bits) - 1;
    return static_cast<std::uint8_t>(field == all ? 255 : field << (8 - bits));
}

}  // namespace

void decode_table_position(const models::byte_view& r, trend::information& info) {
    // All ones means no position, and both fields become 0xFFFF. Otherwise 0x00020005 gives row 2,
    // entry 5.
    const std::uint32_t w = r.u32(0);
    info.last_row = w == 0xFFFFFFFF ? 0xFFFF : static_cast<std::uint16_t>(w >> 16);
    info.last_entry = w == 0xFFFFFFFF ? 0xFFFF : static_cast<std::uint16_t>(w & 0xFFFF);
    info.sect_cnt = r.u16(4);
    info.sect_len = r.u16(6);
}

void decode_table_position_packed(const models::byte_view& r, trend::information& info) {
    // The marker is tested on the whole word, since splitting 0xFFFF would give a plausible row
    // 15, entry 4095. 0x3025 gives row 3, entry 37.
    const std::uint16_t v = r.u16(0);
    info.last_row = v == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v >> 12);
    info.last_entry = v == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(v & 0xFFF);
    info.sect_cnt = r.u8(2);
    info.sect_len = r.u8(3);
}

QColor rgb565_color(std::uint16_t v, bool red_high) {
    // For 0xF800 the top field is 31, so high is 255 and the others are 0: pure red with red_high,
    // pure blue without.
    const std::uint8_t high = widen(v >> 11, 5), green = widen((v >> 5) & 0x3F, 6), low = widen(v & 0x1F, 5);
    return red_high ? QColor(high, green, low, 255) : QColor(low, green, high, 255);
}

namespace panel {

std::int32_t trend_groups::header_address() const {
    return static_cast<std::int32_t>(address_of(setting::trend_header, *owner));
}

std::uint32_t trend_groups::pages_of(std::uint32_t c) const {
    // Indexed by the header code. Times the trend counts this gives 24 * 21 = 504, 48 * 10 = 480
    // and 72 * 7 = 504 pages, none above 504, where these versions' statistics pages begin. From
    // 'G' on, 72 * 13 = 936 meets the statistics start in the same way.
    static constexpr std::uint32_t older[] = {21, 10, 7};
    if (c >= 3) return 0;
    return module_of(*owner).minor >= minor_G ? 13 : older[c];
}

std::uint32_t trend_groups::data_start() const { return module_of(*owner).minor >= minor_G ? 1336 : 648; }

bool trend_groups::colored_groups() const { return module_of(*owner).minor >= minor_G; }

std::wstring trend_groups::decode_text(const models::byte_view& r, std::size_t at, std::size_t length) const {
    return controller_text_field(r, at, length);
}

void trend_groups::parse_header(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        trend_count = table_pages = first_data_page = 0;
        return;
    }
    // Header byte 0x04 gives c = 1: 48 trends, with 10 table pages each below minor 'G' and 13
    // from it on. The two calls below are virtual, so the large panel reuses this parser with its
    // own numbers.
    const std::uint32_t c = (bytes[0] >> 2) & 7;
    trend_count = 24 * (c + 1);
    table_pages = pages_of(c);
    first_data_page = data_start();
}

std::int32_t trend_groups::descriptors_address() const {
    return static_cast<std::int32_t>(address_of(block::trend_descriptors, *owner));
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) {
    const models::byte_view d(bytes);
    // Bit 0 is the active flag, bits 1-2 the interval kind and bits 3-5 the sample type: 0x0D is
    // active with interval 2 and type 1.
    const std::uint8_t flags = d.u8(0);
    info.active = (flags & 0x01) != 0;
    info.s_int = static_cast<trend::sample_interval>((flags >> 1) & 3);
    info.s_type = static_cast<trend::sample_type>((flags >> 3) & 7);
    // One byte holds both codes, the period in the low half and the length in the high half: 0x23
    // is period code 3 and length code 2.
    info.period = models::interval_of(interval_ms, d.u8(1) & 0x0F);
    info.length = models::length_of(length_days, d.u8(1) >> 4);
    info.param = d.u16(2);
    info.low = d.f32(4);
    info.high = d.f32(8);
    info.name = split_name(decode_text(d, name_at, name_size));
    // Follows from the channel number alone, so it works without a configuration.
    info.discrete = discrete_group(channel_address(info.param).group);
    const auto config = owner ? owner->get_configuration() : nullptr;
    // The unit is set only when the configuration already holds the channel; otherwise info.eu
    // keeps its earlier value. The channels must therefore be read before the descriptors for
    // units to appear.
    if (const auto* c = config ? config->channel_by_num(info.param) : nullptr) info.eu = c->eu;
}

void trend_groups::read_table_position(protocol& p, trend::information& info) {
    // One test picks both the record size and the decoder. They must agree, because the size is
    // also the stride from one trend's record to the next.
    const bool packed = module_of(*owner).minor < minor_G;
    const byte_vector bytes = read_position(p, *owner, info, packed ? 4 : 8);
    if (packed)
        decode_table_position_packed(bytes, info);
    else
        decode_table_position(bytes, info);
}

void trend_groups::read_groups(protocol& p) {
    models::trend_group_builder groups(*this);
    const std::uint8_t count = models::read_block(p, address_of(setting::trend_group_count, *owner), 1, false)[0];
    // With no groups every trend is still listed, with its default colour.
    if (count != 0) {
        const bool colored = colored_groups();
        const std::uint32_t size = colored ? long_group : short_group;
        // The count is a single byte, so this one read is at most 255 * 70 = 17850 bytes.
        const byte_vector bytes =
            models::read_block(p, address_of(block::trend_groups, *owner), count * size, false);
        for (std::uint32_t i = 0; i < count; ++i) {
            const models::byte_view g = models::byte_view(bytes).sub(i * size, size);
            groups.add_group(decode_text(g, 0, group_name));
            for (std::uint32_t k = 0; k < group_slots; ++k) {
                const std::uint8_t t = g.u8(slots_at + k);
                // Slots hold trend numbers from 1, with 0 for an empty slot: a stored 5 is trend
                // index 4. Empty slots still occupy their place, so the colour of slot k stays at
                // 34 + 2k whatever was skipped before it.
                if (t == 0) continue;
                groups.add_member(t - 1, colored ? std::optional<QColor>(color(g.u16(colors_at + 2 * k)))
                                                 : std::nullopt);
            }
        }
    }
    groups.finish();
}

}  // namespace panel

namespace panel_big {

// The three words are stored as read, with no marker test and no version choice. They go to the
// ring fields, leaving last_row, last_entry and the sector fields untouched.
void trend_groups::read_table_position(protocol& p, trend::information& info) {
    const byte_vector bytes = read_position(p, *owner, info, 12);
    const models::byte_view r(bytes);
    info.ring_head = r.u32(0);
    info.ring_first = r.u32(4);
    info.ring_size = r.u32(8);
}

}  // namespace panel_big

}  // namespace orvan300
