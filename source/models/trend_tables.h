#pragma once
// What the families' trend readers share: the code tables of a descriptor's
// sample interval and recording length, and the building of the trend groups
// and their default colours from the member slots a controller keeps.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "core/trend.h"
#include "models/framework.h"

namespace models {

// The entry of a code in a table of milliseconds or days; a code past the
// table gives no time.
duration interval_of(std::span<const std::int32_t> milliseconds, unsigned code);
duration length_of(std::span<const std::int32_t> days, unsigned code);

// The code tables of the families whose descriptors keep short recordings
// (orvan16, orvan27): 500 ms to one minute, one to 180 days.
inline constexpr std::int32_t short_intervals_ms[] = {500, 1000, 2000, 5000, 10000, 30000, 60000};
inline constexpr std::int32_t short_lengths_days[] = {1, 2, 3, 4, 5, 10, 30, 60, 90, 180};

// A page-table position packed in 16 bits: the last row in the top four
// bits, the last entry in the low twelve; FFFF = no position (both FFFF).
void set_table_position(trend::information& info, std::uint16_t packed);

// The descriptor fields most families share: byte 0 bit 0 active, bits 3-5
// sample type, bit 6 discrete; byte 1 the interval code (low half) and the
// length code (high half); bytes 2-3 the source channel; 4-11 the scale.
void decode_descriptor_head(const byte_view& d, trend::information& info, std::span<const std::int32_t> intervals_ms,
                            std::span<const std::int32_t> lengths_days);

// Takes the discrete flag and the unit of the trend's source channel from
// the device configuration, when it holds that channel.
void apply_source_channel(const device* owner, trend::information& info, bool with_unit);

// Rebuilds a part's groups from the controller's group records. The groups
// are cleared at construction; finish() makes every trend that no group named
// an ungrouped one.
class trend_group_builder {
public:
    explicit trend_group_builder(trend_groups& part);

    // Starts the next group (numbered from 0 in reading order). An empty
    // name becomes the default group name unless `keep_empty` is set.
    void add_group(const std::wstring& name, bool keep_empty = false);
    // A member slot of the current group naming trend `trend` (0-based): a
    // trend the records do not hold is skipped; else it joins the group with
    // the palette colour of color_index, which is also its own colour when no
    // earlier slot named it. Colours already stored are kept.
    void add_member(std::int32_t trend, std::uint32_t color_index);
    // The same with the controller's own colour for the slot, or none when
    // the controller keeps no colours (then no colour is stored).
    void add_member(std::int32_t trend, const std::optional<QColor>& color);
    // The ungrouped trends, each with the palette colour of its number.
    void finish();

private:
    trend_groups& part_;
    std::int32_t next_ = 0;
    std::size_t current_ = 0;
    std::vector<std::int32_t> grouped_;
};

}  // namespace models
