/*
 * Builds the channel list of an orvan16 device from controller memory. The sub-model picks a row
 * of the address table, and the identification bytes give the module kind of an input group, whose
 * code list tells which positions are discrete, analog or empty. Reading then runs in three
 * passes: inputs from one block, output names record by record, and calculated channels, which
 * share the analog record decoder with the inputs. The three passes number their channels in
 * separate ranges, which the event log relies on to find names.
 */
#include <array>

#include "models/orvan16/orvan16.h"

using models::byte_view;

namespace orvan16 {

namespace {

// By sub-model 0..8.
constexpr std::array<memory_map, 9> maps = {{
    {.units = 3109, .event_head = 3139, .trend_header = 652, .trend_descriptors = 2677, .inputs = 1,
     .input_size = 640, .outputs = 669, .output_size = 1978, .calculated = 3325, .calculated_size = 426,
     .calculated_count = 6, .n_in = 24, .n_out = 23},
    {.units = 2583, .event_head = 2613, .trend_header = 652, .trend_descriptors = 2151, .inputs = 1,
     .input_size = 640, .outputs = 669, .output_size = 1482, .calculated = 2910, .calculated_size = 486,
     .calculated_count = 6, .n_in = 24, .n_out = 19},
    {.units = 3237, .event_head = 3267, .trend_header = 972, .trend_descriptors = 2805, .inputs = 1,
     .input_size = 960, .outputs = 989, .output_size = 1786, .calculated = 3275, .calculated_size = 486,
     .calculated_count = 6, .n_in = 36, .n_out = 19},
    {.units = 1533, .event_head = 1563, .trend_header = 652, .trend_descriptors = 1371, .inputs = 1,
     .input_size = 640, .outputs = 669, .output_size = 702, .calculated = 1714, .calculated_size = 243,
     .calculated_count = 3, .n_in = 24, .n_out = 19},
    {.units = 3239, .event_head = 3269, .trend_header = 972, .trend_descriptors = 2807, .inputs = 1,
     .input_size = 960, .outputs = 991, .output_size = 1786, .calculated = 3277, .calculated_size = 486,
     .calculated_count = 6, .n_in = 36, .n_out = 19},
    {.units = 2733, .event_head = 2763, .trend_header = 724, .trend_descriptors = 2301, .inputs = 1,
     .input_size = 640, .outputs = 743, .output_size = 1558, .calculated = 3060, .calculated_size = 486,
     .calculated_count = 6, .n_in = 24, .n_out = 19},
    {.units = 2733, .event_head = 2763, .trend_header = 724, .trend_descriptors = 2301, .inputs = 1,
     .input_size = 640, .outputs = 743, .output_size = 1558, .calculated = 3096, .calculated_size = 486,
     .calculated_count = 6, .n_in = 24, .n_out = 19},
    {.units = 2583, .event_head = 2613, .trend_header = 652, .trend_descriptors = 2151, .inputs = 1,
     .input_size = 640, .outputs = 669, .output_size = 1482, .calculated = 2946, .calculated_size = 486,
     .calculated_count = 6, .n_in = 24, .n_out = 19},
    {.units = 1533, .event_head = 1563, .trend_header = 652, .trend_descriptors = 1371, .inputs = 1,
     .input_size = 640, .outputs = 669, .output_size = 702, .calculated = 1732, .calculated_size = 243,
     .calculated_count = 3, .n_in = 24, .n_out = 19},
}};

// An input group: eight slots of `slot` bytes; channel j of the group's
// code list lies in slot j mod 8, the second eight 18 bytes further on.
constexpr std::uint32_t group_slots = 8, channels_per_group = 12, second_half_shift = 18;

constexpr std::uint8_t analog_codes[] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t discrete16[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kind6[] = {1, 1, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kind49[] = {1, 1, 1, 1, 0, 0, 0, 0};
// A 2 keeps its position without giving a channel, so later entries hold their slot and number. In
// group 1 this list leaves number 12 out, makes 13 to 15 analog and 16 to 19 discrete.
constexpr std::uint8_t kind16[] = {2, 1, 1, 1, 0, 0, 0, 0};
constexpr std::uint8_t kind17[] = {2, 1, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t kind18[] = {2, 1, 1, 1, 1, 1, 1};
constexpr std::uint8_t kind27[] = {1, 1, 0, 0, 0, 0, 1, 1};
constexpr std::uint8_t kind30[] = {2, 1, 1, 1};
constexpr std::uint8_t kind37[] = {2, 1, 0, 0, 0, 0, 1, 1};

::configuration::channel input_like(const byte_view& block, std::size_t at, std::uint8_t code, std::int32_t num,
                                    const memory_map& m, const ::configuration& conf) {
    ::configuration::channel ch;
    ch.num = num;
    ch.subtype = code == 1 ? ::configuration::channel::subtype_1 : ::configuration::channel::subtype_0;
    // The window is as long as the record kind needs: the last limit, at 32, ends at byte 36, and
    // the discrete flag byte 17 is the last of 18. A record reaching past the block raises an
    // error here.
    const byte_view rec = block.sub(at, code == 1 ? analog_record : discrete_record);
    ch.name = rec.ctext(true, 0, 9);
    // The number alone decides between the input and the calculated wording, so calculated
    // channels must arrive with n_in already added.
    ch.descr = from_utf8(channel_designation(m, num));
    ch.eu = conf.eu_text(rec.u8(9));
    ch.active = (rec.u8(10) & 0x20) != 0;
    if (code == 1) {
        ch.low = rec.f32(12);
        ch.high = rec.f32(16);
        ch.ll = rec.f32(20);
        ch.l = rec.f32(24);
        ch.h = rec.f32(28);
        ch.hh = rec.f32(32);
    } else {
        // A discrete record carries no limits; the upper ones become 1 and the lower ones keep the
        // channel's initial values.
        ch.high = ch.h = ch.hh = 1;
        ch.flags = rec.u8(17);
    }
    return ch;
}

// Offset of the record i of `count` in a block of `size` bytes, when a
// record of `length` bytes there stays inside the block.
std::uint32_t record_offset(std::uint32_t size, std::uint32_t count, std::uint32_t i, std::uint32_t length) {
    // The stride is the block size divided by the count, which must not be zero. For sub-model 0
    // outputs it is 1978 / 23 = 86, so record 22 starts at 1892 and its 9-byte name ends at 1901.
    // The product is 64-bit so that the bounds test cannot be fooled by wrapping.
    const std::uint64_t at = static_cast<std::uint64_t>(i) * (size / count);
    if (at + length > size) throw models::data_error(at + length, size);
    return static_cast<std::uint32_t>(at);
}

}  // namespace

const memory_map& map_of(const device& d) { return models::variant_entry(maps, submodel(d), d); }

// The base kind is the low seven bits of mod[4 + g], or 0 when the mod is too short. Some
// sub-models hold a second byte per group that refines it: with sub-model 1, base 7 in group 0 and
// mod[7] = 3, the result is 51.
std::uint8_t module_kind(const device& d, unsigned g) {
    const byte_vector& mod = d.mod();
    const std::uint8_t base = 4 + g < mod.size() ? mod[4 + g] & 0x7F : 0;
    const unsigned sub = submodel(d);
    unsigned refinement = 0, group = g;
    switch (sub) {
    case 1:
    case 5:
    case 6:
    case 7: refinement = 7; break;
    case 2:
    case 4: refinement = 8; break;
    default: break;
    }
    // These two sub-models have no refinement for group 1, and group 2 takes the byte at mod[8],
    // one place earlier than its index would give.
    if (sub == 5 || sub == 6) {
        if (g == 1) refinement = 0;
        if (g == 2) group = 1;
    }
    // An absent refinement byte counts as 0. That is itself a code for bases 17 and 18, which then
    // become 57 and 59; the other bases list no 0 and stay as they are.
    const std::uint8_t e = refinement != 0 && group + refinement < mod.size() ? mod[group + refinement] : 0;
    auto pick = [&](std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> refined) {
        for (auto [code, kind] : refined)
            if (e == code) return kind;
        return base;
    };
    switch (base) {
    case 6: return pick({{15, 49}});
    case 7: return pick({{1, 52}, {3, 51}, {7, 50}});
    case 8: return pick({{1, 55}, {3, 54}, {7, 53}});
    case 17: return pick({{0, 57}, {4, 56}});
    case 18: return pick({{0, 59}, {4, 58}});
    default: return base;
    }
}

// The position in the list is the channel's index within its group. The spans point into constant
// arrays of static lifetime, so callers may keep them. An unknown kind gives an empty list, and
// its group adds no channels.
std::span<const std::uint8_t> channel_codes(std::uint8_t kind) {
    const std::span<const std::uint8_t> analog(analog_codes);
    switch (kind) {
    case 1: return discrete16;
    case 6: return kind6;
    // Here the refinement changes the layout: positions 2 and 3 are analog, while in kind 6 they
    // are discrete.
    case 49: return kind49;
    case 7:
    case 48:
    case 50:
    case 51:
    case 52: return analog;
    case 8:
    case 53:
    case 54:
    case 55: return analog.first(7);
    case 16: return kind16;
    case 17:
    case 56:
    case 57: return kind17;
    case 18:
    case 58:
    case 59: return kind18;
    case 20: return analog.first(5);
    case 27:
    case 28: return kind27;
    case 30: return kind30;
    case 37:
    case 38: return kind37;
    case 42: return analog.first(1);
    case 44: return analog.first(4);
    default: return {};
    }
}

// Numbering restarts at 1 for calculated channels: with n_in = 24, number 23 gives "Вход 24" and
// number 24 gives "Расчетный P01".
std::string channel_designation(const memory_map& m, std::int32_t num) {
    if (num < m.n_in) return sformat("Вход %02u", static_cast<unsigned>(num + 1));
    return sformat("Расчетный P%02u", static_cast<unsigned>(num - m.n_in + 1));
}

// Index b is the one output without a number, so outputs before it show i + 1 and later ones show
// i itself. With sub-model 4, b is 8: indices 9 and 10 are own outputs 09 and 10, and index 11 is
// lamp Л1.
std::string output_designation(unsigned submodel, std::int32_t i) {
    const std::int32_t b = submodel == 0 ? 2 : 8;
    if (i < b) return sformat("Собственный выход %02u", static_cast<unsigned>(i + 1));
    if (i == b) return "Выход ЗВ";
    if (submodel >= 4 && submodel <= 6) {
        if (i <= b + 2) return sformat("Собственный выход %02u", static_cast<unsigned>(i));
        return sformat("Лампа Л%u", static_cast<unsigned>(i - b - 2));
    }
    return sformat("Выход %02u", static_cast<unsigned>(i));
}

std::int32_t configuration::units_address() const { return static_cast<std::int32_t>(map_of(*owner).units); }

void configuration::read_channels(protocol& p) {
    const device& d = *owner;
    const unsigned sub = submodel(d);
    const memory_map& m = map_of(d);
    const auto n_out = static_cast<std::uint32_t>(m.n_out);

    // append_channel keeps an existing channel over a new one with the same number, so without
    // clearing, a second read would leave the old data in place.
    channels.clear();
    // The total set next is the sum of the bytes the three passes fetch, 640 + 216 + 207 = 1063
    // for sub-model 0. A change to a read length below has to be made there too.
    models::show_stage(p, models::reader_text("Configuration reading"));
    // Calculated channels are fetched whole, limits included.
    models::set_total(p, m.input_size + analog_record * m.calculated_count + output_name * n_out);

    models::show_status(p, models::reader_text("Reading configuration of the input channels"));
    const byte_vector inputs = models::read_block(p, m.inputs, m.input_size, true);
    const unsigned groups = static_cast<unsigned>(m.n_in) / channels_per_group;
    // This gives 40 bytes in both layouts, 640 / 16 and 960 / 24, enough for one analog record or
    // two discrete ones.
    const std::uint32_t slot = m.input_size / (groups * group_slots);
    for (unsigned g = 0; g < groups; ++g) {
        const std::span<const std::uint8_t> codes = channel_codes(module_kind(d, g));
        // A group owns twelve channel numbers: longer lists (kind 1 has
        // sixteen codes) would number the next group's channels.
        for (std::size_t j = 0; j < codes.size() && j < channels_per_group; ++j) {
            if (codes[j] > 1) continue;
            // For group 1 and j = 9 the sum is 320 + 40 + 18 = 378: the second discrete record of
            // the slot that starts at 360.
            const std::size_t at =
                g * group_slots * slot + (j % group_slots) * slot + (j / group_slots) * second_half_shift;
            models::append_channel(*this, input_like(inputs, at, codes[j],
                                                     static_cast<std::int32_t>(g * channels_per_group + j), m, *this));
        }
    }

    models::show_status(p, models::reader_text("Reading configuration of the output channels"));
    for (std::uint32_t i = 0; i < n_out; ++i) {
        const std::uint32_t at = record_offset(m.output_size, n_out, i, output_name);
        // Just the name is fetched from each output record, not the full stride.
        const byte_vector name = models::read_block(p, m.outputs + at, output_name, true);
        channel ch;
        // Six numbers are set aside for calculated channels even where the sub-model has three, so
        // with n_in = 24 outputs start at 30 in either case.
        ch.num = m.n_in + calculated_span + static_cast<std::int32_t>(i);
        ch.type = channel::output;
        ch.descr = from_utf8(output_designation(sub, static_cast<std::int32_t>(i)));
        ch.name = byte_view(name).ctext(true, 0, output_name);
        ch.active = true;
        models::append_channel(*this, std::move(ch));
    }

    models::show_status(p, models::reader_text("Reading configuration of the calculated channels"));
    for (std::uint32_t i = 0; i < m.calculated_count; ++i) {
        const std::uint32_t at = record_offset(m.calculated_size, m.calculated_count, i, analog_record);
        const byte_vector record = models::read_block(p, m.calculated + at, analog_record, true);
        // Code 1 selects the analog layout, whose 36 bytes are exactly what was read, so the
        // record starts at offset 0.
        channel ch = input_like(record, 0, 1, m.n_in + static_cast<std::int32_t>(i), m, *this);
        ch.type = channel::calculated;
        models::append_channel(*this, std::move(ch));
    }
}

}  // namespace orvan16
