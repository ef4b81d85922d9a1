// orvan27_3 memory map and configuration: analog and discrete inputs,
// analog and discrete outputs and external channels, the statistics setup,
// and the command, cyclogram stage and user names.

#include "models/orvan27_3/orvan27_3.h"
#include "models/orvan300/orvan300.h"

namespace orvan27_3 {

namespace {

// Most blocks lie back to back, which ties these addresses to the record counts and sizes below.
// For instance 896 + 200 * 60 = 12896 is where the analog inputs start, 413152 + 40 * 227 = 422232
// is where the commands start, and 422232 + 200 * 116 = 445432 is where the trend groups start.
// Use the same sums to check any change of a size or an address.
constexpr memory_map map = {
    .discrete_inputs = 896,
    .analog_inputs = 12896,
    .discrete_outputs = 20576,
    .analog_outputs = 302176,
    .external = 397536,
    .trend_descriptors = 410848,
    .stages = 413152,
    .commands = 422232,
    .trend_groups = 445432,
    .stat_setup = 784248,
    .users = 815648,
    .trend_positions = 817224,
    .stat_position = 818088,
    .event_count = 819260,
    .system_count = 879264,
    .group_count = 32,
    .shift_offset = 36,
    .trend_header = 38,
};

using ch = ::configuration::channel;

// One kind of channel: its block, records and numbering.
struct channel_block {
    // A pointer to member, so that the table names a field of the map and the address is taken
    // from whatever map_of returns.
    std::uint32_t memory_map::*at;
    std::uint32_t count, size;
    // Number of the block's first channel. It is also the key of the switch in decode.
    std::int32_t first;
    ch::ch_type type;
    const char* status;
};

// Listed in channel number order, not address order: 0-79, 80-279, 280-439, 440-599 and 600-727
// without gaps. read_channels appends in this order, so a channel's position in the list equals
// its number. The event texts use the same ranges as plain numbers, so renumbering here means
// changing them too.
constexpr channel_block blocks[] = {
    {&memory_map::analog_inputs, 80, 96, 0, ch::input, "Reading analog inputs configuration"},
    {&memory_map::discrete_inputs, 200, 60, 80, ch::input, "Reading discrete inputs configuration "},
    {&memory_map::analog_outputs, 160, 596, 280, ch::calculated, "Reading configuration of the analog outputs"},
    {&memory_map::discrete_outputs, 160, 1760, 440, ch::output, "Reading discrete outputs configuration"},
    {&memory_map::external, 128, 104, 600, ch::external, "Reading extern channels configuration"},
};
constexpr std::uint32_t name_size = 20, unit_at = 20, unit_size = 7;
constexpr std::uint32_t command_records = 200, command_stride = 116, stage_records = 40, stage_stride = 227,
                        stage_name_size = 19, user_records = 6, user_stride = 128, user_head = 4;

std::wstring io_designation(const wchar_t* prefix, std::uint32_t module, std::uint32_t index) {
    return orvan300::designation(prefix, static_cast<std::int32_t>(module), static_cast<std::int32_t>(index));
}

// r must cover exactly one record of block b, and i is the record's place in that block, from 0.
ch decode(const channel_block& b, std::uint32_t i, const models::byte_view& r) {
    ch c;
    c.num = b.first + static_cast<std::int32_t>(i);
    c.type = b.type;
    // A NUL ends a text: what follows it is left-over memory.
    c.name = orvan300::split_name(r.ansi_untrimmed(0, name_size));
    switch (b.first) {
    case 0:
        c.subtype = ch::subtype_1;
        c.descr = io_designation(L"AI", i / 8 + 1, i % 8 + 1);
        break;
    case 80:
        c.subtype = ch::subtype_0;
        // The first 120 inputs sit on five modules of 24, the other 80 on modules 6-10 with 16
        // each. Record 119 is module 5, input 24; record 120 is module 6, input 1; record 199 is
        // module 10, input 16.
        c.descr = i < 120 ? io_designation(L"DI", i / 24 + 1, i % 24 + 1)
                          : io_designation(L"DI", (i - 120) / 16 + 6, (i - 120) % 16 + 1);
        // Only the low four bits are the board number. setpoint_text in the event log treats a
        // non-zero one as an external panel.
        c.board = r.u8(43) & 0x0F;
        break;
    case 280:
        c.subtype = ch::subtype_1;
        c.descr = io_designation(L"AO", i / 8 + 1, i % 8 + 1);
        break;
    case 440:
        c.subtype = ch::subtype_0;
        c.descr = io_designation(L"DO", i / 8 + 1, i % 8 + 1);
        break;
    default:
        c.subtype = (r.u8(91) & 0x02) ? ch::subtype_0 : ch::subtype_1;
        c.descr = wformat(L"B%03u", i + 1);
        break;
    }
    // Outputs have no unit text, and their active flag is in byte 21, which in the other records
    // belongs to the unit at 20-26. The two layouts cannot share one test.
    if (b.type == ch::output) {
        c.active = (r.u8(21) & 0x20) != 0;
    } else {
        c.eu = r.ansi_untrimmed(unit_at, unit_size);
        c.active = (r.u8(27) & 0x01) != 0;
    }
    return c;
}

}  // namespace

// The letter check comes before any address is handed out. Callers that need no address still call
// this for the exception alone.
const memory_map& map_of(const device& d) {
    if (d.mod_letter() != 'Q') throw device::invalid_mod(d.mod());
    return map;
}

void configuration::read(protocol& p) {
    named_configuration::read(p);
    read_user_names(p);
}

void configuration::read_channels(protocol& p) {
    models::show_stage(p, models::reader_text("Configuration reading"));
    const memory_map& m = map_of(*owner);
    // Every byte the configuration read fetches, names included.
    std::uint32_t total = 72 * 4 + command_records * command_stride + stage_records * stage_stride +
                          user_records * user_stride;
    for (const channel_block& b : blocks) total += b.count * b.size;
    models::set_total(p, total);
    channels.clear();

    for (const channel_block& b : blocks) {
        models::show_status(p, models::reader_text(b.status));
        const byte_vector bytes = models::read_block(p, map_of(*owner).*b.at, b.count * b.size, true);
        const models::byte_view block(bytes);
        for (std::uint32_t i = 0; i < b.count; ++i) channels.push_back(decode(b, i, block.sub(i * b.size, b.size)));
    }
    orvan300::read_stat_setup(p, *this, m.stat_setup);
}

void configuration::read_stage_names(protocol& p) {
    // Emptied before the read, so a read that throws leaves no names from an earlier one.
    stage_names.clear();
    stage_names = models::read_name_list(p, stage_layout(), "Reading cyclogram headers ");
}

void configuration::read_user_names(protocol& p) {
    // Six empty names stand in during the read. If it throws, user_name gives empty strings for
    // these six and the "unknown" word only beyond them.
    user_names.assign(user_records, std::string());
    user_names = models::read_name_list(
        p, {map_of(*owner).users + user_head, user_records, user_stride, 0, name_size, models::name_list_layout::ansi, false},
        nullptr);
}

// Also gives the fallback while no names have been read, as the list is then empty.
std::string configuration::user_name(std::size_t i) const {
    return i < user_names.size() ? user_names[i] : std::string("Неизвестный");
}

models::name_list_layout configuration::command_layout() const {
    return {map_of(*owner).commands, command_records, command_stride, 0, name_size, models::name_list_layout::ansi,
            true};
}

models::name_list_layout configuration::stage_layout() const {
    return {map_of(*owner).stages, stage_records, stage_stride, 0, stage_name_size, models::name_list_layout::ansi, false};
}

}  // namespace orvan27_3
