// orvan27c configuration: input blocks A and B with the module slots the mod
// bytes describe, external, output and calculated channels, stage headers.

#include <algorithm>

#include "core/statistics.h"
#include "models/orvan27c/orvan27c.h"

namespace orvan27c {

namespace {

using channel = ::configuration::channel;
using models::byte_view;

// What a module slot contributes: how many channels, and the subtype that later decides how
// decode_record reads them. read_channels loops up to the channel count, so no_module simply adds
// nothing for its slot.
struct module {
    std::uint32_t channels;
    channel::ch_subtype subtype;
};

constexpr module no_module{0, channel::subtype_0};

// Slots 0 to 2 take their kind from mod bytes 4 to 6, with the top bit ignored. Kind 1 is the sole
// one with 16 channels; a kind not named here counts as 8 channels of subtype_1.
module base_module(const device& d, int slot) {
    std::uint8_t kind = models::mod_byte(d, static_cast<std::size_t>(4 + slot)) & 0x7F;
    // Slot 1 can be described by mod byte 9 instead: if its own kind is 0 and byte 9 holds kind 5,
    // the slot is treated as kind 5 and ends up with 8 channels of subtype_1 rather than none.
    if (slot == 1 && kind == 0 && (models::mod_byte(d, 9) & 0x7F) == 5) kind = 5;
    if (kind == 0 || kind == 81 || kind == 82) return no_module;
    if (kind == 1) return {16, channel::subtype_0};
    return {8, channel::subtype_1};
}

// The top bit is masked off, so 0x81 means the same as 1. No kind yields more than 12 channels,
// which matters because read_channels gives each extension slot 12 channel numbers; a larger count
// would run into the next slot's numbers.
module extension_module(std::uint8_t kind) {
    switch (kind & 0x7F) {
    case 0: return no_module;
    case 1:
    case 99: return {12, channel::subtype_0};
    case 3:
    case 11:
    case 12:
    case 13:
    case 14: return {7, channel::subtype_1};
    case 4: return {5, channel::subtype_1};
    case 44: return {4, channel::subtype_1};
    default: return {8, channel::subtype_1};
    }
}

// Where the fields of an input or calculated record lie; the extended layout
// moves them by three bytes. 'O' major 3 keeps the short discrete records of
// the normal layout, so the moved flag byte of its last record lies past
// block B: the block's bounds check makes that an error, never a read outside.
struct record_fields {
    std::size_t floats, flags, stat_kind;
};

// Normally the six floats fill offsets 13 to 36 and the statistics kind follows at 37; the
// extended layout has 16 to 39 and 40. The flag byte at 18 or 21 falls inside the float range,
// which works because decode_record reads floats for subtype_1 and flags for subtype_0, not both.
record_fields fields_of(const device& d) {
    const std::size_t x = extended_layout(d) ? 3 : 0;
    return {13 + x, 18 + x, 37 + x};
}

// Decodes the record at `at` of a block; the record's fields are checked
// against the block, not the record, since a discrete record may start in
// the middle of another.
void decode_record(const ::configuration& conf, const byte_view& block, std::size_t at, channel& ch,
                   const record_fields& f, device& d) {
    ch.name = block.ctext(true, at, 9);
    ch.eu = conf.eu_text(block.u8(at + 9));
    ch.active = (block.u8(at + 10) & 0x20) != 0;
    if (ch.subtype == channel::subtype_1) {
        ch.low = block.f32(at + f.floats);
        ch.high = block.f32(at + f.floats + 4);
        ch.ll = block.f32(at + f.floats + 8);
        ch.l = block.f32(at + f.floats + 12);
        ch.h = block.f32(at + f.floats + 16);
        ch.hh = block.f32(at + f.floats + 20);
        ch.flags = 0;
        // The low three bits select the statistics type, and 0 means the channel keeps none. A
        // device without a statistics part is passed over, as for the 'P' and 'p' letters. The
        // registration uses ch.num, so the number must be set before decoding.
        const std::uint8_t kind = block.u8(at + f.stat_kind) & 7;
        if (kind != 0)
            if (auto stats = d.get_statistics()) stats->add_channel(0, ch.num, static_cast<Statistics_Type>(kind));
    } else {
        // These channels have no limits in the record, so they get a fixed range of 0 to 1.
        // Subtypes other than subtype_0 get zero flags, without a read at the flag offset.
        ch.low = 0, ch.high = 1, ch.ll = 0, ch.l = 0, ch.h = 1, ch.hh = 1;
        ch.flags = ch.subtype == channel::subtype_0 ? block.u8(at + f.flags) : 0;
    }
}

channel make_channel(std::int32_t num, channel::ch_type type, channel::ch_subtype subtype, std::string descr) {
    channel ch;
    ch.num = num;
    ch.type = type;
    ch.subtype = subtype;
    ch.descr = from_utf8(descr);
    return ch;
}

}  // namespace

std::int32_t configuration::units_address() const {
    return static_cast<std::int32_t>(orvan27c::units_address(*owner));
}

models::name_list_layout configuration::stage_layout() const {
    const variant& v = variant_of(*owner);
    return {v.stages, stage_records, layout(v).stage_record(), 9, 19, models::name_list_layout::controller_text};
}

void configuration::read_channels(protocol& p) {
    device& d = *owner;
    const variant& v = variant_of(d);
    const layout l(v);
    const std::uint32_t a_rec = l.a_record(), b_rec = l.b_record();
    const record_fields f = fields_of(d);
    const std::uint32_t all_outputs = v.outputs + v.extra_outputs;

    // Reading again starts from an empty list, so channels aren't appended twice. The order built
    // below is block A inputs, block B inputs, external, output and calculated channels.
    channels.clear();
    models::show_stage(p, models::reader_text("Configuration reading"));
    models::set_total(p, v.a_size + v.b_size + v.ext_size + output_name_size * all_outputs + 264);

    // Number and subtype go into the channel before decode_record runs, because that function
    // picks the fields by subtype and registers statistics under the number.
    auto add_input = [&](const byte_view& block, std::size_t at, std::int32_t num, channel::ch_subtype subtype) {
        channel ch = make_channel(num, channel::input, subtype, input_caption(num));
        decode_record(*this, block, at, ch, f, d);
        models::append_channel(*this, std::move(ch));
    };

    models::show_status(p, models::reader_text("Reading configuration of the input channels"));
    bool uniform = false;
    // Third-series variants with the flag byte can declare all extension slots alike. Bit 7 of
    // that byte then overrides the mod bytes in both extension loops: 8 channels of subtype_1 per
    // slot in block A, 12 of subtype_0 in block B.
    if (third_series(d) && v.uniform_flag) {
        const std::uint8_t letter = d.mod_letter();
        const std::uint32_t at = letter == 'M' || letter == 'm' ? v.base + 4 : orvan27c::units_address(d) + 32;
        uniform = (models::read_block(p, at, 1, false)[0] & 0x80) != 0;
    }

    const byte_vector a_bytes = models::read_block(p, 0, v.a_size, true);
    const byte_view a(a_bytes);
    for (int s = 0; s < 3; ++s) {
        const module m = base_module(d, s);
        // Each base slot owns eight records of block A and sixteen channel numbers. Channels 8 to
        // 15 of a 16-channel module reuse the same eight records, starting b_rec bytes further in.
        // For slot 1 and j = 10 that is record 10 plus b_rec, channel number 26.
        for (std::uint32_t j = 0; j < m.channels; ++j)
            add_input(a, (8 * s + j % 8) * std::size_t{a_rec} + (j / 8) * b_rec, 16 * s + static_cast<std::int32_t>(j),
                      m.subtype);
    }
    const std::uint32_t slots = v.ext_inputs / 12;
    // The first five extension slots lie in block A after the 24 base records, and any further
    // ones in block B. This split matches layout::b_record, which counts 60 extension inputs (5 *
    // 12) as outside block B.
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(slots, 5); ++k) {
        const module m = uniform ? module{8, channel::subtype_1} : extension_module(models::mod_byte(d, 11 + k));
        // Numbers advance by 12 per slot but records by 8, so channels 8 to 11 again start b_rec
        // bytes into a record. Slot k = 2 with j = 9 gives record 41 plus b_rec and channel number
        // 89.
        for (std::uint32_t j = 0; j < m.channels; ++j)
            add_input(a, (24 + 8 * k + j % 8) * std::size_t{a_rec} + (j / 8) * b_rec,
                      static_cast<std::int32_t>(56 + 12 * k + j), m.subtype);
    }

    const byte_vector b_bytes = models::read_block(p, v.a_size, v.b_size, true);
    const byte_view b(b_bytes);
    // Block B opens with eight channels that depend on no mod byte. They take numbers 48 to 55,
    // between the base slots and the extension slots.
    for (std::uint32_t r = 0; r < 8; ++r)
        add_input(b, std::size_t{r} * b_rec, fixed_b_first + static_cast<std::int32_t>(r), channel::subtype_0);
    for (std::uint32_t k = 5; k < slots; ++k) {
        const module m = uniform ? module{12, channel::subtype_0} : extension_module(models::mod_byte(d, 11 + k));
        // In block B each channel has a record of its own, after the eight fixed ones. Slot k = 6
        // with j = 3 reads record 8 + 12 + 3 = 23 and gets number 56 + 72 + 3 = 131.
        for (std::uint32_t j = 0; j < m.channels; ++j)
            add_input(b, (8 + 12 * (k - 5) + j) * std::size_t{b_rec}, static_cast<std::int32_t>(56 + 12 * k + j),
                      m.subtype);
    }

    if (v.ext_count != 0) {
        // Indexed by bits 1 and 2 of record byte 10, so the mask below keeps the index within the
        // four entries. A byte of 0x04 gives index 2, and both 1 and 3 mean subtype_0.
        static constexpr channel::ch_subtype subtype_of_kind[] = {channel::subtype_1, channel::subtype_0,
                                                                   static_cast<channel::ch_subtype>(2),
                                                                   channel::subtype_0};
        const byte_vector e_bytes = models::read_block(p, v.external, v.ext_size, true);
        const byte_view e(e_bytes);
        for (std::uint32_t j = 0; j < v.ext_count; ++j) {
            const byte_view rec = e.sub(std::size_t{j} * l.ext_record(), l.ext_record());
            channel ch = make_channel(external_number(v, static_cast<std::int32_t>(j)), channel::external,
                                      subtype_of_kind[(rec.u8(10) >> 1) & 3], sformat("B%03u", j + 1));
            ch.name = rec.ctext(true, 0, 9);
            // Here a whole byte tells whether the channel is active, unlike the single bit
            // decode_record tests.
            ch.active = rec.u8(12) != 0;
            // The controller keeps no unit or limits for these.
            ch.low = 0, ch.high = 1, ch.ll = 0, ch.l = 0, ch.h = 1, ch.hh = 1;
            models::append_channel(*this, std::move(ch));
        }
    }

    // The guard also protects output_stride(), which divides by this same number of outputs.
    if (all_outputs != 0) {
        models::show_status(p, models::reader_text("Reading configuration of the output channels"));
        for (std::uint32_t i = 0; i < all_outputs; ++i) {
            // The names lie output_stride() bytes apart inside larger output records, so each is
            // fetched by a read of its own.
            const byte_vector name = models::read_block(p, v.output_names + i * l.output_stride(), output_name_size, true);
            const auto index = static_cast<std::int32_t>(i);
            channel ch = make_channel(output_number(v, index), channel::output, channel::subtype_0,
                                      output_caption(d, index));
            ch.name = byte_view(name).ctext(true, 0, output_name_size);
            models::append_channel(*this, std::move(ch));
        }
    }

    models::show_status(p, models::reader_text("Reading configuration of the calculated channels"));
    const byte_vector c_bytes = models::read_block(p, v.calculated, v.calc_size, true);
    const byte_view c(c_bytes);
    for (std::uint32_t i = 0; i < calculated_channels; ++i) {
        const auto index = static_cast<std::int32_t>(i);
        // The subtype is fixed as subtype_1, so decode_record takes the float limits and may
        // register statistics for calculated channels too.
        channel ch = make_channel(calculated_number(v, index), channel::calculated, channel::subtype_1,
                                  sformat("P%02u", i + 1));
        decode_record(*this, c, std::size_t{i} * l.calc_record(), ch, f, d);
        models::append_channel(*this, std::move(ch));
    }
}

}  // namespace orvan27c
