/*
 * Builds test images of one controller family whose variants differ in block addresses and record
 * sizes. The constructor looks the variant up in a table of maps and sizes the memory from it, and
 * the put and set methods then turn an index into an address through that map. Two predicates on
 * letter and major number adjust what the table does not hold: field shifts inside records and the
 * trend record sizes. Statistics values go to flash pages, while everything else goes to memory.
 */
#include "support/orvan27c_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// variant, letter, major, minor, base, A size, A rec, B size, B rec, ext. inputs,
// outputs, extra outputs, output names, output stride, calculated, calc. rec,
// external, ext. rec, ext. count, flag, event count, event records, trend
// descriptors, trend groups, statistics position, analog positions, stages, stage rec.
const orvan27c_image::map maps[] = {
    {0, 'M', 0, 'A', 1184, 1032, 43, 152, 19, 0, 15, 0, 1248, 196, 6404, 211, 0, 0, 0, false, 15848, 15854, 4244, 11468, 14288, 24, 0, 0},
    {2, 'N', 0, 'B', 4272, 2752, 43, 1520, 19, 132, 35, 100, 4336, 564, 82692, 211, 92224, 13, 128, false, 110244, 102244, 80532, 87756, 100816, 64, 94144, 520},
    {4, 'N', 1, 'A', 5088, 3328, 52, 1760, 22, 132, 35, 100, 5152, 564, 83652, 280, 94868, 14, 128, false, 113500, 105500, 81348, 90372, 104072, 64, 94564, 520},
    {9, 'P', 1, 'A', 1952, 1800, 45, 152, 19, 24, 34, 0, 2016, 168, 9920, 271, 0, 0, 0, false, 34604, 26604, 7760, 16424, 0, 40, 18864, 544},
    {19, 'O', 3, 'A', 4400, 2880, 45, 1520, 19, 132, 35, 100, 4536, 564, 82908, 271, 93204, 21, 128, true, 118264, 118268, 80748, 89412, 116836, 64, 96020, 544},
    {20, 'm', 2, 'D', 3032, 2880, 45, 152, 19, 60, 15, 0, 3096, 136, 7312, 208, 14512, 21, 24, true, 29244, 29248, 5152, 12304, 27816, 64, 0, 0},
    {28, 'N', 3, 'D', 4400, 2880, 45, 1520, 19, 132, 35, 100, 4572, 564, 82928, 211, 91784, 21, 128, true, 115888, 115892, 80768, 87992, 114460, 64, 94600, 520},
    {29, 'M', 4, 'A', 3032, 2880, 45, 152, 19, 60, 35, 0, 3132, 140, 10208, 208, 17408, 21, 24, true, 32136, 32140, 8048, 15200, 30708, 64, 0, 0},
};

}  // namespace

// Only variants listed in the table are accepted; another number throws before anything is laid
// out.
orvan27c_image::orvan27c_image(int variant) {
    const map* found = nullptr;
    for (const map& m : maps)
        if (m.variant == variant) found = &m;
    if (!found) throw std::invalid_argument("orvan27c image: no map of that variant");
    map_ = *found;
    const char l = map_.letter;
    // The length of the identification bytes depends on the letter alone. Extension module kinds
    // start at byte 11, so the 13 bytes of 'P' leave room for two of them.
    const std::size_t length = l == 'M' || l == 'm' ? 16 : l == 'P' || l == 'p' ? 13 : 27;
    mod.assign(length, 0);
    mod[0] = static_cast<std::uint8_t>(l);
    mod[2] = map_.major;
    mod[3] = static_cast<std::uint8_t>(map_.minor);
    // Three analog base modules, no extension modules.
    mod[4] = mod[5] = mod[6] = 2;
    // Room for 1000 event records of 8 bytes: variant 0 gets 15854 + 8000 = 23854 bytes.
    memory.assign(map_.event_records + 8 * 1000, 0);
}

// True for variants 4 and 19. It moves the channel limits, statistic kind and discrete flags by 3
// bytes, lengthens trend descriptors to 32 bytes, and moves the statistics offset byte and the
// uniform flag by one.
bool orvan27c_image::extended() const { return (map_.letter == 'N' && map_.major == 1) || map_.letter == 'O'; }

// Decides between 12 and 8 slots in a trend group record; among the mapped variants it holds for
// 19, 20 and 28.
bool orvan27c_image::third_series() const { return map_.major == 3 || (map_.letter >= 'a' && map_.letter <= 'z'); }

// Text longer than the field is cut silently and shorter text is padded with zeros, so old
// characters never remain behind a new name.
void orvan27c_image::put_text(std::uint32_t address, const std::string& ascii, std::size_t width) {
    std::string t = ascii;
    t.resize(width, '\0');
    put(address, t.data(), width);
}

// A base slot holds 8 long records, and channels 8 to 15 are short records lying b bytes into
// them. In variant 2 (a = 43, b = 19) channel 3 is at 129, channel 24 at 8 * 43 + 19 = 363 and
// channel 56 at 24 * 43 = 1032. An analog channel j therefore shares bytes with channel j + 8 of
// its slot, and a test should fill only one of the two.
std::uint32_t orvan27c_image::input_address(int num) const {
    const std::uint32_t a = map_.a_rec, b = map_.b_rec;
    if (num < 48) {
        const auto s = static_cast<std::uint32_t>(num / 16), j = static_cast<std::uint32_t>(num % 16);
        return 8 * s * a + (j % 8) * a + (j / 8) * b;
    }
    if (num < 56) return map_.a_size + static_cast<std::uint32_t>(num - 48) * b;
    const auto k = static_cast<std::uint32_t>((num - 56) / 12), j = static_cast<std::uint32_t>((num - 56) % 12);
    if (k < 5) return 24 * a + 8 * k * a + (j % 8) * a + (j / 8) * b;
    // Slots from 5 on use short records only, behind the 8 fixed ones: in variant 2 channel 116
    // has k = 5 and j = 0, giving 2752 + 8 * 19 = 2904.
    return map_.a_size + 8 * b + 12 * (k - 5) * b + j * b;
}

// Writes field by field and leaves the bytes between untouched, so filling the same record as
// analog and then as discrete keeps the earlier limits.
void orvan27c_image::put_record(std::uint32_t at, const channel& c) {
    put_text(at, c.name, 9);
    put(at + 9, &c.unit, 1);
    const std::uint8_t active = c.active ? 0x20 : 0;
    put(at + 10, &active, 1);
    if (c.analog) {
        const float f[] = {c.low, c.high, c.ll, c.l, c.h, c.hh};
        for (std::uint32_t i = 0; i < 6; ++i) put_float(at + 13 + shift() + 4 * i, f[i]);
        put(at + 37 + shift(), &c.stat_kind, 1);
    } else {
        // The flag byte moves with the extended layout, also where that puts
        // it past a short discrete record.
        put(at + 18 + shift(), &c.flags, 1);
    }
}

void orvan27c_image::put_input(int num, const channel& c) { put_record(input_address(num), c); }

void orvan27c_image::put_calculated(int i, const channel& c) {
    put_record(map_.calculated + static_cast<std::uint32_t>(i) * map_.calc_rec, c);
}

// Needs a variant with an external block; in variants 0 and 9 its address and record size are both
// 0. A kind code of 2 is stored as 0x04.
void orvan27c_image::put_external(int j, const std::string& name, std::uint8_t kind_code, bool active) {
    const std::uint32_t at = map_.external + static_cast<std::uint32_t>(j) * map_.ext_rec;
    put_text(at, name, 9);
    const std::uint8_t kind = static_cast<std::uint8_t>((kind_code & 3) << 1), on = active ? 1 : 0;
    put(at + 10, &kind, 1);
    put(at + 12, &on, 1);
}

void orvan27c_image::put_output(int i, const std::string& name) {
    put_text(map_.output_names + static_cast<std::uint32_t>(i) * map_.output_stride, name, 9);
}

// The name starts 9 bytes into the stage header. Variants 0, 20 and 29 have no stage block, their
// map entries being 0.
void orvan27c_image::put_stage(int k, const std::string& name) {
    put_text(map_.stages + static_cast<std::uint32_t>(k) * map_.stage_rec + 9, name, 19);
}

// Replaces the whole byte, so its other seven bits become zero whichever way the flag is set. For
// variant 2 the address is 4272 + 18 + 32 = 4322.
void orvan27c_image::set_uniform_flag(bool on) {
    const std::uint8_t b = on ? 0x80 : 0x00;
    const bool m = map_.letter == 'M' || map_.letter == 'm';
    put(m ? map_.base + 4 : map_.base + 18 + (extended() ? 1 : 0) + 32, &b, 1);
}

// The count comes first in memory although the head comes first in the argument list. In variants
// 2, 4 and 9 this pair follows the records (102244 + 8000 = 110244); in the others it precedes
// them.
void orvan27c_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(map_.event_count, count);
    put_u16(map_.event_count + 2, head);
}

void orvan27c_image::put_event(int index, const event& e) {
    // The category keeps seven bits, because the eighth marks the newest record.
    const std::uint8_t r[8] = {static_cast<std::uint8_t>(e.code), static_cast<std::uint8_t>(e.code >> 8),
                               static_cast<std::uint8_t>((e.category & 0x7F) | (e.newest ? 0x80 : 0)), e.sub,
                               e.time[0], e.time[1], e.time[2], e.time[3]};
    put(map_.event_records + 8 * static_cast<std::uint32_t>(index), r, 8);
}

void orvan27c_image::set_stat_position(const bytes& block, std::uint8_t offset_steps) {
    put(map_.stat_position, block.data(), block.size());
    put(map_.base + 48 + (extended() ? 1 : 0), &offset_steps, 1);
}

// Each position owns a pair of neighbouring pages: position 3 gets 510 and 511.
void orvan27c_image::put_stat_pages(int position, const support::stat_channel_pages& p) {
    pages[504 + 2 * static_cast<std::uint32_t>(position)] = p.first;
    pages[505 + 2 * static_cast<std::uint32_t>(position)] = p.second;
}

void orvan27c_image::set_trend_header(std::uint8_t b) { put(map_.base + 2, &b, 1); }

void orvan27c_image::put_trend(int i, const trend& t) {
    const std::uint32_t size = extended() ? 32 : 30;
    bytes r(size, 0);
    // Active is bit 0, s_int bits 1-2, s_type bits 3-5 and discrete bit 6; the masks keep an
    // oversized value from running into its neighbour.
    r[0] = static_cast<std::uint8_t>((t.active ? 1 : 0) | (t.s_int & 3) << 1 | (t.s_type & 7) << 3 |
                                     (t.discrete ? 0x40 : 0));
    r[1] = static_cast<std::uint8_t>((t.interval_code & 0x0F) | t.length_code << 4);
    r[2] = static_cast<std::uint8_t>(t.channel);
    r[3] = static_cast<std::uint8_t>(t.channel >> 8);
    std::memcpy(r.data() + 4, &t.low, 4);
    std::memcpy(r.data() + 8, &t.high, 4);
    std::string name = t.name;
    name.resize(9, '\0');
    std::memcpy(r.data() + 12, name.data(), 9);
    r[21] = t.unit;
    r[26] = static_cast<std::uint8_t>(t.position);
    r[27] = static_cast<std::uint8_t>(t.position >> 8);
    r[28] = t.sect_cnt;
    r[29] = t.sect_len;
    put(map_.trend_descriptors + static_cast<std::uint32_t>(i) * size, r.data(), r.size());
}

void orvan27c_image::set_group_count(std::uint8_t count) {
    // The count byte is not at one fixed place: base + 5 for 'M' and 'N' below major 3, base + 6
    // for major 3, for 'P' of major 1 and for 'm', and base + 7 for 'p'.
    std::uint32_t g;
    switch (map_.letter) {
    case 'M':
    case 'N':
    case 'O': g = map_.major == 3 ? 1 : 0; break;
    case 'P': g = map_.major == 1 ? 1 : 2; break;
    case 'p': g = 2; break;
    default: g = 1;
    }
    put(map_.base + 5 + g, &count, 1);
}

// The record size follows the series and not the twelve argument, which only sets byte 21. Slots
// beyond the record's 8 or 12 are dropped, and unused ones stay 0.
void orvan27c_image::put_group(int i, const std::string& name, const std::vector<std::uint8_t>& slots, bool twelve) {
    const std::uint32_t size = 22 + (third_series() ? 12 : 8);
    bytes r(size, 0);
    std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 19));
    r[21] = twelve ? 1 : 0;
    for (std::size_t k = 0; k < slots.size() && 22 + k < size; ++k) r[22 + k] = slots[k];
    put(map_.trend_groups + static_cast<std::uint32_t>(i) * size, r.data(), r.size());
}

orvan27c_image flow_statistics_image() {
    orvan27c_image img(2);
    orvan27c_image::channel flow;
    flow.name = "FLOW";
    // The channel is analog by default, so put_input writes this kind at byte 37 of the record,
    // address 129 + 37 = 166.
    flow.stat_kind = 1;
    img.put_input(3, flow);
    img.set_stat_position(support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600), 72);
    return img;
}
