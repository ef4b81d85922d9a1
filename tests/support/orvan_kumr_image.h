#pragma once
// Memory images of orvan_kumr ('v') controllers. They keep orvan18's record
// layouts (channel records, events, trend descriptors and groups, statistics
// pages), so the record writers are orvan18_image's; the addresses, chosen
// by the variant and the firmware's minor letter, are written out here from
// kumr's own memory map.

#include <array>
#include <cstdint>
#include <vector>

#include "support/orvan18_image.h"

class orvan_kumr_image : public orvan18_image {
public:
    // variant 0 (letters 'A', 'B') or 1 ('A'-'D'); kind = mod[5], c = mod[6].
    // Firmware 1A writes 8-byte events, later letters 12-byte ones.
    orvan_kumr_image(int variant, char minor, std::uint8_t kind = 65, std::uint8_t c_present = 1);

    std::uint8_t minor() const { return mod[3]; }
    // Trend data pages follow the trend tables (8 trends x 6 pages) and the
    // statistics pages (two for each of 16 + calculated + external positions).
    std::uint32_t first_data_page() const;

    // Trend i recorded on one data page (relative page `data_page`): its
    // first table page holds one row with the time of the first sample, the
    // data page the 12-bit codes two to three bytes, and the position record
    // names that row.
    void record_trend(int i, const std::array<std::uint8_t, 4>& first_sample, std::uint16_t data_page,
                      const std::vector<std::uint16_t>& codes);

    // A controller with something of every kind, as the end-to-end reads use
    // it (kind 66: inputs 0-3 analog; block C present):
    // - inputs 0 "Насос" (м3/ч, average statistics), 1 "Давление" (МПа),
    //   8 "Клапан" (discrete), calculated 30 "Сумма" (т, running statistics),
    //   output 0 "Мотор"; variant 1 also command 0 "Пуск";
    // - three events (four on variant 1), the last marked newest, from
    //   5 March 2025 10:00 on;
    // - the calendar at 5 March 2025 10:30, shift 2 of three 8-hour shifts,
    //   and every statistics slot of both channels filled with status 100 %;
    // - trends 0 "Давление" (input 1, 10 s) and 1 "Расход" (input 0, 1 min),
    //   20 and 10 samples from 5 March 2025 08:00, trend 2 inactive; group 0
    //   "Насосная" of both.
    static orvan_kumr_image sample(int variant, char minor);
};
