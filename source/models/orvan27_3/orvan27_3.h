#pragma once
// The orvan27_3 family ('Q'): one fixed memory map, 728 channels with ANSI
// texts, command, cyclogram stage and user names, two event rings, statistics
// blocks laid out as on the large orvan300 panel, and ring trends.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/trend.h"
#include "models/framework.h"
#include "models/stat_pages.h"

namespace orvan27_3 {

// The memory map; every address is the device's only after the check that it
// is a 'Q' device (device::invalid_mod otherwise).
struct memory_map {
    std::uint32_t discrete_inputs, analog_inputs, discrete_outputs, analog_outputs, external;
    std::uint32_t trend_descriptors, stages, commands, trend_groups, stat_setup, users, trend_positions;
    std::uint32_t stat_position, event_count, system_count;  // rings: head at + 2, records at + 4
    std::uint32_t group_count, shift_offset, trend_header;
};
const memory_map& map_of(const device& d);

// Trends the map has room for: descriptor 72 would be the first cyclogram
// header, position 72 the statistics position block.
inline constexpr std::uint32_t trend_slots = 72;

class configuration : public models::named_configuration {
public:
    using named_configuration::named_configuration;

    // Channels and statistics setup, command names, stage names, user names.
    void read(protocol& p) override;
    void read_channels(protocol& p) override;
    void read_stage_names(protocol& p) override;
    void read_user_names(protocol& p);

    // The user's name, "Неизвестный" beyond the six.
    std::string user_name(std::size_t i) const;

    std::deque<std::string> user_names;

protected:
    models::name_list_layout command_layout() const override;
    models::name_list_layout stage_layout() const override;
};

class event_log : public models::ring_event_log {
public:
    using ring_event_log::ring_event_log;

    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
    virtual bool system_ring() const { return false; }
};

class system_event_log : public event_log {
public:
    using event_log::event_log;

protected:
    bool system_ring() const override { return true; }
};

// The texts both logs share.
std::string channel_text(const device* d, std::int32_t n);
std::string output_text(const device& d, std::int32_t i);
std::string object_text(const device& d, std::uint16_t v);
std::string link_text(std::uint16_t d);
std::string setpoint_text(const device* d, std::uint16_t c, std::uint8_t s, bool tripped);
std::string state_text(std::uint8_t s);
std::string system_text(const device* d, std::uint16_t c, std::uint8_t s);
std::string event_text(const device* d, std::uint8_t category, std::uint16_t c, std::uint8_t s);

class statistics : public models::paged_statistics {
public:
    using paged_statistics::paged_statistics;
    const code_table& name_codes() const override;
    std::optional<source> channel_source(const ::configuration::channel& c, std::size_t position) const override;

protected:
    stat_calendar read_calendar(protocol& p) override;
    const models::stat_page_layout& page_layout() const override;
    std::string channel_status(const ::configuration::channel& c) const override;
};

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override;
    std::int32_t header_size() const override { return 1; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override { return 32; }
    // Descriptors past the map's 72 (by the trend number in info) give
    // inactive trends.
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
    void read_table_position(protocol& p, trend::information& info) override;
    void read_groups(protocol& p) override;
};

}  // namespace orvan27_3
