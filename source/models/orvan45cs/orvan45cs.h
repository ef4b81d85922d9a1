#pragma once
// The orvan45cs family ('W'): memory map, configuration (inputs of the
// discrete modules, the two front inputs, three bus groups, external channels
// and outputs) with command and cyclogram stage names, and the event log.

#include <cstdint>
#include <string>
#include <utility>

#include "models/framework.h"
#include "models/orvan18/orvan18.h"

namespace orvan45cs {

// Controller byte addresses and sizes, the same for every firmware version.
struct memory_map {
    std::uint32_t address, records, record_size;
};
constexpr memory_map input_block_a{.address = 116, .records = 48, .record_size = 48};
constexpr memory_map input_block_b{.address = 2420, .records = 2, .record_size = 48};
constexpr memory_map bus_block{.address = 2516, .records = 48, .record_size = 88};
constexpr memory_map outputs{.address = 18892, .records = 48, .record_size = 348};
constexpr memory_map external_block{.address = 35596, .records = 24, .record_size = 96};
constexpr memory_map command_headers{.address = 37900, .records = 200, .record_size = 44};
constexpr memory_map stage_headers{.address = 125244, .records = 20, .record_size = 224};
constexpr std::uint32_t event_count_at = 129732, event_head_at = 129734, event_archive_at = 129736;

// Channel numbers.
constexpr std::int32_t module_inputs = 12;        // per discrete input module of block A
constexpr std::int32_t front_inputs_from = 48;    // block B
constexpr std::int32_t bus_inputs_from = 50;      // 16 numbers a bus group
constexpr std::int32_t bus_group_numbers = 16;
constexpr std::int32_t external_from = 98;
constexpr std::int32_t outputs_from = 122;
constexpr std::uint32_t name_size = 16;

// "Вход д1.01".."Вход д4.12", "Вход ф01", "Вход ф02", "Вход ш1.01".."Вход ш3.16";
// empty for any other number.
std::string input_name(std::int32_t n);
// "Выход W1.01".."Выход W6.08" of output index i.
std::string output_name(std::int32_t i);
// Channels and subtype of bus group g (0-2) by its module kind in mod byte 9 + g.
std::pair<std::int32_t, std::int32_t> module_channels(const device& d, std::size_t g);
// Designation, name and what the record holds of an input (type 0) or
// external (type 3, its index in num) channel; the caller sets the type and an
// input's subtype.
void decode_channel(const models::byte_view& record, ::configuration::channel& ch, std::int32_t number);

// The device's command and stage names; empty beyond the lists.
std::string command_name(const device& d, std::size_t index);
std::string stage_name(const device& d, std::size_t index);

class configuration : public models::named_configuration {
public:
    using named_configuration::named_configuration;
    void read_channels(protocol& p) override;

protected:
    models::name_list_layout command_layout() const override;
    models::name_list_layout stage_layout() const override;
};

// ---- Event texts

std::string channel_text(const device* d, std::int32_t n);
std::string output_text(const device* d, std::int32_t i);
std::string first_cause_text(const device* d, std::uint16_t o);
std::string setpoint_text(const device* d, std::int32_t n, std::uint8_t s, bool triggered);
std::string link_partner_text(std::int32_t n);
std::string lamp_name(std::int32_t n);
std::string priority_text(unsigned v);

// The system texts (category 7), the loop texts, the command texts and the
// fall-backs are orvan18's; the channel numbering is this family's.
class event_log : public orvan18::event_log {
public:
    using orvan18::event_log::event_log;
    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
};

}  // namespace orvan45cs
