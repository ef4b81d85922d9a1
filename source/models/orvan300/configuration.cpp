// orvan300 channels: the one numbering of 1680 inputs and outputs that every
// module shares, the processors' fixed set and the panels' channel records.

#include <algorithm>

#include "core/encodings.h"
#include "core/statistics.h"
#include "core/translate.h"
#include "core/trend.h"
#include "models/orvan300/orvan300.h"

namespace orvan300 {

namespace {

using ch = ::configuration::channel;

// The rows must stay in ascending order and tile 0 to 1679 without a gap: channel_address tests
// just the upper bound of a row, and the lists built from this table then hold channel n at
// position n. Row k also pairs with row k of records.
constexpr channel_kind kinds[] = {
    {.first = 0, .count = 640, .per_module = 16, .first_group = 0, .type = ch::input, .subtype = ch::subtype_0,
     .prefix = L"DI", .lower_prefix = L"di"},
    {.first = 640, .count = 320, .per_module = 8, .first_group = 40, .type = ch::input, .subtype = ch::subtype_1,
     .prefix = L"AI", .lower_prefix = L"ai"},
    {.first = 960, .count = 400, .per_module = 10, .first_group = 80, .type = ch::output, .subtype = ch::subtype_0,
     .prefix = L"DO", .lower_prefix = L"do"},
    {.first = 1360, .count = 320, .per_module = 8, .first_group = 120, .type = ch::output, .subtype = ch::subtype_1,
     .prefix = L"AO", .lower_prefix = L"ao"},
};
// This is count divided by per_module in the four rows, for example 640 / 16 or 400 / 10, so the
// first_group values advance by 40.
constexpr std::int32_t modules_per_kind = 40;

// The event objects past the channels: (group, first number of the group).
struct object_group {
    std::int32_t group;
    // A value of -1 keeps the group out of channel_address; channel_number still accepts it.
    std::int32_t first;      // channel_address: numbers from here
    // From group 163 on this runs 255 ahead of first: number 2035 resolves to group 163, index 0,
    // which channel_number turns into 2290. The two functions are therefore not inverses there.
    std::int32_t number_of;  // channel_number: index 0 is this number
};
// Starts that are not -1 must ascend, because channel_address searches from the back for the
// highest start not above the number.
constexpr object_group objects[] = {
    {.group = 160, .first = 1680, .number_of = 1680},
    {.group = 161, .first = 1780, .number_of = 1780},
    {.group = 162, .first = -1, .number_of = 2035},
    {.group = 163, .first = 2035, .number_of = 2290},
    {.group = 164, .first = 2115, .number_of = 2370},
};

// How a panel keeps the records of a kind.
struct record_layout {
    block at;
    // Analog records are 60 or 68 bytes long depending on the firmware, so their size cannot be a
    // constant here.
    std::uint32_t size;  // 0: the device's analog record size
    bool unit;           // unit text at 20-26
    std::uint32_t active_at;
    const char* status;
};
// Matched to kinds by index in read_channels; reordering one table alone would decode records with
// the wrong layout.
constexpr record_layout records[] = {
    {block::discrete_inputs, 34, true, 27, "Reading configuration of the discrete inputs"},
    {block::analog_inputs, 0, true, 27, "Reading configuration of the analog inputs"},
    {block::discrete_outputs, 23, false, 20, "Reading configuration of the discrete outputs"},
    {block::analog_outputs, 0, true, 27, "Reading configuration of the analog outputs"},
};
// The unit ends at byte 26, which puts the active flag at 27. Discrete outputs carry no unit, so
// their flag follows the name directly at 20.
constexpr std::uint32_t name_size = 20, unit_at = 20, unit_size = 7;

constexpr std::uint32_t stat_records = 72, stat_record = 4;

// A channel of a kind with its designation; the rest is the reader's.
ch kind_channel(const channel_kind& k, std::int32_t i) {
    ch c;
    c.num = k.first + i;
    c.type = k.type;
    c.subtype = k.subtype;
    // Module and position count from 1: discrete input 17 is 17 / 16 + 1 = 2 and 17 % 16 + 1 = 2,
    // giving DI02.02.
    c.descr = designation(k.prefix, i / k.per_module + 1, i % k.per_module + 1);
    return c;
}

}  // namespace

// ---- numbering

channel_location channel_address(std::int32_t num) {
    if (num < 0) return {-1, 0};
    for (const channel_kind& k : kinds)
        if (num < k.first + k.count) {
            // Number 650 is analog input 10, so it lands in group 40 + 10 / 8 = 41 at index 2.
            const std::int32_t i = num - k.first;
            return {k.first_group + i / k.per_module, i % k.per_module};
        }
    // Walking backwards makes the first hit the right group: 1800 passes over 2115 and 2035 and
    // stops at 1780, giving group 161, index 20. The last group has no upper bound.
    for (auto it = std::rbegin(objects); it != std::rend(objects); ++it)
        if (it->first >= 0 && num >= it->first) return {it->group, num - it->first};
    return {-1, 0};
}

// The index is not checked against the module's size, so the caller must pass a valid one. Group
// 41, index 2 gives 640 + 8 + 2 = 650; an unknown group gives -1.
std::int32_t channel_number(std::int32_t group, std::int32_t index) {
    for (const channel_kind& k : kinds)
        if (group >= k.first_group && group < k.first_group + modules_per_kind)
            return k.first + (group - k.first_group) * k.per_module + index;
    for (const object_group& o : objects)
        if (o.group == group) return o.number_of + index;
    return -1;
}

// Fallback name for events whose channel has no configured caption. Group 162 and unknown groups
// give an empty string.
std::wstring channel_designation(std::int32_t group, std::int32_t index) {
    for (const channel_kind& k : kinds)
        if (group >= k.first_group && group < k.first_group + modules_per_kind)
            return designation(k.lower_prefix, group - k.first_group + 1, index + 1);
    switch (group) {
    case 160: return wformat(L"К.%02d", index + 1);
    case 161: return wformat(L"Таблица %d", index + 1);
    case 163: return wformat(L"Стадия %d", index + 1);
    case 164: return wformat(L"Алгоблок %d", index + 1);
    default: return {};
    }
}

std::wstring designation(const wchar_t* prefix, std::int32_t module, std::int32_t index) {
    return wformat(L"%s%02d.%02d", prefix, module, index);
}

// Treats a long name as two lines of text, the first ten characters wide. Padding around either
// half is trimmed and one space joins them; a name of ten characters or fewer is returned
// untouched, padding included.
std::wstring split_name(const std::wstring& name) {
    constexpr std::size_t head = 10;
    if (name.size() <= head) return name;
    std::wstring first = name.substr(0, head), rest = name.substr(head);
    trim(first);
    trim(rest);
    return wformat(L"%s %s", first, rest);
}

// ---- statistics setup

void read_stat_setup(protocol& p, const ::configuration& conf, std::uint32_t address) {
    models::show_status(p, models::reader_text("Statistics data reading"));
    // The block is read before the statistics object is looked up, so its 288 bytes, which
    // configuration_size counts, are transferred even when there is nowhere to store them.
    const byte_vector bytes = models::read_block(p, address, stat_records * stat_record, true);
    const auto stats = conf.owner->get_statistics();
    if (!stats) return;
    const models::byte_view setup(bytes);
    for (std::uint32_t r = 0; r < stat_records; ++r) {
        const models::byte_view rec = setup.sub(r * stat_record, stat_record);
        // Stored numbers count from 1, so a stored 5 means channel 4.
        const std::int32_t num = static_cast<std::int32_t>(rec.u16(0)) - 1;
        const std::uint8_t kind = rec.u8(2);
        // Number 0 names no channel (-1), kind 0 no statistic.
        if (kind != 0 && conf.channel_by_num(num)) stats->add_channel(0, num, static_cast<Statistics_Type>(kind));
    }
}

// Without a NUL, std::find returns the end of the field and the full length is decoded.
std::wstring controller_text_field(const models::byte_view& record, std::size_t at, std::size_t length) {
    const std::uint8_t* b = record.ptr(at, length);
    // A NUL ends the text: what follows it is left-over memory.
    return decode_device_text(true, b, static_cast<std::size_t>(std::find(b, b + length, 0) - b));
}

// ---- panels

namespace panel {

std::wstring configuration::decode_text(const models::byte_view& record, std::size_t at, std::size_t length) const {
    return controller_text_field(record, at, length);
}

// Reads the four kinds in numbering order, then the statistics setup, then copies units into the
// trends. The last two steps look channels up by number, so they must follow the loop.
void configuration::read_channels(protocol& p) {
    device& d = *owner;
    models::show_stage(p, models::reader_text("Configuration reading"));
    models::set_total(p, configuration_size(d));
    // The loop appends, so a repeated read would otherwise duplicate the channels.
    channels.clear();

    for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const channel_kind& kind = kinds[k];
        const record_layout& layout = records[k];
        const std::uint32_t size = layout.size ? layout.size : analog_record_size(d);
        models::show_status(p, models::reader_text(layout.status));
        const byte_vector bytes =
            models::read_block(p, address_of(layout.at, d), static_cast<std::uint32_t>(kind.count) * size, true);
        const models::byte_view block(bytes);
        for (std::int32_t i = 0; i < kind.count; ++i) {
            const models::byte_view rec = block.sub(static_cast<std::size_t>(i) * size, size);
            ch c = kind_channel(kind, i);
            c.name = split_name(decode_text(rec, 0, name_size));
            if (layout.unit) c.eu = decode_text(rec, unit_at, unit_size);
            // Bit 0 alone decides; the other bits of the byte are ignored.
            c.active = (rec.u8(layout.active_at) & 1) != 0;
            channels.push_back(std::move(c));
        }
    }

    read_stat_setup(p, *this, address_of(block::stat_setup, d));

    // Each trend shows the unit of its source channel.
    if (const auto trends = d.get_trend_groups())
        for (trend_record& r : trends->records)
            if (const ch* c = channel_by_num(r.info.param)) r.info.eu = c->eu;
}

}  // namespace panel

namespace panel_big {

std::wstring configuration::decode_text(const models::byte_view& record, std::size_t at, std::size_t length) const {
    return record.ansi_untrimmed(at, length);
}

}  // namespace panel_big

namespace processor {

// Needs no device read: the 1680 channels are created from the kinds table with number, type and
// designation, leaving names and units unset.
configuration::configuration(device* owner) : panel::configuration(owner) {
    for (const channel_kind& k : kinds)
        for (std::int32_t i = 0; i < k.count; ++i) {
            ch c = kind_channel(k, i);
            // The module's channels all exist; none is read or switched off.
            c.active = true;
            channels.push_back(std::move(c));
        }
}

}  // namespace processor

}  // namespace orvan300
