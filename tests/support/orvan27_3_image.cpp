/*
 * Fills a controller memory image whose blocks sit at fixed addresses written into each writer.
 * The constructor sets the mod bytes, page size and memory size, and the writers then place
 * records by index times stride. Channel writers share put_channel, which clears the whole record,
 * so bytes special to one kind are written after it. Text goes through the converter of
 * orvan18_image, and trend pages are built by ring_page before put_current_page stores them.
 */
#include "support/orvan27_3_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/orvan18_image.h"

orvan27_3_image::orvan27_3_image() {
    mod.assign(29, 0);
    mod[0] = 'Q';
    mod[2] = 1;
    mod[3] = 'A';
    // ring_page takes its length from this, and put_current_page its address step.
    page_size = 2048;
    // Up to the end of the system event ring.
    memory.assign(879268 + 12 * 1000, 0);
}

void orvan27_3_image::put_text(std::uint32_t at, const std::string& utf8, std::size_t width) {
    std::string t = orvan18_image::cp1251(utf8);
    // Too long a text throws here instead of being cut, so a mistyped test name shows up at once.
    // The check follows the conversion because width counts encoded bytes.
    if (t.size() > width) throw std::invalid_argument("orvan27_3 image: text longer than its field");
    t.resize(width, '\0');
    put(at, t.data(), width);
}

// Zeroes the record first, so a second call leaves nothing of the earlier channel. Pass unit =
// false where bytes 20-27 have another layout, as in discrete outputs.
void orvan27_3_image::put_channel(std::uint32_t at, std::uint32_t size, const channel& c, bool unit) {
    const bytes zeros(size, 0);
    put(at, zeros.data(), size);
    put_text(at, c.name, 20);
    if (unit) {
        put_text(at + 20, c.unit, 7);
        const std::uint8_t active = c.active ? 1 : 0;
        put(at + 27, &active, 1);
    }
}

void orvan27_3_image::put_analog_input(int i, const channel& c) { put_channel(12896 + 96 * i, 96, c, true); }

void orvan27_3_image::put_discrete_input(int i, const channel& c, std::uint8_t board) {
    put_channel(896 + 60 * i, 60, c, true);
    // Must follow put_channel, which would clear it.
    put(896 + 60 * i + 43, &board, 1);
}

void orvan27_3_image::put_analog_output(int i, const channel& c) { put_channel(302176 + 596 * i, 596, c, true); }

void orvan27_3_image::put_discrete_output(int i, const channel& c) {
    const std::uint32_t at = 20576 + 1760 * static_cast<std::uint32_t>(i);
    put_channel(at, 1760, c, false);
    // The active mark here is bit 5 of byte 21, a place that falls inside the unit field of the
    // other channel kinds.
    const std::uint8_t active = c.active ? 0x20 : 0;
    put(at + 21, &active, 1);
}

void orvan27_3_image::put_external(int i, const channel& c, bool discrete) {
    const std::uint32_t at = 397536 + 104 * static_cast<std::uint32_t>(i);
    put_channel(at, 104, c, true);
    const std::uint8_t flag = discrete ? 0x02 : 0;
    put(at + 91, &flag, 1);
}

// The number is stored as passed, so the caller adds the 1. Byte 3 of the 4-byte record is left
// alone.
void orvan27_3_image::put_stat_setup(int record, std::uint16_t number_plus_1, std::uint8_t kind) {
    const std::uint32_t at = 784248 + 4 * static_cast<std::uint32_t>(record);
    put_u16(at, number_plus_1);
    put(at + 2, &kind, 1);
}

// With raw set, the bytes are stored without conversion, which allows names cp1251 would reject;
// they are then cut at 20 bytes rather than throwing.
void orvan27_3_image::put_command(int i, const std::string& name, bool raw) {
    const std::uint32_t at = 422232 + 116 * static_cast<std::uint32_t>(i);
    if (!raw) return put_text(at, name, 20);
    std::string t = name;
    t.resize(20, '\0');
    put(at, t.data(), 20);
}

void orvan27_3_image::put_stage(int i, const std::string& name) { put_text(413152 + 227 * i, name, 19); }

void orvan27_3_image::put_user(int u, const std::string& name) { put_text(815648 + 4 + 128 * u, name, 20); }

// The arguments are count, then head, the reverse of orvan18_image::set_ring. The records start
// right after these 4 bytes, and the first ring has room for 5000 of them before the system ring
// at 879264.
void orvan27_3_image::set_ring(std::uint16_t count, std::uint16_t head, bool system) {
    const std::uint32_t at = system ? 879264 : 819260;
    put_u16(at, count);
    put_u16(at + 2, head);
}

void orvan27_3_image::put_event(int index, const orvan300_image::event& e, bool system) {
    bytes rec(12, 0);
    rec[0] = static_cast<std::uint8_t>(e.code);
    rec[1] = static_cast<std::uint8_t>(e.code >> 8);
    // The category is not masked, so it must stay below 0x80 or the record counts as newest.
    rec[2] = static_cast<std::uint8_t>(e.category | (e.newest ? 0x80 : 0));
    rec[3] = e.sub;
    std::memcpy(rec.data() + 4, e.time.data(), 4);
    rec[8] = e.hundredths;
    put((system ? 879268 : 819264) + 12 * static_cast<std::uint32_t>(index), rec.data(), rec.size());
}

void orvan27_3_image::set_stat_position(const bytes& block, std::uint8_t offset_steps) {
    put(818088, block.data(), block.size());
    put(36, &offset_steps, 1);
}

// Each channel has 2686 bytes, with the second part 1760 bytes in. The first part must not be
// longer than that, or the second overwrites its end.
void orvan27_3_image::put_stat_values(int k, const orvan300_image::stat_values& v) {
    if (v.old) throw std::invalid_argument("orvan27_3 image: statistics blocks have the new layout");
    const std::uint32_t at = 1720320 + 2686 * static_cast<std::uint32_t>(k);
    put(at, v.first.data(), v.first.size());
    put(at + 1760, v.second.data(), v.second.size());
}

void orvan27_3_image::set_trend_header(std::uint8_t b) { put(38, &b, 1); }

void orvan27_3_image::put_trend(int i, const trend& t) {
    bytes r(32, 0);
    r[0] = static_cast<std::uint8_t>((t.active ? 1 : 0) | (t.s_type & 7) << 3);
    // Stored as passed, so the caller has already combined the codes.
    r[1] = t.codes;
    r[2] = static_cast<std::uint8_t>(t.channel);
    r[3] = static_cast<std::uint8_t>(t.channel >> 8);
    std::memcpy(r.data() + 4, &t.low, 4);
    std::memcpy(r.data() + 8, &t.high, 4);
    std::string name = orvan18_image::cp1251(t.name);
    // The name fills bytes 12-31 to the end of the descriptor; longer names are cut, unlike in
    // put_text.
    name.resize(20, '\0');
    std::memcpy(r.data() + 12, name.data(), 20);
    put(410848 + 32 * static_cast<std::uint32_t>(i), r.data(), r.size());
}

// Each value takes 32 bits, written as two halves with the low one first: 0x12345 becomes 0x2345,
// then 0x0001.
void orvan27_3_image::put_ring_position(int i, std::uint32_t head, std::uint32_t first, std::uint32_t size) {
    const std::uint32_t at = 817224 + 12 * static_cast<std::uint32_t>(i);
    const std::uint32_t v[3] = {head, first, size};
    for (std::uint32_t k = 0; k < 3; ++k) {
        put_u16(at + 4 * k, static_cast<std::uint16_t>(v[k]));
        put_u16(at + 4 * k + 2, static_cast<std::uint16_t>(v[k] >> 16));
    }
}

void orvan27_3_image::set_group_count(std::uint8_t n) { put(32, &n, 1); }

void orvan27_3_image::put_group(int i, const std::string& name, const std::array<std::uint8_t, 12>& slots) {
    bytes r(70, 0);
    std::string n = orvan18_image::cp1251(name);
    // The name has 19 bytes; bytes 19-21 stay zero before the slots at 22-33.
    n.resize(19, '\0');
    std::memcpy(r.data(), n.data(), 19);
    std::copy(slots.begin(), slots.end(), r.begin() + 22);
    put(445432 + 70 * static_cast<std::uint32_t>(i), r.data(), r.size());
}

// Makes a page of 4 time bytes followed by 16-bit samples, low byte first. A 2048-byte page holds
// 1022 samples; one more makes at() throw. Unused places stay 0xFFFF.
support::controller_image::bytes orvan27_3_image::ring_page(const std::array<std::uint8_t, 4>& time,
                                                            const std::vector<std::uint16_t>& samples) const {
    bytes page(page_size, 0xFF);
    std::copy(time.begin(), time.end(), page.begin());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        page.at(4 + 2 * i) = static_cast<std::uint8_t>(samples[i]);
        page.at(5 + 2 * i) = static_cast<std::uint8_t>(samples[i] >> 8);
    }
    return page;
}

// Page num starts at 0x180000 + 2048 * num, so page 1 is at 0x180800. The statistics blocks begin
// 72 pages on, so num must stay below 72.
void orvan27_3_image::put_current_page(int num, const bytes& page) {
    put(0x180000 + page_size * static_cast<std::uint32_t>(num), page.data(), page.size());
}
