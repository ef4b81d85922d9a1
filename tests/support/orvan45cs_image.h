#pragma once
// Memory images of orvan45cs ('W') controllers, laid out byte by byte from
// the controller's memory map (the same for every firmware version), written
// out here on their own so that a mistake in the reader's tables cannot hide
// in the fixture.

#include <array>
#include <cstdint>
#include <string>

#include "support/image_bytes.h"

class orvan45cs_image : public support::controller_image {
public:
    // Block addresses.
    static constexpr std::uint32_t block_a = 116;         // 48 records of 48 bytes, 12 per module
    static constexpr std::uint32_t block_b = 2420;        // 2 records of 48 bytes
    static constexpr std::uint32_t bus_block = 2516;      // 3 groups of 16 records of 88 bytes
    static constexpr std::uint32_t outputs = 18892;       // 48 records 348 bytes apart, name first
    static constexpr std::uint32_t externals = 35596;     // 24 records of 96 bytes
    static constexpr std::uint32_t commands = 37900;      // 200 records of 44 bytes
    static constexpr std::uint32_t stages = 125244;       // 20 records of 224 bytes
    static constexpr std::uint32_t event_count = 129732;  // then the head word, then the records
    static constexpr std::uint32_t event_head = 129734;
    static constexpr std::uint32_t event_archive = 129736;

    // An input record: name 0-15, unit 16-21, bit 5 of byte 22 active, then
    // either the flag byte at 34 (subtype 0) or floats low 28, high 32, ll 36,
    // l 40, hh 52, h 56 (subtype 1, 88-byte bus records only).
    struct input {
        std::string name;  // UTF-8, stored in Windows-1251, NUL padded
        std::string unit;
        bool active = true;
        std::uint8_t flags = 0;
        float low = 0, high = 100, ll = 5, l = 10, h = 90, hh = 95;
    };

    // Firmware 1<minor> ('B': 8-byte events; 'C', 'D': 12-byte); mod bytes 5-8
    // are the input modules, 9-11 the bus module kinds.
    orvan45cs_image(std::uint8_t minor, std::array<std::uint8_t, 4> modules, std::array<std::uint8_t, 3> bus);

    std::uint32_t event_record_size() const { return mod[3] > 'B' ? 12u : 8u; }

    void put_input_a(int record, const input& c);
    void put_input_b(int record, const input& c);
    // A bus record of subtype 0 (flag byte) or of subtype 1 (the limits).
    void put_bus(int group, int record, const input& c);
    void put_bus_analog(int group, int record, const input& c);
    void put_external(int k, const std::string& name, std::uint8_t byte17, bool active);
    // Name bytes as given (already Windows-1251), padded with `pad` to 16.
    void put_output_bytes(int i, const std::string& bytes, char pad = '\0');
    void put_output(int i, const std::string& utf8_name);
    void put_command_bytes(int i, const std::string& bytes, char pad = '\0');
    void put_command(int i, const std::string& utf8_name);
    void put_stage(int i, const std::string& utf8_name);

    // Count and head words; room for `count` records.
    void set_ring(std::uint16_t head, std::uint16_t count);
    struct event {
        std::uint16_t code = 0;
        std::uint8_t category = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};
        std::uint8_t hundredths = 0;  // 12-byte records only
        bool newest = false;          // bit 7 of byte 2
    };
    void put_event(int index, const event& e);

private:
    void put_name(std::uint32_t address, const std::string& bytes, char pad);
    void put_input(std::uint32_t address, std::size_t size, const input& c, bool analog);
};
