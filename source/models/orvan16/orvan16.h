#pragma once
// The orvan16 family ('K', 'k'): nine sub-models, each a row of one memory
// map, with the configuration (inputs by module kind, outputs, calculated
// channels), the event log of 7-byte records and the trends. The system and
// module texts of its events serve orvan16p ('L', 'l') too.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/model.h"
#include "core/trend.h"
#include "models/framework.h"

namespace orvan16 {

// One sub-model's controller addresses and block sizes.
struct memory_map {
    std::uint32_t units;              // five 6-byte unit names
    std::uint32_t event_head;         // head index; the record count follows at + 2
    std::uint32_t trend_header;       // one byte
    std::uint32_t trend_descriptors;  // 27 bytes each
    std::uint32_t inputs, input_size;
    std::uint32_t outputs, output_size;
    std::uint32_t calculated, calculated_size, calculated_count;
    std::int32_t n_in, n_out;
};

// The map of the device's sub-model; device::invalid_mod for an index past
// the table (a 'K' minor letter that names no sub-model).
const memory_map& map_of(const device& d);

constexpr std::uint32_t event_archive = 4100, event_capacity = 1000, event_record_size = 7;
// Bytes of a channel record the readers take: an analog record ends with
// its six limits (bytes 12-35), a discrete one with its flag byte (17).
constexpr std::uint32_t analog_record = 36, discrete_record = 18, output_name = 9;
// Channel numbers: inputs 0..n_in-1, calculated n_in + i, outputs n_in + 6 + i.
constexpr std::int32_t calculated_span = 6;

// The module kind of input group g from the identification bytes (the
// refined kinds 49-59 included).
std::uint8_t module_kind(const device& d, unsigned group);
// Per-channel codes of a module kind: 0 discrete, 1 analog, 2 no channel.
std::span<const std::uint8_t> channel_codes(std::uint8_t kind);

// "Вход %02u" below n_in, else "Расчетный P%02u".
std::string channel_designation(const memory_map& m, std::int32_t num);
// The designation of output index i of a sub-model.
std::string output_designation(unsigned submodel, std::int32_t i);

// ---- Event texts shared with orvan16p

// Category 7 of orvan16, category 0 of orvan16p.
std::string system_text(std::uint16_t c, std::uint8_t s);
// The module a link event names.
std::string module_name(std::int32_t m);
// A control-loop event (category 13).
std::string loop_text(std::uint8_t c, std::uint8_t s);

class configuration : public ::configuration {
public:
    using ::configuration::configuration;
    void read_channels(protocol& p) override;
    std::int32_t units_address() const override;
};

class event_log : public models::mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    // The text of a record (UTF-8); empty drops it.
    std::string event_text(std::uint8_t category, std::uint8_t c, std::uint8_t s) const;

    // Names from the device configuration, or the default designations.
    std::string channel_name(std::int32_t n) const;
    std::string output_name(std::int32_t i) const;
    // Output o tripped (cause 255) or blocked by cause e.
    std::string output_trip_text(std::int32_t o, std::uint8_t e) const;

protected:
    models::ring_map map() const override;
};

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override;
    std::int32_t header_size() const override { return 1; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override { return 27; }
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
};

}  // namespace orvan16
