#pragma once
// The orvan45 ('J'), orvan45c ('R') and orvan45uk (0x86) families: an event
// ring each, walked from its head, and for orvan45c and orvan45uk a fixed
// configuration that names the inputs, lamps and valves the events refer to,
// so the user's names for them appear in the event texts.

#include <cstdint>
#include <string>

#include "models/framework.h"

namespace orvan45 {

// What a record gives, by family layout.
struct record_fields {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    std::size_t time_at;  // the packed time's offset in the record
};

// An event ring walked plainly from its head: record (head + i) mod count,
// with no newest-record mark and no sub-second part in the times.
class plain_ring_log : public models::mapped_event_log {
public:
    using mapped_event_log::mapped_event_log;

    event_list decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) override;
    // The text of one record (UTF-8); empty drops it.
    virtual std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const = 0;

protected:
    virtual record_fields fields(const models::byte_view& record) const = 0;
    // The user's name of the configured channel with that number; empty when
    // there is none.
    std::string user_name(std::int32_t num) const;
};

// 'J': 7-byte records (class, kind, value, packed time); the head address
// depends on the firmware's major number.
class event_log : public plain_ring_log {
public:
    using plain_ring_log::plain_ring_log;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
    orvan45::record_fields fields(const models::byte_view& record) const override;
};

// Lamp name of a kind: "Лампа А01".."Лампа В08", "Звук", "Выход %02u".
std::string lamp_name(std::uint16_t k);
// Module name of a kind: "W%d" from 16 on, else the kind less 8 (negative below 8).
std::string module_name(std::uint16_t k);

// A configuration the system builds itself: nothing is read from the
// controller, and the channel list (with the user's names) is kept.
class fixed_configuration : public ::configuration {
public:
    using ::configuration::configuration;
    void read_units(protocol&) override {}
    void read_channels(protocol&) override {}
    std::int32_t units_address() const override { return -1; }
};

}  // namespace orvan45

namespace orvan45c {

// 24 inputs "Вход 1".."Вход 24" (0-23), 24 lamps "Лампа01".."Лампа24" and
// "Звук" (outputs 24-48).
class configuration : public orvan45::fixed_configuration {
public:
    explicit configuration(device* owner);
};

// 8-byte records (code, category, sub-code, packed time).
class event_log : public orvan45::plain_ring_log {
public:
    using plain_ring_log::plain_ring_log;
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
    orvan45::record_fields fields(const models::byte_view& record) const override;

private:
    std::string input_name(std::uint16_t code) const;
    std::string output_name(std::uint16_t code) const;
    std::string system_text(std::uint16_t code, std::uint8_t sub) const;
};

}  // namespace orvan45c

namespace orvan45uk {

// Six valve outputs "Выход 1".."Выход 6".
class configuration : public orvan45::fixed_configuration {
public:
    explicit configuration(device* owner);
};

// 7-byte records as orvan45's; the log exists from the second firmware release.
class event_log : public orvan45::plain_ring_log {
public:
    using plain_ring_log::plain_ring_log;
    codes type_filter_codes() const override { return {0}; }
    std::string event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const override;

protected:
    models::ring_map map() const override;
    orvan45::record_fields fields(const models::byte_view& record) const override;

private:
    std::string valve_name(std::uint16_t k) const;
    std::string valve_text(std::uint16_t k, std::uint8_t v) const;
};

}  // namespace orvan45uk
