/*
 * Builds the channel list of an orvan18 device from controller memory and supplies the address
 * maps and sizes behind it. read_channels reaches both through family_, so the same readers can
 * run over another family's tables. It fetches each block, cuts it into fixed-size records and
 * hands them to decode_channel, decode_external or output_channel. Numbers tell the kinds apart:
 * inputs start at 0, calculated channels at 30, and external channels and outputs follow. The
 * event log computes output numbers the same way, so the two must change together.
 */
#include <array>
#include <vector>

#include "core/statistics.h"
#include "models/orvan18/orvan18.h"

using models::byte_view;

std::string input_channel_name(const device&, std::int32_t n) {
    // Without this test a negative number would pass n < 8, and -1 would be named "Вход i00".
    if (n < 0) return {};
    if (n < 8) return sformat("Вход i%02u", static_cast<unsigned>(n + 1));
    if (n < 10) return sformat("Вход ф%02u", static_cast<unsigned>(n - 7));
    if (n < 18) return sformat("Вход д%02u", static_cast<unsigned>(n - 9));
    if (n == 18) return sformat("Вход ш%02u", static_cast<unsigned>(n - 17));
    return {};
}

namespace orvan18 {

namespace {

// [generation][variant]; the count word precedes the head index.
constexpr std::array<std::array<memory_map, 3>, 2> maps = {{
    {{  // up to the last version without sub-second event times
        {8, 76, 1484, 1576, 1944, 4472, 4792, 7096, 7200, 0, 0, 46860, 46924, 47328, 47330, 47332},
        {8, 76, 1484, 1576, 1944, 22168, 22488, 31704, 31912, 32680, 120024, 124708, 124772, 125432, 125434, 125446},
        {8, 76, 1484, 1576, 1944, 22168, 22488, 31704, 31912, 32680, 120024, 124508, 124572, 125232, 125234, 125236},
    }},
    {{  // newer firmware
        {8, 92, 1500, 1592, 1960, 4488, 4808, 7112, 7216, 0, 0, 46876, 46940, 47344, 47346, 47348},
        {8, 92, 1500, 1592, 1960, 22184, 22504, 31720, 31928, 32696, 120040, 124724, 124788, 125448, 125450, 125462},
        {8, 92, 1500, 1592, 1960, 22184, 22504, 31720, 31928, 32696, 120040, 124524, 124588, 125248, 125250, 125252},
    }},
}};

// Rows follow the variant order of the inner rows of maps, as both are picked by submodel; a new
// variant needs a row in each.
constexpr std::array<variant_sizes, 3> sizes = {{
    {4, 4, 8, false, 8},
    {16, 8, 64, true, 20},
    {16, 8, 64, true, 20},
}};

// Per-channel codes of an input group's module kind: 0 discrete, 1 analog, 2 none.
std::vector<std::uint8_t> kind_codes(std::uint8_t kind) {
    // The position in the list is the input's place in its group, so a leading 2 keeps the
    // following channels at their own numbers and records. An unknown kind gives an empty list,
    // and add_group then adds nothing.
    switch (kind) {
    case 1: return std::vector<std::uint8_t>(12, 0);
    case 42: return {1};
    case 44:
    case 60: return {1, 1, 1, 1};
    case 48:
    case 61: return std::vector<std::uint8_t>(8, 1);
    case 62: return {1, 1, 1, 1, 0, 0, 0, 0};
    case 63: return {2, 1, 1, 1};
    case 64: return {2, 1, 1, 1, 0, 0, 0, 0};
    default: return {};
    }
}

// A group of block A holds eight inputs; longer kind lists (kind 1 has twelve)
// would number channels that blocks B and C own, so they stop at eight.
constexpr std::size_t group_inputs = 8;

::configuration::channel input_channel(const byte_view& rec, std::int32_t num, std::uint8_t subtype, device* owner) {
    ::configuration::channel ch;
    // Number and subtype go in before decode_channel, which chooses the record layout by subtype
    // and registers statistics under the number.
    ch.num = num;
    ch.type = ::configuration::channel::input;
    ch.subtype = static_cast<::configuration::channel::ch_subtype>(subtype);
    ch.descr = from_utf8(input_channel_name(*owner, num));
    decode_channel(rec, ch, owner);
    return ch;
}

void add_group(::configuration& conf, const std::vector<std::uint8_t>& codes, const byte_view& block,
               std::size_t first_record, std::int32_t first_num, device* owner) {
    for (std::size_t j = 0; j < codes.size() && j < group_inputs; ++j) {
        // A skipped input still uses up its record and its number. With kind 64 in the second
        // group, j = 0 adds nothing and j = 1 reads record 9 at byte 792 as channel 19.
        if (codes[j] > 1) continue;
        const byte_view rec = block.sub((first_record + j) * a_record, a_record);
        models::append_channel(conf, input_channel(rec, first_num + static_cast<std::int32_t>(j), codes[j], owner));
    }
}

}  // namespace

bool newer_generation(const device& d) { return models::newer_than(d, subsecond_events_version(d)); }

// From block_a on, the nonzero addresses of newer firmware lie 16 bytes higher, so a wrong
// generation would shift every record read.
const memory_map& map_of(const device& d) {
    return models::variant_entry(maps[newer_generation(d) ? 1 : 0], submodel(d), d);
}

const variant_sizes& sizes_of(const device& d) { return models::variant_entry(sizes, submodel(d), d); }

const family_tables tables{map_of, sizes_of, kind_codes};

std::string output_designation(std::int32_t i) { return sformat("Выход W%02u", static_cast<unsigned>(i + 1)); }

// The caller must have set ch.subtype and ch.num. Subtype 1 reads stored limits up to byte 59 and
// the statistics kind at byte 72, which the 46-byte records of blocks B and C don't reach; those
// are decoded as subtype 0, with fixed limits 0 and 1.
void decode_channel(const byte_view& rec, ::configuration::channel& ch, device* owner) {
    ch.name = rec.ansi(0, 16);
    ch.eu = rec.ansi_untrimmed(16, 6);
    ch.active = (rec.u8(22) & 0x20) != 0;
    if (ch.subtype == 1) {
        ch.low = rec.f32(28);
        ch.high = rec.f32(32);
        ch.ll = rec.f32(36);
        ch.l = rec.f32(40);
        // The high pair is stored with hh first, while the low pair above has ll first.
        ch.hh = rec.f32(52);
        ch.h = rec.f32(56);
        ch.flags = 0;
        // Only the low three bits name the statistics kind; zero means the channel keeps none.
        const std::uint8_t kind = rec.u8(72) & 7;
        if (kind != 0 && owner)
            if (auto stats = owner->get_statistics())
                stats->add_channel(0, ch.num, static_cast<Statistics_Type>(kind));
    } else {
        ch.low = 0;
        ch.high = 1;
        ch.ll = 0;
        ch.l = 0;
        ch.h = 1;
        ch.hh = 1;
        // setpoint_text later tests bits 3 and 4 of this byte to word the events of discrete
        // inputs.
        ch.flags = ch.subtype == 0 ? rec.u8(33) : 0;
    }
}

void decode_external(const byte_view& rec, ::configuration::channel& ch) {
    // Bits 1-2 of byte 17 index this table: 0x04 gives code 2 and so subtype 2, while codes 1 and
    // 3 both give subtype 0.
    static constexpr std::uint8_t subtype_of_code[4] = {1, 0, 2, 0};
    ch.name = rec.ansi(0, 16);
    ch.active = rec.u8(19) != 0;
    ch.subtype = static_cast<::configuration::channel::ch_subtype>(subtype_of_code[(rec.u8(17) >> 1) & 3]);
}

::configuration::channel output_channel(const byte_view& name, std::int32_t num, std::int32_t i) {
    ::configuration::channel ch;
    ch.num = num;
    ch.type = ::configuration::channel::output;
    ch.subtype = ::configuration::channel::subtype_0;
    ch.descr = from_utf8(output_designation(i));
    ch.name = name.ansi(0, output_name_size);
    return ch;
}

// Replaces the whole channel list. The sizes are settled first because they fix both the length of
// each block and the numbers of the external and output channels.
void configuration::read_channels(protocol& p) {
    device& d = *owner;
    const memory_map& m = family_->map(d);
    const variant_sizes& s = family_->sizes(d);
    const std::uint32_t calc_block = static_cast<std::uint32_t>(s.calculated) * calculated_record;
    const std::uint32_t ext_block = static_cast<std::uint32_t>(s.external) * external_record;
    const std::uint32_t a_block = 16 * a_record, b_block = 2 * bc_record, c_block = 8 * bc_record;

    channels.clear();
    models::show_stage(p, models::reader_text("Configuration reading"));
    // The bytes the block reads below fetch, and the command and stage
    // headers read after them, so the progress ends at its total.
    const bool with_c = models::mod_byte(d, 6) != 0;
    auto list_bytes = [](const models::name_list_layout& l) { return l.address ? l.records * l.stride : 0u; };
    // For the smallest variant without block C this is 1408 + 92 + 2304 + 384 + 128 = 4316 bytes;
    // its command and stage addresses are 0, so those lists add nothing. A block added below must
    // be added here too.
    models::set_total(p, a_block + b_block + (with_c ? c_block : 0) + calc_block + ext_block +
                             output_name_size * static_cast<std::uint32_t>(s.outputs) +
                             list_bytes(command_layout()) + list_bytes(stage_layout()));

    models::show_status(p, models::reader_text("Reading configuration of the input channels"));
    const byte_vector a = models::read_block(p, m.block_a, a_block, true);
    // The top bit is dropped before the lookup: 0xBC becomes 60, a module of four analog inputs.
    // Block A is read in full either way, as its second half serves the second group below.
    add_group(*this, family_->module_codes(models::mod_byte(d, 5) & 0x7F), a, 0, 0, &d);

    const byte_vector b = models::read_block(p, m.block_b, b_block, true);
    for (std::int32_t k = 0; k < 2; ++k)
        models::append_channel(*this, input_channel(byte_view(b).sub(k * bc_record, bc_record), 8 + k, 0, &d));

    // Must stay the same condition as with_c, or the progress total no longer matches the bytes
    // read.
    if (models::mod_byte(d, 6) != 0) {
        const byte_vector c = models::read_block(p, m.block_c, c_block, true);
        for (std::int32_t k = 0; k < 8; ++k)
            models::append_channel(*this, input_channel(byte_view(c).sub(k * bc_record, bc_record), 10 + k, 0, &d));
    }

    if (s.second_group) {
        const std::uint8_t kind = models::mod_byte(d, 7) & 0x7F;
        // The test for 0x63 stands apart from module_codes, so it holds for any family's table.
        // Records 8 to 15 of the block already read become channels 18 to 25.
        if (kind != 0x63) add_group(*this, family_->module_codes(kind), a, 8, 18, &d);
    }

    models::show_status(p, models::reader_text("Reading configuration of the calculated channels"));
    const byte_vector calc = models::read_block(p, m.calculated, calc_block, true);
    for (std::int32_t i = 0; i < s.calculated; ++i) {
        ::configuration::channel ch;
        ch.num = 30 + i;
        ch.type = channel::calculated;
        ch.subtype = channel::subtype_1;
        ch.descr = from_utf8(sformat("P%02u", static_cast<unsigned>(i + 1)));
        decode_channel(byte_view(calc).sub(static_cast<std::size_t>(i) * calculated_record, calculated_record), ch, &d);
        models::append_channel(*this, std::move(ch));
    }

    if (s.external > 0) {
        models::show_status(p, models::reader_text("Reading configuration of the external channels"));
        const byte_vector ext = models::read_block(p, m.external, ext_block, true);
        for (std::int32_t i = 0; i < s.external; ++i) {
            ::configuration::channel ch;
            // External channels follow the calculated ones directly: 34 to 37 with 4 calculated
            // channels, 46 to 53 with 16.
            ch.num = 30 + s.calculated + i;
            ch.type = channel::external;
            ch.descr = from_utf8(sformat("B%02u", static_cast<unsigned>(i + 1)));
            decode_external(byte_view(ext).sub(static_cast<std::size_t>(i) * external_record, external_record), ch);
            models::append_channel(*this, std::move(ch));
        }
    }

    models::show_status(p, models::reader_text("Reading configuration of the output channels"));
    for (std::int32_t i = 0; i < s.outputs; ++i) {
        // Only the 16 name bytes of each 316-byte output record are fetched, one read per output.
        const byte_vector name =
            models::read_block(p, m.outputs + static_cast<std::uint32_t>(i) * output_stride, output_name_size, true);
        models::append_channel(*this, output_channel(name, 30 + s.calculated + s.external + i, i));
    }
}

// An address of 0 marks a variant without this list, and read_channels then counts no bytes for
// it. The same holds for stage_layout.
models::name_list_layout configuration::command_layout() const {
    return {family_->map(*owner).commands, command_records, command_stride, 0, 16, models::name_list_layout::ansi};
}

models::name_list_layout configuration::stage_layout() const {
    return {family_->map(*owner).stages, stage_records, stage_stride, 0, 16, models::name_list_layout::ansi};
}

}  // namespace orvan18
