/*
 * Reads the channel configuration of an orvan45cs controller and defines how its channels are
 * numbered and labelled. read_channels fetches the memory blocks in turn, works out from the
 * device's module bytes which inputs exist, and appends inputs, external channels and outputs
 * under fixed number ranges. The event texts find channels by these numbers, so absent modules
 * leave gaps instead of shifting later channels. Command and stage names come through the named
 * configuration, whose list layouts are given at the end.
 */
#include "models/orvan45cs/orvan45cs.h"

using models::byte_view;

namespace orvan45cs {

namespace {

std::uint32_t block_size(const memory_map& m) { return m.records * m.record_size; }

// Type and subtype are set before decode_channel because it branches on both.
void add_input(::configuration& conf, const byte_view& record, std::int32_t number, std::int32_t subtype) {
    ::configuration::channel ch;
    ch.type = ::configuration::channel::input;
    ch.subtype = static_cast<::configuration::channel::ch_subtype>(subtype);
    decode_channel(record, ch, number);
    models::append_channel(conf, std::move(ch));
}

// Gives null when the device has no configuration or one of another kind; the callers turn that
// into an empty name.
const models::named_configuration* named(const device& d) {
    return dynamic_cast<const models::named_configuration*>(d.get_configuration().get());
}

}  // namespace

std::string input_name(std::int32_t n) {
    if (n < 0) return {};
    // Twelve inputs a module: n = 13 gives module 13 / 12 + 1 = 2 and input 13 % 12 + 1 = 2, so
    // "Вход д2.02".
    if (n < front_inputs_from)
        return sformat("Вход д%u.%02u", static_cast<unsigned>(n / module_inputs + 1),
                       static_cast<unsigned>(n % module_inputs + 1));
    if (n < bus_inputs_from) return sformat("Вход ф%02u", static_cast<unsigned>(n - 47));
    if (n < external_from) {
        // Sixteen numbers are reserved for a bus group however many its module uses: n = 67 gives
        // k = 17, so "Вход ш2.02".
        const std::int32_t k = n - bus_inputs_from;
        return sformat("Вход ш%u.%02u", static_cast<unsigned>(k / bus_group_numbers + 1),
                       static_cast<unsigned>(k % bus_group_numbers + 1));
    }
    return {};
}

// Eight outputs a module, so i = 9 gives "Выход W2.02". The index is not range-checked.
std::string output_name(std::int32_t i) {
    return sformat("Выход W%u.%02u", static_cast<unsigned>(i / 8 + 1), static_cast<unsigned>(i % 8 + 1));
}

std::pair<std::int32_t, std::int32_t> module_channels(const device& d, std::size_t g) {
    // The pair is channel count, then subtype. The top bit of the kind byte is masked off, so 0x81
    // counts as kind 1 and gives twelve channels of subtype 0. Kinds not listed get eight channels
    // of subtype 1.
    switch (models::mod_byte(d, 9 + g) & 0x7F) {
    case 0: return {0, 0};
    case 1:
    case 99: return {12, 0};
    case 3:
    case 11:
    case 12:
    case 13:
    case 14: return {7, 1};
    case 4: return {5, 1};
    case 44: return {4, 1};
    default: return {8, 1};
    }
}

void decode_channel(const byte_view& rec, ::configuration::channel& ch, std::int32_t number) {
    // The records are orvan18's, but for the flag byte of the inputs, one further on.
    if (ch.type == ::configuration::channel::external) {
        // For an external channel num still holds the index from zero at this point: index 2 is
        // labelled "B03" here and becomes number 100 at the end.
        ch.descr = from_utf8(sformat("B%02u", static_cast<unsigned>(ch.num + 1)));
        orvan18::decode_external(rec, ch);
    } else {
        ch.descr = from_utf8(input_name(number));
        orvan18::decode_channel(rec, ch, nullptr);
        // Must follow the orvan18 decoding, so that this family's flag byte is the one that stays.
        // The low four bits later give setpoint_text its display board number.
        if (ch.subtype == 0) ch.flags = rec.u8(34);
    }
    ch.num = number;
}

std::string command_name(const device& d, std::size_t index) {
    const auto* conf = named(d);
    // The index is tested against the list's size before the lookup, so 199 is the last command
    // that can have a name.
    return conf && index < command_headers.records ? conf->command_name(index) : std::string();
}

std::string stage_name(const device& d, std::size_t index) {
    const auto* conf = named(d);
    return conf && index < stage_headers.records ? conf->stage_name(index) : std::string();
}

void configuration::read_channels(protocol& p) {
    const device& d = *owner;
    // Channels are appended below, so a second read would double the list without this.
    channels.clear();
    models::show_stage(p, models::reader_text("Configuration reading"));
    // The bytes the block reads below fetch, so the progress ends at its total.
    models::set_total(p, block_size(input_block_a) + block_size(input_block_b) + block_size(bus_block) +
                             block_size(external_block) + outputs.records * name_size);

    models::show_status(p, models::reader_text("Reading configuration of the input channels"));
    const byte_vector a = models::read_block(p, input_block_a.address, block_size(input_block_a), true);
    std::int32_t modules = 0;
    // Four module bytes are looked at, so at most 4 * 12 = 48 inputs result, exactly the records
    // of block A.
    for (std::size_t i = 5; i <= 8; ++i) {
        const std::uint8_t kind = models::mod_byte(d, i);
        if (kind == 1 || kind == 2) ++modules;
    }
    // The modules present fill the block from its start, whichever bytes named them.
    for (std::int32_t k = 0; k < modules; ++k)
        for (std::int32_t j = 0; j < module_inputs; ++j) {
            const std::int32_t n = module_inputs * k + j;
            add_input(*this, byte_view(a).sub(static_cast<std::size_t>(n) * input_block_a.record_size,
                                              input_block_a.record_size),
                      n, 0);
        }

    const byte_vector b = models::read_block(p, input_block_b.address, block_size(input_block_b), true);
    for (std::int32_t j = 0; j < 2; ++j)
        add_input(*this, byte_view(b).sub(static_cast<std::size_t>(j) * input_block_b.record_size,
                                          input_block_b.record_size),
                  front_inputs_from + j, 0);

    const byte_vector bus = models::read_block(p, bus_block.address, block_size(bus_block), true);
    for (std::size_t g = 0; g < 3; ++g) {
        const auto [count, subtype] = module_channels(d, g);
        for (std::int32_t j = 0; j < count; ++j) {
            // Each group owns 16 records even if its module has fewer channels: g = 1, j = 3 reads
            // record 19 and gets number 50 + 16 + 3 = 69. A count above 16 would run into the next
            // group.
            const std::size_t record = g * bus_group_numbers + static_cast<std::size_t>(j);
            add_input(*this, byte_view(bus).sub(record * bus_block.record_size, bus_block.record_size),
                      bus_inputs_from + bus_group_numbers * static_cast<std::int32_t>(g) + j, subtype);
        }
    }

    models::show_status(p, models::reader_text("Reading configuration of the external channels"));
    const byte_vector ext = models::read_block(p, external_block.address, block_size(external_block), true);
    // External channels are added for every record, with no check of module bytes.
    for (std::int32_t k = 0; k < static_cast<std::int32_t>(external_block.records); ++k) {
        ::configuration::channel ch;
        ch.type = channel::external;
        ch.num = k;
        decode_channel(byte_view(ext).sub(static_cast<std::size_t>(k) * external_block.record_size,
                                          external_block.record_size),
                       ch, external_from + k);
        models::append_channel(*this, std::move(ch));
    }

    models::show_status(p, models::reader_text("Reading configuration of the output channels"));
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(outputs.records); ++i) {
        // The names lie 348 bytes apart, so each is fetched by its own short read: output 2 is at
        // 18892 + 2 * 348 = 19588.
        const byte_vector name = models::read_block(
            p, outputs.address + static_cast<std::uint32_t>(i) * outputs.record_size, name_size, true);
        ::configuration::channel ch;
        ch.num = outputs_from + i;
        ch.type = channel::output;
        ch.descr = from_utf8(output_name(i));
        ch.name = byte_view(name).ansi(0, name_size);
        models::append_channel(*this, std::move(ch));
    }
}

// The same 200-record limit guards command_name, so both follow command_headers.
models::name_list_layout configuration::command_layout() const {
    return {command_headers.address, command_headers.records, command_headers.record_size, 0, name_size,
            models::name_list_layout::ansi};
}

models::name_list_layout configuration::stage_layout() const {
    return {stage_headers.address, stage_headers.records, stage_headers.record_size, 0, name_size,
            models::name_list_layout::ansi};
}

}  // namespace orvan45cs
