#pragma once
// Memory images of orvan27_3 ('Q') controllers, laid out byte by byte from
// the controller's fixed memory map (addresses written out below), with their
// flash data area: statistics blocks and trend ring pages.

#include <array>
#include <cstdint>
#include <string>

#include "support/image_bytes.h"
#include "support/orvan300_image.h"

class orvan27_3_image : public support::controller_image {
public:
    // discrete inputs 896 (60-byte records), analog inputs 12896 (96),
    // discrete outputs 20576 (1760), analog outputs 302176 (596), external
    // channels 397536 (104), trend descriptors 410848 (32), cyclogram headers
    // 413152 (227), command headers 422232 (116), trend groups 445432 (70),
    // statistics setup 784248, user names 815648 (4, then 6 x 128), trend
    // positions 817224 (12), statistics position 818088, event ring 819260,
    // system event ring 879264; group count 32, shift offset 36, trend header
    // 38; flash data area from 0x180000: statistics blocks at 1720320 + 2686 k,
    // the page each trend is filling at 0x180000 + trend x page size.
    orvan27_3_image();

    struct channel {
        std::string name;  // UTF-8, stored in Windows-1251, 20 bytes
        std::string unit;  // 7 bytes
        bool active = true;
    };
    void put_analog_input(int i, const channel& c);
    // board: bits 0-3 of byte 43
    void put_discrete_input(int i, const channel& c, std::uint8_t board = 0);
    void put_analog_output(int i, const channel& c);
    // active: bit 5 of byte 21; no unit
    void put_discrete_output(int i, const channel& c);
    // discrete: bit 1 of byte 91
    void put_external(int i, const channel& c, bool discrete);
    void put_stat_setup(int record, std::uint16_t number_plus_1, std::uint8_t kind);
    // Raw name bytes (Windows-1251 or as given when `raw`), NUL padded.
    void put_command(int i, const std::string& name, bool raw = false);
    void put_stage(int i, const std::string& name);
    void put_user(int u, const std::string& name);

    // Event rings of 12-byte records.
    void set_ring(std::uint16_t count, std::uint16_t head, bool system = false);
    void put_event(int index, const orvan300_image::event& e, bool system = false);

    void set_stat_position(const bytes& block, std::uint8_t offset_steps);
    // Channel k's block: the first part at 0, the second at 1760.
    void put_stat_values(int k, const orvan300_image::stat_values& v);

    struct trend {
        bool active = true;
        std::uint8_t s_type = 0, codes = 0x01;
        std::uint16_t channel = 0;  // 0xFFFF reads as -1
        float low = 0, high = 100;
        std::string name;
    };
    void set_trend_header(std::uint8_t b);
    void put_trend(int i, const trend& t);
    void put_ring_position(int i, std::uint32_t head, std::uint32_t first, std::uint32_t size);
    void set_group_count(std::uint8_t n);
    void put_group(int i, const std::string& name, const std::array<std::uint8_t, 12>& slots);
    // A ring data page: packed time, then 16-bit samples (0xFFFF none).
    bytes ring_page(const std::array<std::uint8_t, 4>& time, const std::vector<std::uint16_t>& samples) const;
    // The page trend `num` is filling, in memory.
    void put_current_page(int num, const bytes& page);

private:
    void put_text(std::uint32_t at, const std::string& utf8, std::size_t width);
    void put_channel(std::uint32_t at, std::uint32_t size, const channel& c, bool unit);
};
