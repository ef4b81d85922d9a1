/*
 * Supplies two variants of a controller image on top of orvan18_image: the constructor turns
 * variant and letter into identification bytes and an address table for the base class.
 * record_trend adds trend samples by building whole pages and setting the trend position to match.
 * sample ties it together into a ready image with channels, events, statistics, trends and a
 * group.
 */
#include "support/orvan_kumr_image.h"

#include <stdexcept>

#include "support/stat_page_image.h"

namespace {

using addresses = orvan18_image::addresses;

// Field order: base, input blocks A/B/C, outputs, trend descriptors,
// calculated, trend groups, external, commands, stages, trend positions,
// statistics position, event count, event head, event records.
constexpr addresses v0_a{8, 76, 1484, 1576, 1944, 4472, 4792, 7096, 7200, 0, 0, 46860, 46924, 47328, 47330, 47332};
// From input block A on, the nonzero addresses are those of v0_a plus 16; the two zeros stand for
// commands and stages, which variant 0 lacks.
constexpr addresses v0_b{8, 92, 1500, 1592, 1960, 4488, 4808, 7112, 7216, 0, 0, 46876, 46940, 47344, 47346, 47348};
constexpr addresses v1_a{8,      76,     1484,   1576,   1944,   22168,  22488,  31704,
                         31912,  32680,  120024, 124712, 124776, 125436, 125438, 125458};
constexpr addresses v1_b{8,      92,     1500,   1592,   1960,   22184,  22504,  31720,
                         31928,  32696,  120040, 124728, 124792, 125452, 125454, 125474};
// Same as v1_b up to the stages; the trend positions and what follows lie 4 bytes higher.
constexpr addresses v1_cd{8,     92,     1500,   1592,   1960,   22184,  22504,  31720,
                          31928, 32696,  120040, 124732, 124796, 125456, 125458, 125478};

// Unlisted pairs, such as variant 0 with 'C', throw, so no image is built on the map of another
// firmware.
const addresses& addresses_of(int variant, char minor) {
    if (variant == 0 && minor == 'A') return v0_a;
    if (variant == 0 && minor == 'B') return v0_b;
    if (variant == 1 && minor == 'A') return v1_a;
    if (variant == 1 && minor == 'B') return v1_b;
    if (variant == 1 && (minor == 'C' || minor == 'D')) return v1_cd;
    throw std::invalid_argument("orvan_kumr variant or letter");
}

orvan18_image::bytes kumr_mod(int variant, char minor, std::uint8_t kind, std::uint8_t c_present) {
    orvan18_image::bytes m{'v', static_cast<std::uint8_t>(variant + 1), 1, static_cast<std::uint8_t>(minor), 0, kind,
                           c_present};
    if (variant == 1) m.resize(9, 0);
    return m;
}

}  // namespace

orvan_kumr_image::orvan_kumr_image(int variant, char minor, std::uint8_t kind, std::uint8_t c_present)
    : orvan18_image(kumr_mod(variant, minor, kind, c_present), variant, minor == 'A' ? older : newer,
                    addresses_of(variant, minor), variant == 0 ? 4 : 16, variant == 0 ? 4 : 8,
                    variant == 0 ? 8 : 64) {}

// Pages 0-47 are six table pages for each of eight trends; two pages follow for each of the 16 +
// calculated + external slots. With 4 calculated and 8 external that gives 48 + 2 * 28 = 104.
std::uint32_t orvan_kumr_image::first_data_page() const {
    return static_cast<std::uint32_t>(48 + 2 * (16 + calculated_count() + external_count()));
}

void orvan_kumr_image::record_trend(int i, const std::array<std::uint8_t, 4>& first_sample, std::uint16_t data_page,
                                    const std::vector<std::uint16_t>& codes) {
    bytes table(page_size, 0xFF);
    std::copy(first_sample.begin(), first_sample.end(), table.begin());
    table[4] = static_cast<std::uint8_t>(data_page);
    table[5] = static_cast<std::uint8_t>(data_page >> 8);
    pages[static_cast<std::uint32_t>(6 * i)] = table;
    pages[static_cast<std::uint32_t>(6 * i + 1)] = bytes(page_size, 0xFF);

    bytes data(page_size, 0xFF);
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const unsigned v = codes[k] & 0xFFF;
        // Two 12-bit codes share three bytes: 1000 and 1050 (0x3E8, 0x41A) become E8 43 1A. An odd
        // last code leaves the high half of the middle byte erased. The codes must fit in one
        // page, as no second one is started.
        std::uint8_t* triple = data.data() + k / 2 * 3;
        if (k % 2 == 0) {
            triple[0] = static_cast<std::uint8_t>(v);
            triple[1] = static_cast<std::uint8_t>((triple[1] & 0xF0) | v >> 8);
        } else {
            triple[2] = static_cast<std::uint8_t>(v);
            triple[1] = static_cast<std::uint8_t>((triple[1] & 0x0F) | (v >> 8) << 4);
        }
    }
    pages[first_data_page() + data_page] = data;
    // Row 0 of the first table page is the last one written; 176 rows a page.
    put_trend_position(i, 0, 0, 1, 176);
}

orvan_kumr_image orvan_kumr_image::sample(int variant, char minor) {
    orvan_kumr_image img(variant, minor, 66, 1);
    channel flow{"Насос", "м3/ч", true, 0.f, 250.f, 5.f, 10.f, 240.f, 245.f};
    flow.stat_kind = 1;
    img.put_input_a(0, flow);
    img.put_input_a(1, {"Давление", "МПа", true, 0.f, 1.6f, 0.1f, 0.2f, 1.4f, 1.5f});
    img.put_input_b(0, {"Клапан", "", true});
    channel sum{"Сумма", "т", true, 0.f, 1000.f};
    sum.stat_kind = 5;
    img.put_calculated(0, sum);
    img.put_output(0, "Мотор");

    img.put_event(0, {0, 7, 0, pack_time(2025, 3, 5, 10, 0, 0), 10});
    img.put_event(1, {21, 7, 1, pack_time(2025, 3, 5, 10, 1, 0), 20});
    int last = 2;
    // Variant 0 has no command block, so it gets three events and variant 1 four; last keeps the
    // newest mark on the final record and the count right.
    if (variant == 1) {
        img.put_command(0, "Пуск");
        img.put_event(last++, {0, 16, 0, pack_time(2025, 3, 5, 10, 2, 0), 30});
    }
    img.put_event(last, {8, 8, 0, pack_time(2025, 3, 5, 10, 3, 0), 40, true});
    img.set_ring(0xFFFF, static_cast<std::uint16_t>(last + 1));

    img.set_stat_position(support::stat_position_block(2, 5, 1, 3, 1, 2025, 10, 30, 8 * 3600), 72);
    support::stat_channel_pages pages(img.page_size);
    pages.fill(0x64);
    img.put_stat_pages(0, pages);   // input 0
    img.put_stat_pages(16, pages);  // calculated channel 30

    img.put(img.map().base + 2, "\x00", 1);
    // These resets must come before record_trend, which then sets the real positions of trends 0
    // and 1; the other way round would wipe them.
    for (int i = 0; i < 8; ++i) img.put_trend_position(i, 0xFFFF, 0xFFFF, 0, 0);
    img.put_trend(0, {true, 0, false, 4, 0, 1, 0.f, 1.6f, "Давление"});
    img.put_trend(1, {true, 3, false, 6, 1, 0, 0.f, 250.f, "Расход"});
    img.put_trend(2, {false, 0, false, 0, 0, 0, 0.f, 1.f, "Выкл"});
    std::vector<std::uint16_t> pressure, flow_codes;
    // Codes run 1000-1950 here and 2000-2270 below, within the 12 bits record_trend keeps.
    for (std::uint16_t k = 0; k < 20; ++k) pressure.push_back(static_cast<std::uint16_t>(1000 + 50 * k));
    for (std::uint16_t k = 0; k < 10; ++k) flow_codes.push_back(static_cast<std::uint16_t>(2000 + 30 * k));
    img.record_trend(0, pack_time(2025, 3, 5, 8, 0, 0), 0, pressure);
    // Data page 1, since page 0 already holds the first trend's samples.
    img.record_trend(1, pack_time(2025, 3, 5, 8, 0, 0), 1, flow_codes);
    img.set_group_count(1);
    img.put_group(0, cp1251("Насосная"), {1, 2, 0, 0}, {1, 2, 0, 0});
    return img;
}
