#pragma once
// The orvan_velt family ('T' mods other than the two sampler families): a
// single-loop regulator with a few inputs, three outputs, an optional trend
// and an event archive whose place depends on the firmware the controller
// reports. The archive reader and the texts the 'T' families share live here
// too.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model.h"
#include "core/trend.h"
#include "models/framework.h"

namespace orvan_velt {

// Firmware older than the major number that brought 12-byte events; it also
// numbers the channels differently (inputs 0-4 and outputs 5-7, later inputs
// 0-3 and outputs 4-6).
bool old_generation(const device& d);
// The number of output 0 of the device's generation.
std::int32_t first_output(const device& d);

// "Универсальный вход", "Токовый вход", "Потенциометрический вход",
// "Холодный спай" (3 and 4); empty for any other input.
std::string input_designation(std::int32_t n);
// "Выход W%u" of output index i.
std::string output_designation(std::int32_t i);

class configuration : public ::configuration {
public:
    // The generation's channel set with designations and no names.
    explicit configuration(device* owner);

    // The controller keeps no channel names: the names and designations
    // already held survive a read, matched by channel number and type.
    void read_channels(protocol& p) override;
    std::int32_t units_address() const override { return 0; }
};

class trend_groups : public ::trend_groups {
public:
    using ::trend_groups::trend_groups;

    std::int32_t header_address() const override { return 0; }
    std::int32_t header_size() const override { return 0; }
    void parse_header(const std::vector<std::uint8_t>&) override {}
    std::int32_t descriptors_address() const override { return 0; }
    std::int32_t descriptor_size() const override { return 1; }
    // The one trend is fixed; only its page-table position comes from memory.
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
    void before_read(protocol& p) override;

    // The position word of the last read: newest table row << 12 | entry.
    std::uint16_t position = 0xFFFF;
};

// ---- Event archives of the 'T' families

// Where an event ring lies: count word, head word and the first record.
struct ring_addresses {
    std::uint32_t count = 0, head = 0, archive = 0;
};

// A ring's records as read, with its head index and record count.
struct ring_bytes {
    byte_vector bytes;
    std::uint32_t head = 0, count = 0;
};

// Reads the head word, then the count word, then the records in pieces of
// 20, all without progress. A count above the capacity or a head outside it
// is a corrupt header, and no record is read then.
ring_bytes read_ring(protocol& p, const ring_addresses& at, std::uint32_t record_size, std::uint32_t capacity);

// The name the user gave channel n, or empty.
std::string configured_name(const device* d, std::int32_t n);

// The system event texts of codes 0-6, which the 'T' families share; code 2
// with a sub-code from 1 to `last_password` enters programming. None for the
// other codes.
std::optional<std::string> common_system_text(std::uint16_t code, std::uint8_t sub, std::uint8_t last_password);

// The controller's mod bytes, when they still name that family; another
// model answering is a different controller (device::different_mod).
byte_vector identify_as(protocol& p, model_family family);

// An event log whose reader asks the controller where its ring lies, so its
// memory map names no addresses.
class answer_placed_log : public ::event_log {
public:
    using ::event_log::event_log;

    std::int32_t head_address() const override { return address_elsewhere; }
    std::int32_t count_address() const override { return address_elsewhere; }
    std::int32_t archive_address() const override { return address_elsewhere; }

    // The text of one record (UTF-8); empty drops it.
    virtual std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const = 0;
};

// Where the archive of a controller that answers these mod bytes lies; none
// for a controller that no rule describes.
std::optional<ring_addresses> archive_of(const byte_vector& mod);

class event_log : public answer_placed_log {
public:
    using answer_placed_log::answer_placed_log;

    // Asks the controller for its mod bytes first: the archive's place and
    // record layout follow the firmware it runs now.
    event_list read(protocol& p) override;
    codes type_filter_codes() const override { return {7, 12, 10, 11}; }
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::int32_t max_records() const override;
    std::int32_t record_size() const override;

    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

private:
    bool twelve_byte_records() const;
    event_list decode_ring(const byte_vector& bytes, std::uint32_t head, std::uint32_t count, bool twelve_byte) const;
    std::string input_name(std::int32_t n) const;
    std::string output_name(std::int32_t i) const;
};

}  // namespace orvan_velt
