#pragma once
// The orvan18 family ('V'): memory map of both firmware generations,
// configuration with command and cyclogram stage names, and the event log.
// The channel record decoding and several event texts serve orvan_kumr too.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/trend.h"
#include "models/framework.h"
#include "models/stat_pages.h"

// Designation of an input of the orvan18 and orvan_kumr families:
// "Вход i01".."Вход i08", "Вход ф01", "Вход ф02", "Вход д01".."Вход д08",
// "Вход ш01"; no designation above input 18.
std::string input_channel_name(const device& d, std::int32_t n);

namespace orvan18 {

// Controller byte addresses of one variant and generation; 0 = none.
struct memory_map {
    std::uint32_t base, block_a, block_b, block_c, outputs, trend_descriptors, calculated, trend_groups,
        external, commands, stages, trend_positions, stat_position, event_count, event_head, event_archive;
};

struct variant_sizes {
    std::int32_t calculated;  // records of 576 bytes
    std::int32_t external;    // records of 96 bytes
    std::int32_t outputs;     // records 316 bytes apart
    bool second_group;        // inputs 18-25 in the second half of block A
    std::int32_t cause_inputs;  // input numbers a blocking's first cause counts before the others
};

// Record sizes and strides shared by the family and orvan_kumr.
constexpr std::uint32_t a_record = 88, bc_record = 46, calculated_record = 576, external_record = 96,
                        output_stride = 316, output_name_size = 16, command_records = 200,
                        command_stride = 44, stage_records = 20, stage_stride = 224;

// Firmware newer than the variant's last version without sub-second events.
bool newer_generation(const device& d);
const memory_map& map_of(const device& d);
const variant_sizes& sizes_of(const device& d);

// What a family built on these readers supplies for a device: its memory map,
// its sizes, and the channel codes (0 discrete, 1 analog, 2 none) of an input
// group's module kind. orvan_kumr is these readers over its own tables.
struct family_tables {
    const memory_map& (*map)(const device&);
    const variant_sizes& (*sizes)(const device&);
    std::vector<std::uint8_t> (*module_codes)(std::uint8_t kind);
};
// orvan18's own.
extern const family_tables tables;

// "Выход W%02u" of output index i.
std::string output_designation(std::int32_t i);

// Name, unit, active bit, limits, flag byte of an input or calculated channel
// record; registers its statistics when the device keeps statistics.
void decode_channel(const models::byte_view& record, ::configuration::channel& ch, device* owner);
// Name, active byte and subtype of an external channel record.
void decode_external(const models::byte_view& record, ::configuration::channel& ch);
// The output channel of index i with its 16-character name.
::configuration::channel output_channel(const models::byte_view& name, std::int32_t num, std::int32_t i);

class configuration : public models::named_configuration {
public:
    explicit configuration(device* owner, const family_tables& family = tables)
        : named_configuration(owner), family_(&family) {}
    void read_channels(protocol& p) override;

protected:
    models::name_list_layout command_layout() const override;
    models::name_list_layout stage_layout() const override;

private:
    const family_tables* family_;
};

// ---- Event texts shared with orvan_kumr ----

// The setpoint part of a category 0/2 event for channel c.
std::string setpoint_text(const device* d, std::uint16_t c, std::uint8_t s, bool tripped);
// A control-loop mode change (category 13).
std::string loop_text(std::uint16_t c, std::uint8_t s);
// The partner of a link event (categories 10, 11).
std::string link_partner_text(std::int32_t m);
// The class of channel n in a validity event (category 8): 0 analog inputs,
// 1 inputs 22-29, 2 inputs 8 and 9, 3 calculated channels, 4 the others.
std::int32_t channel_class(std::int32_t n, std::int32_t calculated);

class event_log : public models::ring_event_log {
public:
    explicit event_log(device* owner, const family_tables& family = tables)
        : ring_event_log(owner), family_(&family) {}
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
    // Category 7.
    virtual std::string system_text(std::uint16_t c, std::uint8_t s) const;
    // Objects below this number are channels in a blocking's first cause.
    std::int32_t first_cause_channels() const;
    const variant_sizes& sizes() const;

    std::string channel_name(std::int32_t n) const;
    std::string output_name(std::int32_t i) const;
    std::string first_cause(std::uint16_t v) const;
    std::string command_name(std::size_t s) const;
    std::string stage_name(std::size_t s) const;

private:
    const family_tables* family_;
};

// ---- Statistics and trends

// The statistics index of a channel number (its pages are 2k + 48 and
// 2k + 49): inputs 0-7, inputs 18-25, then the calculated channels; none for
// any other channel.
std::optional<std::int32_t> stat_index(const variant_sizes& s, std::int32_t num);

class statistics : public models::paged_statistics {
public:
    explicit statistics(device* owner, const family_tables& family = tables)
        : paged_statistics(owner), family_(&family) {}
    const code_table& name_codes() const override;
    std::optional<std::uint32_t> first_page(const ::configuration::channel& c) const override;

protected:
    stat_calendar read_calendar(protocol& p) override;

private:
    const family_tables* family_;
};

class trend_groups : public ::trend_groups {
public:
    explicit trend_groups(device* owner, const family_tables& family = tables)
        : ::trend_groups(owner), family_(&family) {}

    std::int32_t header_address() const override;
    std::int32_t header_size() const override { return 1; }
    void parse_header(const std::vector<std::uint8_t>& bytes) override;
    std::int32_t descriptors_address() const override;
    std::int32_t descriptor_size() const override { return 40; }
    void decode_descriptor(trend::information& info, const std::vector<std::uint8_t>& bytes) override;
    void read_table_position(protocol& p, trend::information& info) override;
    void read_groups(protocol& p) override;

private:
    const family_tables* family_;
};

}  // namespace orvan18
