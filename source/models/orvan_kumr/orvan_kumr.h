#pragma once
// The orvan_kumr family ('v'): orvan18's channel records, event texts,
// statistics pages and trend layout over kumr's own memory map, which the
// variant and the firmware's minor letter choose, and its module kinds.

#include <cstdint>
#include <string>
#include <vector>

#include "models/orvan18/orvan18.h"

namespace orvan_kumr {

// Controller addresses of the device's variant and firmware letter; a
// variant or letter the map has no entry for is an invalid mod.
const orvan18::memory_map& map_of(const device& d);
const orvan18::variant_sizes& sizes_of(const device& d);
// Per-channel codes of block A's module kind (mod byte 5 without bit 7):
// 0 discrete input, 1 analog input, 2 no channel.
std::vector<std::uint8_t> module_codes(std::uint8_t kind);

extern const orvan18::family_tables tables;

// The configuration's command or cyclogram stage name; empty beyond the
// lists (200 commands, 20 stages) or without a configuration.
std::string command_name(const device& d, std::size_t index);
std::string stage_name(const device& d, std::size_t index);

// The statistics position of channel n (its pages are 48 + 2k and 49 + 2k):
// inputs 0-7, inputs 18-25, then the calculated channels; -1 for none.
std::int32_t stat_position(const device& d, std::int32_t n);
// The class of channel n in a validity event (category 8).
std::int32_t channel_class(const device& d, std::int32_t n);
using orvan18::link_partner_text;

class configuration : public orvan18::configuration {
public:
    explicit configuration(device* owner) : orvan18::configuration(owner, tables) {}
};

class event_log : public orvan18::event_log {
public:
    explicit event_log(device* owner) : orvan18::event_log(owner, tables) {}

    // A head index inside the ring or 0xFFFF (no head: the newest record is marked).
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;

    std::string channel_text(std::int32_t n) const { return channel_name(n); }
    std::string output_text(std::int32_t i) const { return output_name(i); }
    std::string first_cause_text(std::uint16_t object) const { return first_cause(object); }
    std::string system_event_text(std::uint16_t n, std::uint8_t s) const { return system_text(n, s); }

protected:
    std::string system_text(std::uint16_t c, std::uint8_t s) const override;
};

class statistics : public orvan18::statistics {
public:
    explicit statistics(device* owner) : orvan18::statistics(owner, tables) {}
};

class trend_groups : public orvan18::trend_groups {
public:
    explicit trend_groups(device* owner) : orvan18::trend_groups(owner, tables) {}
};

}  // namespace orvan_kumr
