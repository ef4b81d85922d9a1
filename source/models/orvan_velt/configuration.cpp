// orvan_velt configuration (limits of the universal and cold-junction inputs)
// and its one trend.

#include <array>

#include "models/orvan_velt/orvan_velt.h"

using models::byte_view;

namespace orvan_velt {

namespace {

using channel = ::configuration::channel;

constexpr std::int32_t outputs = 3;
// Limit blocks of the inputs with a scale: the universal input and the cold
// junction(s), each 36 bytes with six floats from byte 3.
constexpr std::uint32_t limit_block = 36, discrete_block = 16;
struct limit_input {
    std::uint32_t address;
    std::int32_t num;
};
constexpr std::array<limit_input, 3> limit_inputs = {{{20, 0}, {56, 3}, {92, 4}}};

channel make_channel(std::int32_t num, channel::ch_type type, std::string descr) {
    channel ch;
    ch.num = num;
    ch.type = type;
    ch.descr = from_utf8(descr);
    return ch;
}

std::int32_t input_count(bool old) { return old ? 5 : 4; }

}  // namespace

bool old_generation(const device& d) { return d.version_major() < subsecond_events_major; }

std::int32_t first_output(const device& d) { return input_count(old_generation(d)); }

std::string input_designation(std::int32_t n) {
    switch (n) {
    case 0: return "Универсальный вход";
    case 1: return "Токовый вход";
    case 2: return "Потенциометрический вход";
    case 3:
    case 4: return "Холодный спай";
    default: return {};
    }
}

std::string output_designation(std::int32_t i) { return sformat("Выход W%u", static_cast<unsigned>(i + 1)); }

configuration::configuration(device* owner) : ::configuration(owner) {
    if (!owner) return;
    const std::int32_t inputs = first_output(*owner);
    for (std::int32_t n = 0; n < inputs; ++n) channels.push_back(make_channel(n, channel::input, input_designation(n)));
    for (std::int32_t i = 0; i < outputs; ++i)
        channels.push_back(make_channel(inputs + i, channel::output, output_designation(i)));
}

void configuration::read_channels(protocol& p) {
    device& d = *owner;
    submodel(d);  // a mod too short for the sub-model is refused before any read
    const bool old = old_generation(d);
    const std::int32_t inputs = input_count(old);

    models::show_stage(p, models::reader_text("Configuration reading"));
    models::set_total(p, old ? 180 : 144);
    models::show_status(p, models::reader_text("Reading configuration of the input channels"));

    // Built apart and taken over whole, so that a failed read leaves the
    // channels (and the names the user gave them) as they were.
    std::deque<channel> fresh(static_cast<std::size_t>(inputs + outputs));
    for (const limit_input& in : limit_inputs) {
        if (in.num >= inputs) continue;
        const byte_vector bytes = models::read_block(p, in.address, limit_block, true);
        const byte_view b(bytes);
        channel ch = make_channel(in.num, channel::input, input_designation(in.num));
        ch.subtype = channel::subtype_1;
        ch.active = true;
        ch.low = b.f32(3);
        ch.high = b.f32(7);
        ch.ll = b.f32(11);
        ch.l = b.f32(15);
        ch.h = b.f32(19);
        ch.hh = b.f32(23);
        fresh[static_cast<std::size_t>(in.num)] = std::move(ch);
    }
    // The current and potentiometer inputs carry on/off values.
    models::read_block(p, old ? 128 : 92, discrete_block, true);
    for (std::int32_t n : {1, 2}) {
        channel ch = make_channel(n, channel::input, input_designation(n));
        ch.subtype = channel::subtype_0;
        ch.active = true;
        ch.high = 1;
        ch.h = 1;
        ch.hh = 1;
        fresh[static_cast<std::size_t>(n)] = std::move(ch);
    }
    for (std::int32_t i = 0; i < outputs; ++i) {
        channel ch = make_channel(inputs + i, channel::output, output_designation(i));
        ch.active = true;
        fresh[static_cast<std::size_t>(inputs + i)] = std::move(ch);
    }

    // The same number can name an input of one generation and an output of
    // the other: a name is kept only by a channel of the same kind.
    for (channel& ch : fresh) {
        for (const channel& k : channels) {
            if (k.num != ch.num || k.type != ch.type) continue;
            ch.name = k.name;
            ch.descr = k.descr;
            break;
        }
    }
    channels = std::move(fresh);
}

// ---- the trend

void trend_groups::before_read(protocol& p) {
    trend_count = 1;
    table_pages = 682;
    first_data_page = 7;
    const byte_vector word = models::read_block(p, 12, 2, false);
    position = models::byte_view(word).u16(0);
}

void trend_groups::decode_descriptor(trend::information& info, const std::vector<std::uint8_t>&) {
    info.active = true;
    info.discrete = false;
    info.s_type = trend::information::sample;
    info.param = 0;
    info.period = duration(0, 0, 0, 0, 500);
    info.length = duration(60, 0, 0, 0);
    info.low = 0;
    info.high = 100;
    if (position == 0xFFFF) {
        info.last_row = 0xFFFF;
        info.last_entry = 0xFFFF;
    } else {
        info.last_row = static_cast<std::uint16_t>(position >> 12);
        info.last_entry = static_cast<std::uint16_t>(position & 0xFFF);
    }
    info.sect_cnt = 6;
    info.sect_len = 681;
}

}  // namespace orvan_velt
