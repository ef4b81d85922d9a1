/*
 * Lays out controller memory and flash pages for two image types, so that tests get channels,
 * events and trends at the addresses a reader looks for. orvan16_image takes its addresses from a
 * table chosen by sub-model, while orvan16p_image uses fixed ones and holds events only. The put
 * methods write single records and do not update the ring or trend position, so a caller sets
 * those to match. The two sample functions do this and return complete small images.
 */
#include "support/orvan16_image.h"

#include "support/orvan18_image.h"

#include <cstring>
#include <stdexcept>

namespace {

// Addresses and sizes by sub-model.
const orvan16_image::map maps[9] = {
    {3109, 3139, 652, 2677, 640, 669, 1978, 3325, 426, 6, 24, 23},
    {2583, 2613, 652, 2151, 640, 669, 1482, 2910, 486, 6, 24, 19},
    {3237, 3267, 972, 2805, 960, 989, 1786, 3275, 486, 6, 36, 19},
    {1533, 1563, 652, 1371, 640, 669, 702, 1714, 243, 3, 24, 19},
    {3239, 3269, 972, 2807, 960, 991, 1786, 3277, 486, 6, 36, 19},
    {2733, 2763, 724, 2301, 640, 743, 1558, 3060, 486, 6, 24, 19},
    {2733, 2763, 724, 2301, 640, 743, 1558, 3096, 486, 6, 24, 19},
    {2583, 2613, 652, 2151, 640, 669, 1482, 2946, 486, 6, 24, 19},
    {1533, 1563, 652, 1371, 640, 669, 702, 1732, 243, 3, 24, 19},
};

// Mod letter, major, minor of each sub-model.
const std::uint8_t versions[9][3] = {
    {'K', 1, 'A'}, {'K', 3, 'B'}, {'K', 4, 'C'}, {'k', 0, 'B'}, {'K', 1, 'c'},
    {'K', 0, 'b'}, {'K', 1, 'b'}, {'K', 4, 'B'}, {'k', 1, 'B'},
};

// Event records of 7 bytes start at address 4100. Data pages are counted from flash page 96, so
// data page 1 is flash page 97, and trend table pages must stay below 96.
constexpr std::uint32_t event_archive = 4100, first_data_page = 96;

}  // namespace

// submodel indexes both tables unchecked and must be 0 to 8. Memory starts as zeros with room for
// 1000 event records, 4100 + 7000 = 11100 bytes.
orvan16_image::orvan16_image(int submodel) : submodel_(submodel), map_(maps[submodel]) {
    const auto& v = versions[submodel];
    mod = {v[0], 0, v[1], v[2], 0, 0, 0, 0, 0, 0, 0};
    memory.assign(event_archive + 7 * 1000, 0);
}

// Width counts controller bytes, one per letter, not UTF-8 bytes. "Цикл" in 9 bytes becomes 139,
// 156, 158, 159 and five zeros; longer text is cut, and text that fills the width has no closing
// zero.
void orvan16_image::put_text(std::uint32_t address, const std::string& utf8, std::size_t width) {
    std::string t = support::controller_text(utf8, true);
    t.resize(width, '\0');
    put(address, t.data(), width);
}

void orvan16_image::put_channel(std::uint32_t at, const channel& c) {
    put_text(at, c.name, 9);
    put(at + 9, &c.unit, 1);
    const std::uint8_t active = c.active ? 0x20 : 0x00;
    put(at + 10, &active, 1);
    // An analog record runs to byte 35 with its six floats, while a discrete one ends with the
    // flags at byte 17, so two discrete records fit in the space of one analog.
    if (c.analog) {
        const float f[] = {c.low, c.high, c.ll, c.l, c.h, c.hh};
        for (std::uint32_t k = 0; k < 6; ++k) put_float(at + 12 + 4 * k, f[k]);
    } else {
        put(at + 17, &c.flags, 1);
    }
}

// A group is 320 bytes, eight slots of 40. Inputs 8 to 15 are the second halves of slots 0 to 7,
// 18 bytes in: group 1, input 10 is at 1 + 320 + 80 + 18 = 419. An analog input covers both
// halves, so writing j and j + 8 would overlap.
void orvan16_image::put_input(int group, int j, const channel& c) {
    const auto g = static_cast<std::uint32_t>(group), k = static_cast<std::uint32_t>(j);
    put_channel(1 + 320 * g + 40 * (k % 8) + 18 * (k / 8), c);
}

void orvan16_image::put_output(int i, const std::string& name) {
    // The record length differs by sub-model, so it is derived from the area's size and count;
    // only the 9 name bytes of the record are written.
    const std::uint32_t stride = map_.output_size / static_cast<std::uint32_t>(map_.n_out);
    put_text(map_.outputs + static_cast<std::uint32_t>(i) * stride, name, 9);
}

void orvan16_image::put_calculated(int i, const channel& c) {
    put_channel(map_.calculated + static_cast<std::uint32_t>(i) * (map_.calculated_size / map_.calculated_count), c);
}

void orvan16_image::put_units(const std::array<std::string, 5>& names) {
    for (std::uint32_t k = 0; k < 5; ++k) put_text(map_.units + 6 * k, names[k], 6);
}

void orvan16_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(map_.event_head, head);
    put_u16(map_.event_head + 2, count);
}

// The top bit of the first byte marks the newest record, so category 3 becomes 0x83. Index 2 lands
// at 4100 + 14 = 4114; the ring fields stay as they are until set_ring.
void orvan16_image::put_event(int index, const event& e) {
    const std::uint8_t r[7] = {static_cast<std::uint8_t>(e.category | (e.newest ? 0x80 : 0)), e.code, e.sub,
                               e.time[0], e.time[1], e.time[2], e.time[3]};
    put(event_archive + 7 * static_cast<std::uint32_t>(index), r, 7);
}

void orvan16_image::set_trend_header(std::uint8_t b) { put(map_.trend_header, &b, 1); }

void orvan16_image::put_trend(int i, const trend& t) {
    std::uint8_t r[27] = {};
    r[0] = t.active;
    // Both codes share a byte and must fit in 4 bits: interval 2 with length 3 gives 0x32.
    r[1] = static_cast<std::uint8_t>(t.interval_code | t.length_code << 4);
    r[2] = t.source;
    std::memcpy(r + 3, &t.low, 4);
    std::memcpy(r + 7, &t.high, 4);
    std::string name = support::controller_text(t.name, true);
    // Brings the name to exactly the 9 bytes copied next, cutting or zero-filling it.
    name.resize(9, '\0');
    std::memcpy(r + 11, name.data(), 9);
    r[20] = t.unit;
    r[23] = static_cast<std::uint8_t>(t.position);
    r[24] = static_cast<std::uint8_t>(t.position >> 8);
    r[25] = t.sect_cnt;
    r[26] = t.sect_len;
    put(map_.trend_descriptors + 27 * static_cast<std::uint32_t>(i), r, 27);
}

void orvan16_image::put_table_row(int trend, std::uint32_t table_pages, std::uint32_t r, std::uint32_t row,
                                  const std::array<std::uint8_t, 4>& time, std::uint16_t data_page) {
    // Each trend owns table_pages consecutive flash pages, so trend 1 with 16 pages has its table
    // page 15 at flash page 31. The row stores data_page as given, without the 96 that
    // put_data_page adds.
    put_fat_row(static_cast<std::uint32_t>(trend) * table_pages + r, row, time, data_page);
}

void orvan16_image::put_data_page(std::uint16_t data_page, const std::vector<std::uint16_t>& samples) {
    put_sample_page(first_data_page + data_page, samples);
}

orvan16p_image::orvan16p_image() {
    mod = {'L', 0, 3, 'A'};
    // The ring fields at 209 and 211 end right where the records begin, at 213; there is room for
    // 350 records of 9 bytes.
    memory.assign(213 + 9 * 350, 0);
}

void orvan16p_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(209, head);
    put_u16(211, count);
}

void orvan16p_image::put_event(int index, const event& e) {
    // Unlike the 7-byte record, the code takes two bytes, low byte first, and there is no newest
    // mark, so the order has to come from the ring fields.
    const std::uint8_t r[9] = {e.category, static_cast<std::uint8_t>(e.code), static_cast<std::uint8_t>(e.code >> 8),
                               e.sub, 0, e.time[0], e.time[1], e.time[2], e.time[3]};
    put(213 + 9 * static_cast<std::uint32_t>(index), r, 9);
}

orvan16_image orvan16_sample(int submodel) {
    orvan16_image img(submodel);
    img.set_module(0, 7);
    img.set_module(1, 16);
    if (submodel == 2) {
        img.set_module(2, 17);
        img.set_mod_byte(10, 4);
    }
    orvan16_image::channel in0;
    in0.name = "Цикл";
    in0.unit = 1;
    in0.low = -5;
    in0.high = 250;
    img.put_input(0, 0, in0);
    img.put_output(0, "ДЛЯ");
    // The last output shows a wrong record length that output 0, at offset zero, would hide.
    img.put_output(img.layout().n_out - 1, "Щит");
    orvan16_image::channel calc;
    calc.name = "ЗУБ";
    img.put_calculated(0, calc);

    const auto t = [](int s) { return orvan18_image::pack_time(2024, 5, 6, 7, 8, s); };
    img.put_event(0, {7, 0, 0, t(9)});
    img.put_event(1, {0, 0, 1, t(10)});
    img.put_event(2, {3, 0, 255, t(11), true});
    // The head 0xFFFF is no index into 1000 records, so the mark on event 2 is what shows the
    // newest one.
    img.set_ring(0xFFFF, 3);

    // True for sub-models 3 and 8, which get trend 1 with 16 table pages instead of trend 0 with
    // 24.
    const bool k = img.mod[0] == 'k';
    const int trend = k ? 1 : 0;
    const std::uint32_t table_pages = k ? 16 : 24;
    orvan16_image::trend tr;
    tr.name = "Ж1";
    tr.high = 4094.5f;
    tr.unit = 1;
    if (k) {
        // A ring of all sixteen table pages of one row; the oldest row in page 1.
        tr.position = 0xF000;
        tr.sect_cnt = 15;
        tr.sect_len = 1;
        img.put_table_row(trend, table_pages, 1, 0, orvan18_image::pack_time(2024, 3, 1, 12, 0, 0), 0);
        img.put_table_row(trend, table_pages, 15, 0, orvan18_image::pack_time(2024, 3, 1, 12, 30, 0), 1);
    } else {
        tr.position = 0x1000;
        tr.sect_cnt = 1;
        tr.sect_len = 4;
        // With four rows to a table page, row 3 is the last of page 0 and the next row opens page
        // 1, so reading this trend crosses a page boundary.
        img.put_table_row(trend, table_pages, 0, 3, orvan18_image::pack_time(2024, 3, 1, 12, 0, 0), 0);
        img.put_table_row(trend, table_pages, 1, 0, orvan18_image::pack_time(2024, 3, 1, 12, 30, 0), 1);
    }
    // Table pages nobody wrote are erased flash.
    for (std::uint32_t r = 0; r < table_pages; ++r) {
        // Indexing creates a missing page as an empty one, which is then filled with FF; pages
        // that already hold rows are kept. Left out, they would read as the dump's fill value, 0
        // by default.
        support::bytes& page = img.pages[static_cast<std::uint32_t>(trend) * table_pages + r];
        if (page.empty()) page.assign(img.page_size, 0xFF);
    }
    img.put_trend(trend, tr);
    // Data pages 0 and 1 are the ones named by the two table rows above; they land in flash pages
    // 96 and 97.
    img.put_data_page(0, {1, 2, 3});
    img.put_data_page(1, {4, 5});
    return img;
}

orvan16p_image orvan16p_sample() {
    orvan16p_image img;
    const auto t = [](int s) { return orvan18_image::pack_time(2024, 5, 6, 7, 8, s); };
    img.put_event(1, {0, 0, 0, t(9)});
    img.put_event(2, {6, 1, 0, t(10)});
    img.put_event(0, {8, 0, 0, t(11)});
    // The ring starts at record 1, the oldest, and goes on through 2 to 0, the newest, so reading
    // by index would give the wrong time order.
    img.set_ring(1, 3);
    return img;
}
