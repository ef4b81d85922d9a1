#pragma once
// The orvan27c family ('M', 'N', 'O', 'P' and their lower-case letters):
// 32 variants, each a row of one table of block addresses and sizes, with
// the configuration, the event log, the statistics and the trends read
// through it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/trend.h"
#include "models/framework.h"
#include "models/stat_pages.h"

namespace orvan27c {

// One variant's memory map. Whole blocks are given by their sizes; the
// record sizes follow from them (see the functions of `layout`).
struct variant {
    // configuration side
    std::uint32_t base;           // reference address of the single bytes below
    std::uint32_t a_size;         // input block A, at address 0
    std::uint32_t b_size;         // input block B, right after A
    std::uint32_t ext_inputs;     // X: extension inputs
    std::uint32_t outputs;        // outputs of the base unit and modules
    std::uint32_t extra_outputs;  // outputs of the extra modules
    std::uint32_t output_names;   // address of the first output name
    std::uint32_t output_block;   // bytes the output records span
    std::uint32_t calculated;     // address of the 24 calculated channels
    std::uint32_t calc_size;
    std::uint32_t external;       // address of the external channels
    std::uint32_t ext_size;
    std::uint32_t ext_count;      // C
    bool uniform_flag;            // keeps the uniform-module flag byte
    // archive side
    std::uint32_t event_count;    // head index at + 2
    std::uint32_t event_records;
    std::uint32_t trend_descriptors;
    std::uint32_t trend_groups;
    std::uint32_t stat_position;
    std::uint32_t analog_positions;  // P: input records of block A
    std::uint32_t stages;            // stage headers; 0 = none
    std::uint32_t stage_size;
};

constexpr std::size_t variant_count = 32;

// A trend descriptor's sample interval and recording length codes (orvan27_3
// uses the same tables).
inline constexpr std::int32_t interval_ms[] = {500, 1000, 2000, 5000, 10000, 30000, 60000, 300000};
inline constexpr std::int32_t length_days[] = {1, 2, 3, 4, 5, 10, 30, 60, 90, 180, 365};
constexpr std::uint32_t calculated_channels = 24, stage_records = 13, output_name_size = 9;

// The variant index of the device's letter, major number and minor letter;
// device::invalid_mod for a combination no variant has.
unsigned submodel(const device& d);
const variant& variant_of(const device& d);
const variant& variant_at(unsigned index);

// 'N' with major 1 and every 'O': records shifted by one or three bytes.
bool extended_layout(const device& d);
// 'M', 'N', 'O', 'P' with major 3 and every lower-case letter.
bool third_series(const device& d);

// Record sizes derived from a variant's blocks.
struct layout {
    explicit layout(const variant& v) : v(v) {}
    std::uint32_t a_record() const { return v.a_size / v.analog_positions; }
    std::uint32_t b_record() const { return v.b_size / (8 + (v.ext_inputs > 60 ? v.ext_inputs - 60 : 0)); }
    std::uint32_t output_stride() const { return v.output_block / (v.outputs + v.extra_outputs); }
    std::uint32_t calc_record() const { return v.calc_size / calculated_channels; }
    std::uint32_t ext_record() const { return v.ext_count ? v.ext_size / v.ext_count : 0; }
    std::uint32_t stage_record() const { return v.stage_size / stage_records; }
    const variant& v;
};

// Channel numbers.
constexpr std::int32_t fixed_b_first = 48;
std::int32_t calculated_number(const variant& v, std::int32_t i);
std::int32_t external_number(const variant& v, std::int32_t j);
std::int32_t output_number(const variant& v, std::int32_t i);
// The first channel number past the inputs, calculated and external channels (g).
std::int32_t objects_before_outputs(const variant& v);

// "%02u.%02u": module and channel of an input channel number.
std::string input_caption(std::int32_t n);
// "W%u.%02u": module and channel of output index i.
std::string output_caption(const device& d, std::int32_t i);

// Single addresses derived from the base address.
std::uint32_t units_address(const device& d);
std::uint32_t shift_offset_address(const device& d);

class configuration : public models::named_configuration {
public:
    using named_configuration::named_configuration;
    void read_channels(protocol& p) override;
    std::int32_t units_address() const override;

protected:
    models::name_list_layout command_layout() const override { return {}; }
    models::name_list_layout stage_layout() const override;
};

// A control-loop mode change (category 13).
std::string loop_text(const device& d, std::uint16_t code, std::uint8_t sub);

class event_log : public models::ring_event_log {
public:
    using ring_event_log::ring_event_log;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

    std::string channel_text(std::int32_t n) const;
    std::string output_text(std::int32_t i) const;
    std::string object_text(std::uint16_t v) const;
    std::string link_text(std::int32_t d) const;
    std::string setpoint_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const;
    std::string system_text(std::uint16_t code, std::uint8_t sub) const;

protected:
    models::ring_map map() const override;
    bool subsecond() const override { return false; }

private:
    std::string stage_name(std::size_t k) const;
};

class statistics : public models::paged_statistics {
public:
    using paged_statistics::paged_statistics;
    const code_table& name_codes() const override;
    std::optional<std::uint32_t> first_page(const ::configuration::channel& c) const override;

    // The statistics position of a channel number, -1 when it has none.
    std::int32_t position_of(std::int32_t num) const;

protected:
    stat_calendar read_calendar(protocol& p) override;
    std::string channel_status(const ::configuration::channel& c) const override;
};

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override;
    std::int32_t header_size() const override { return 1; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override;
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
    void read_groups(protocol& p) override;
};

}  // namespace orvan27c
