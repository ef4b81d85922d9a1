#pragma once
// Memory images of orvan18 ('V') controllers, laid out byte by byte from the
// controller's own memory map, for the configuration and event-log tests.
// The addresses and record layouts are written out here on their own so that
// a mistake in the readers' tables cannot hide in the fixture.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/stat_page_image.h"

class orvan18_image : public support::controller_image {
public:

    // Older firmware writes 8-byte events; newer (1C on variants 0 and 2, 1E on
    // variant 1) writes 12-byte events and moved every block up.
    enum generation { older, newer };

    struct addresses {
        std::uint32_t base, block_a, block_b, block_c, outputs, trend_descriptors, calculated,
            trend_groups, external, commands, stages, trend_positions, stat_position, event_count,
            event_head, event_archive;
    };

    // An input or calculated channel record (88 or 576 bytes); the 46-byte
    // records of blocks B and C keep only what fits.
    struct channel {
        std::string name;   // UTF-8, stored in Windows-1251
        std::string unit;   // UTF-8, stored in Windows-1251
        bool active = true;
        float low = 0, high = 100, ll = 5, l = 10, h = 90, hh = 95;
        std::uint8_t flags = 0;      // byte 33
        std::uint8_t stat_kind = 0;  // byte 72
    };

    struct event {
        std::uint16_t code = 0;
        std::uint8_t category = 0;
        std::uint8_t sub = 0;
        std::array<std::uint8_t, 4> time{};  // packed_time bytes
        std::uint8_t hundredths = 0;         // 12-byte records only
        bool newest = false;                 // bit 7 of byte 2
    };

    // variant 0..2; a1 = mod[5], c = mod[6], a2 = mod[7] (variants 1 and 2 only).
    orvan18_image(int variant, generation g, std::uint8_t a1_kind = 48, std::uint8_t c_present = 1,
                  std::uint8_t a2_kind = 0);

    int variant() const { return variant_; }
    generation gen() const { return gen_; }
    const addresses& map() const { return map_; }
    int calculated_count() const { return calculated_; }
    int external_count() const { return external_; }
    int output_count() const { return outputs_; }
    std::uint32_t event_record_size() const { return gen_ == newer ? 12u : 8u; }
    // Version letter of the firmware (major 1).
    std::uint8_t minor() const;

    void put_input_a(int record, const channel& c);
    void put_input_b(int record, const channel& c);
    void put_input_c(int record, const channel& c);
    void put_calculated(int i, const channel& c);
    // code s in byte 17 bits 1-2; byte 19 = active
    void put_external(int i, const std::string& name, std::uint8_t subtype_code, bool active);
    void put_output(int i, const std::string& name);
    void put_command(int i, const std::string& name);
    void put_stage(int i, const std::string& name);

    void set_ring(std::uint16_t head, std::uint16_t count);
    void put_event(int index, const event& e);

    // ---- statistics: the 13-byte position block (support::stat_position_block)
    // and the shift-offset byte at base + 9; channel index k keeps its pages
    // at flash pages 2k + 48 and 2k + 49.
    void set_stat_position(const bytes& block, std::uint8_t offset_steps);
    void put_stat_pages(int index, const support::stat_channel_pages& pages);

    // ---- trends: header byte at base + 2, 40-byte descriptors, 8-byte
    // page-table positions, group count at base + 8 and 26-byte group records.
    struct trend {
        bool active = true;
        std::uint8_t sample_type = 0;  // bits 3-5
        bool discrete = false;         // bit 6
        std::uint8_t interval_code = 1, length_code = 0;
        std::uint16_t channel = 0;
        float low = 0, high = 100;
        std::string name;  // UTF-8, stored in Windows-1251, 16 bytes
    };
    void put_trend(int i, const trend& t);
    // w = last_row << 16 | last_entry, then sect_cnt and sect_len
    void put_trend_position(int i, std::uint16_t last_row, std::uint16_t last_entry, std::uint16_t sect_cnt,
                            std::uint16_t sect_len);
    void set_group_count(std::uint8_t count);
    // name bytes as given (16, NUL padded), member slots (trend + 1), colour indexes
    void put_group(int i, const std::string& name_cp1251, std::array<std::uint8_t, 4> members,
                   std::array<std::uint8_t, 4> colors);

    // packed_time bytes for a local date and time
    static std::array<std::uint8_t, 4> pack_time(int year, int month, int day, int hour, int minute,
                                                 int second);
    // The same for a point in time taken as local time.
    static std::array<std::uint8_t, 4> pack_time(std::chrono::sys_seconds t);
    // A data page of 12-bit samples (0..4094; 0xFFF where no code is given):
    // two samples in three bytes, the first in the low bits.
    static bytes pack_12bit_page(std::uint32_t page_size, const std::vector<unsigned>& codes);
    // UTF-8 → Windows-1251 for the Cyrillic and ASCII letters the tests use.
    static std::string cp1251(const std::string& utf8);

protected:
    // A controller of another family that keeps orvan18's record layouts at
    // its own addresses: mod bytes, map, channel counts; 12-byte events with
    // the newer generation.
    orvan18_image(bytes mod, int variant, generation g, const addresses& map, int calculated, int external,
                  int outputs);

private:
    void put_text(std::uint32_t address, const std::string& utf8, std::size_t width);
    void put_channel(std::uint32_t address, std::size_t record_size, const channel& c);

    int variant_;
    generation gen_;
    addresses map_;
    int calculated_ = 0, external_ = 0, outputs_ = 0;
};
