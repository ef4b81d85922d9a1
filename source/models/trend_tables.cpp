/*
 * Decodes the packed fields of trend descriptors and rebuilds the group lists of a trend part. A
 * descriptor's head must be decoded before apply_source_channel(), which finds the channel by the
 * parameter number read there. trend_group_builder needs its calls in order: construction clears
 * the old lists, add_group() opens a group, add_member() fills the one opened last, and finish()
 * collects what no group took.
 */
#include "models/trend_tables.h"

#include <algorithm>

#include "core/configuration.h"
#include "core/device.h"

namespace models {

duration interval_of(std::span<const std::int32_t> milliseconds, unsigned code) {
    // The codes come from four bits and can reach 15, so a code past the end of a shorter table
    // gives a default duration.
    return code < milliseconds.size() ? duration(0, 0, 0, 0, milliseconds[code]) : duration();
}

duration length_of(std::span<const std::int32_t> days, unsigned code) {
    return code < days.size() ? duration(days[code], 0, 0, 0) : duration();
}

void set_table_position(trend::information& info, std::uint16_t packed) {
    // The top four bits are the row and the low twelve the entry: 0x3012 gives row 3, entry 18.
    // 0xFFFF is kept whole in both fields and not split into 15 and 4095.
    info.last_row = packed == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(packed >> 12);
    info.last_entry = packed == 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(packed & 0xFFF);
}

void decode_descriptor_head(const byte_view& d, trend::information& info, std::span<const std::int32_t> intervals_ms,
                            std::span<const std::int32_t> lengths_days) {
    // Flags of 0x49, for example, mean active, sample type 1 and discrete.
    const std::uint8_t flags = d.u8(0);
    info.active = (flags & 0x01) != 0;
    info.s_type = static_cast<trend::sample_type>((flags >> 3) & 7);
    info.discrete = (flags & 0x40) != 0;
    // One byte carries two table codes: 0x2A selects interval 10 and length 2.
    info.period = interval_of(intervals_ms, d.u8(1) & 0x0F);
    info.length = length_of(lengths_days, d.u8(1) >> 4);
    info.param = d.u16(2);
    info.low = d.f32(4);
    info.high = d.f32(8);
}

void apply_source_channel(const device* owner, trend::information& info, bool with_unit) {
    const auto config = owner ? owner->get_configuration() : nullptr;
    const configuration::channel* c = config ? config->channel_by_num(info.param) : nullptr;
    // Without an owner, configuration or matching channel, the values from the descriptor stand.
    if (!c) return;
    info.discrete = c->is_discrete();
    if (with_unit) info.eu = c->eu;
}

trend_group_builder::trend_group_builder(trend_groups& part) : part_(part) {
    part_.groups.items.clear();
    part_.ungrouped.items.clear();
    part_.link_children();
}

void trend_group_builder::add_group(const std::wstring& name, bool keep_empty) {
    current_ = part_.add_group(next_++);
    if (keep_empty)
        part_.groups[current_].group_name = name;
    else
        part_.groups[current_].set_name(name);
}

void trend_group_builder::add_member(std::int32_t trend, std::uint32_t color_index) {
    add_member(trend, std::optional<QColor>(default_trend_color(color_index)));
}

void trend_group_builder::add_member(std::int32_t trend, const std::optional<QColor>& color) {
    // Numbers without a trend record are skipped, so a group may end up with fewer members than
    // were offered.
    if (!part_.find_record(trend)) return;
    trend_group& g = part_.groups[current_];
    g.add_trend(trend);
    if (color) {
        part_.colors.set_color(g.number, static_cast<std::uint32_t>(g.size() - 1), *color, false);
        // Group -1 holds colours by trend number. Only a trend's first membership may set one
        // there, so this test has to precede the push into grouped_.
        if (std::find(grouped_.begin(), grouped_.end(), trend) == grouped_.end())
            part_.colors.set_color(-1, static_cast<std::uint32_t>(trend), *color, false);
    }
    grouped_.push_back(trend);
}

void trend_group_builder::finish() {
    part_.ungrouped.items.clear();
    for (const trend_record& r : part_.records) {
        if (std::find(grouped_.begin(), grouped_.end(), r.info.num) != grouped_.end()) continue;
        part_.ungrouped.items.emplace_back(r.info.num);
        part_.colors.set_color(-1, static_cast<std::uint32_t>(r.info.num), default_trend_color(static_cast<std::uint32_t>(r.info.num)), false);
    }
    // The lists have changed since the constructor linked them, so the children are linked again.
    part_.link_children();
}

}  // namespace models
