#pragma once
// The orvan27 family ('I'): an event log of 250 slots (kind bytes, then
// five-byte dates and values) and trends with 33-byte descriptors; both
// blocks moved with the 2B, 2C and 2D firmware.

#include <cstdint>
#include <string>
#include <vector>

#include "core/trend.h"
#include "models/framework.h"

namespace orvan27 {

// Where a firmware version keeps its event archive and trend descriptors.
struct memory_map {
    std::uint32_t event_archive;
    std::uint32_t trend_descriptors;
};
const memory_map& map_of(const device& d);

constexpr std::int32_t event_head = 1, event_capacity = 300, event_record_size = 5;
// Slots of the archive: a kind byte each, then a packed date and a value
// byte each.
constexpr std::uint32_t event_slots = 250;

class event_log : public models::mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    codes type_filter_codes() const override { return {25, 26, 27, 28, 29, 30}; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;

protected:
    models::ring_map map() const override;
};

// The text of a slot: index (kind − 1, 0-30), class 0-7, value byte (UTF-8);
// empty drops it.
std::string event_text(unsigned index, unsigned event_class, std::uint8_t value);

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override { return 50; }
    std::int32_t header_size() const override { return 2; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override { return 33; }
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace orvan27
