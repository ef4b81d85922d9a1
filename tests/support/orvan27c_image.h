#pragma once
// Memory images of orvan27c controllers ('M', 'N', 'O', 'P', 'm', 'n', 'o',
// 'p') for a choice of variants, one or more of each table shape. The block
// addresses, record sizes and field offsets are written out here from the
// controllers' memory map, apart from the readers' tables.
//
// Record fields (n = normal layout, x = extended layout of 'N' major 1 and 'O'):
//   inputs and calculated channels: 0-8 name (ASCII here), 9 unit code,
//   10 bit 5 active, 13/16 six floats (low, high, ll, l, h, hh),
//   18/21 flag byte of a discrete channel (18 where the B-rec-long discrete
//   record has no byte 21), 37/40 bits 0-2 statistic kind;
//   external: 0-8 name, 10 bits 1-2 kind code, 12 active;
//   output name: 9 bytes; stage header: 19-byte name at 9;
//   event: code (LE), category | 0x80 newest mark, sub-code, packed time.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/stat_page_image.h"

class orvan27c_image : public support::controller_image {
public:

    struct map {
        int variant;
        char letter;
        std::uint8_t major;
        char minor;
        std::uint32_t base, a_size, a_rec, b_size, b_rec, ext_inputs, outputs, extra_outputs, output_names,
            output_stride, calculated, calc_rec, external, ext_rec, ext_count;
        bool flag;
        std::uint32_t event_count, event_records, trend_descriptors, trend_groups, stat_position, positions, stages,
            stage_rec;
    };

    // The variants with a map here: 0, 2, 4, 9, 19, 20, 28, 29.
    explicit orvan27c_image(int variant);

    const map& layout() const { return map_; }
    bool extended() const;     // 'N' major 1, 'O'
    bool third_series() const; // major 3 or a lower-case letter

    struct channel {
        std::string name;  // ASCII, up to 9
        std::uint8_t unit = 0;
        bool active = true;
        bool analog = true;
        float low = 0, high = 100, ll = 5, l = 10, h = 90, hh = 95;
        std::uint8_t flags = 0;      // discrete only
        std::uint8_t stat_kind = 0;  // analog only
    };

    // mod byte 4 + slot
    void set_base_module(int slot, std::uint8_t kind) { mod.at(4 + slot) = kind; }
    // mod byte 11 + slot
    void set_extension_module(int slot, std::uint8_t kind) { mod.at(11 + slot) = kind; }

    // Address of the record of an input channel number, by the slot rules:
    // base slot s, channel j at 8 s A + (j mod 8) A + (j div 8) B; block B's
    // channels 48-55; extension slot k < 5 in block A after its 24 base
    // records, from 5 on in block B after its 8 fixed records.
    std::uint32_t input_address(int num) const;
    void put_input(int num, const channel& c);
    void put_calculated(int i, const channel& c);
    void put_external(int j, const std::string& name, std::uint8_t kind_code, bool active);
    void put_output(int i, const std::string& name);
    void put_stage(int k, const std::string& name);
    void set_uniform_flag(bool on);

    struct event {
        std::uint16_t code = 0;
        std::uint8_t category = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};
        bool newest = false;
    };
    void set_ring(std::uint16_t head, std::uint16_t count);
    void put_event(int index, const event& e);

    // Statistics: the position block (13 bytes, 16 in the extended layout)
    // and the offset byte at base + 48 (+ 1 extended); position p on flash
    // pages 504 + 2p and 505 + 2p.
    void set_stat_position(const bytes& block, std::uint8_t offset_steps);
    void put_stat_pages(int position, const support::stat_channel_pages& pages);

    // Trends: header byte at base + 2; descriptors of 30 bytes (32 extended);
    // group count at base + 5 + g; group records of 22 + 8 or 22 + 12 bytes.
    struct trend {
        bool active = true;
        std::uint8_t s_int = 0, s_type = 0;
        bool discrete = false;
        std::uint8_t interval_code = 1, length_code = 0;
        std::uint16_t channel = 0;
        float low = 0, high = 100;
        std::string name;
        std::uint8_t unit = 0;
        std::uint16_t position = 0xFFFF;  // last_row << 12 | last_entry
        std::uint8_t sect_cnt = 0, sect_len = 0;
    };
    void set_trend_header(std::uint8_t b);
    void put_trend(int i, const trend& t);
    void set_group_count(std::uint8_t count);
    void put_group(int i, const std::string& name, const std::vector<std::uint8_t>& slots, bool twelve_slots);

private:
    void put_text(std::uint32_t address, const std::string& ascii, std::size_t width);
    void put_record(std::uint32_t address, const channel& c);
    std::uint32_t shift() const { return extended() ? 3 : 0; }

    map map_;
};

// Variant 2 with one statistics channel: input 3 "FLOW" keeping averages, the
// controller's statistics position in 2024 at 10:30 with 8-hour shifts. The
// caller puts the channel's pages with put_stat_pages(3, ...).
orvan27c_image flow_statistics_image();
