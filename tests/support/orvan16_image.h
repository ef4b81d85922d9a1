#pragma once
// Memory images of orvan16 ('K', 'k') and orvan16p ('L', 'l') controllers,
// laid out from the controllers' memory maps. Addresses, record layouts and
// the text encoding are written out here on their own, apart from the
// readers' tables.
//
// orvan16 record fields:
//   input / calculated channel: 0-8 name (controller text), 9 unit code,
//   10 bit 5 active, 12-35 low, high, ll, l, h, hh (analog), 17 flags
//   (discrete); inputs of group g slot k (0..7) at 1 + 320 g + 40 k, the
//   channels 8-11 of a group 18 bytes after the slot of j mod 8;
//   output: 9-byte name; event: category | 0x80 newest mark, code,
//   sub-code, packed time; trend descriptor (27 bytes): 0 active, 1 interval
//   code | length code << 4, 2 source, 3-6 low, 7-10 high, 11-19 name,
//   20 unit, 23-24 last row << 12 | last entry, 25 sect_cnt, 26 sect_len.
// orvan16p event (9 bytes): category, code (LE), sub-code, unused, packed time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_bytes.h"

class orvan16_image : public support::controller_image {
public:
    struct map {
        std::uint32_t units, event_head, trend_header, trend_descriptors, input_size, outputs, output_size,
            calculated, calculated_size, calculated_count;
        int n_in, n_out;
    };

    // The mod of sub-model 0..8: 'K' with the version letters that name it,
    // 'k' for 3 and 8 (6 trends of 16 table pages). Module kinds all 0.
    explicit orvan16_image(int submodel);

    int submodel() const { return submodel_; }
    const map& layout() const { return map_; }

    // mod byte 4 + g
    void set_module(int group, std::uint8_t kind) { mod.at(4 + group) = kind; }
    // any mod byte (the refinement bytes from 7 on)
    void set_mod_byte(int index, std::uint8_t value) { mod.at(index) = value; }

    struct channel {
        std::string name;  // UTF-8: ASCII and the Cyrillic letters the controller text has
        std::uint8_t unit = 0;
        bool active = true;
        bool analog = true;
        float low = 0, high = 100, ll = 5, l = 10, h = 90, hh = 95;
        std::uint8_t flags = 0;  // discrete only
    };
    // Input channel j of group g (j < 12).
    void put_input(int group, int j, const channel& c);
    void put_output(int i, const std::string& name);
    void put_calculated(int i, const channel& c);
    void put_units(const std::array<std::string, 5>& names);

    struct event {
        std::uint8_t category = 0;
        std::uint8_t code = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};
        bool newest = false;
    };
    void set_ring(std::uint16_t head, std::uint16_t count);
    void put_event(int index, const event& e);

    struct trend {
        std::uint8_t active = 1;
        std::uint8_t interval_code = 1, length_code = 0;
        std::uint8_t source = 0;
        float low = 0, high = 100;
        std::string name;
        std::uint8_t unit = 0;
        std::uint16_t position = 0xFFFF;  // last_row << 12 | last_entry
        std::uint8_t sect_cnt = 0, sect_len = 0;
    };
    void set_trend_header(std::uint8_t b);
    void put_trend(int i, const trend& t);
    // Row `row` of table page r of trend n, with `table_pages` pages a trend:
    // packed time and the data page counted from the first data page (96).
    void put_table_row(int trend, std::uint32_t table_pages, std::uint32_t r, std::uint32_t row,
                       const std::array<std::uint8_t, 4>& time, std::uint16_t data_page);
    // Data page 96 + data_page with 12-bit samples (0xFFF = none), two per
    // three bytes, the rest of the page empty.
    void put_data_page(std::uint16_t data_page, const std::vector<std::uint16_t>& samples);

private:
    void put_text(std::uint32_t address, const std::string& utf8, std::size_t width);
    void put_channel(std::uint32_t address, const channel& c);

    int submodel_;
    map map_;
};

class orvan16p_image : public support::controller_image {
public:
    orvan16p_image();

    struct event {
        std::uint8_t category = 0;
        std::uint16_t code = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};
    };
    void set_ring(std::uint16_t head, std::uint16_t count);
    void put_event(int index, const event& e);
};

// Whole controllers for end-to-end reads, as the tests expect them back:
// sub-model 0 or 2 ('K', trends of 24 table pages) or 8 ('k', 16 table pages
// and the 702-byte output block).
//   inputs: group 0 of eight analog inputs, input 0 "Цикл" in °С (-5..250);
//     group 1 of kind 16 (input 12 left out, 13-15 analog, 16-19 discrete);
//     sub-model 2: group 2 of kind 17 refined to 56 (24 left out, 25-31 analog);
//   output 0 "ДЛЯ", the last output "Щит", calculated channel 0 "ЗУБ";
//   events, oldest first (no stored head, the last record marked newest):
//     "Включение контроллера" 2024-05-06 07:08:09,
//     "Вход 01 - Цикл: выход за границы верхней предупредительной уставки" 07:08:10,
//     "Собственный выход 01 - ДЛЯ: срабатывание" 07:08:11;
//   trend 0 (sub-model 8: trend 1) "Ж1" on input 0, one sample a second,
//     scale 0..4094.5, two data pages: samples 1, 2, 3 from 2024-03-01 12:00:00
//     and 4, 5 from 12:30:00.
orvan16_image orvan16_sample(int submodel);
// An 'L' controller: head 1 of 3 events, "Включение контроллера",
// "Переполнение" and "СТАРТ цикла" from 2024-05-06 07:08:09, a second apart.
orvan16p_image orvan16p_sample();
