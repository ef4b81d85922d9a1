/*
 * Builds test images of panels and processors of one controller family, and opens a protocol link
 * onto any such image. The constructor chooses an address map by model code and version; the put
 * and set methods compute places from it, and several of them take a zero entry as a block the
 * model lacks. Statistics values are first collected in two byte blocks and then stored either as
 * flash pages or in the memory-mapped data area. The link serves an image through dump files or
 * through a simulated controller on a local TCP port, and close takes it down again.
 */
#include "support/orvan300_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"

namespace {

// Panel, minor 'K' and above: the newest layout.
constexpr orvan300_image::addresses panel_newest = {
    .settings = 2048,          .discrete_inputs = 2168,   .analog_inputs = 23928,    .discrete_outputs = 45688,
    .analog_outputs = 54888,   .trend_descriptors = 76648, .trend_groups = 80472,   .stat_setup = 254840,
    .user_table = 260260,      .stat_position = 261540,   .trend_positions = 260964, .event_count = 262708,
    .analog_record = 68,       .user_record = 116,        .system_count = 0,
    .stat_first_page = 936,    .stat_block = 0,
    .trend_position = 8,       .group_record = 70,
};

// Panel, minor 'C' (and 'A', 'B'): 60-byte analog records, every block below its newer place.
constexpr orvan300_image::addresses panel_c = {
    .settings = 1408,          .discrete_inputs = 1508,   .analog_inputs = 23268,    .discrete_outputs = 42468,
    .analog_outputs = 51668,   .trend_descriptors = 70868, .trend_groups = 74692,   .stat_setup = 114996,
    .user_table = 119768,      .stat_position = 120680,   .trend_positions = 120392, .event_count = 121848,
    .analog_record = 60,       .user_record = 108,        .system_count = 0,
    .stat_first_page = 504,    .stat_block = 0,
    .trend_position = 4,       .group_record = 34,
};

// Large panel, major 2 (the newest large-panel layout).
constexpr orvan300_image::addresses panel_big_newest = {
    .settings = 2048,          .discrete_inputs = 2204,   .analog_inputs = 23964,    .discrete_outputs = 45724,
    .analog_outputs = 54924,   .trend_descriptors = 76684, .trend_groups = 80508,   .stat_setup = 459132,
    .user_table = 464552,      .stat_position = 466992,   .trend_positions = 466128, .event_count = 468160,
    .analog_record = 68,       .user_record = 128,        .system_count = 0,
    .stat_first_page = 0,      .stat_block = 0x1A4000,
    .trend_position = 12,      .group_record = 70,
};

// Processors: no channel blocks; the user table and the event ring.
constexpr orvan300_image::addresses processor_311 = {
    .settings = 0, .discrete_inputs = 0, .analog_inputs = 0, .discrete_outputs = 0, .analog_outputs = 0,
    .trend_descriptors = 0, .trend_groups = 0, .stat_setup = 0, .user_table = 260260, .stat_position = 0,
    .trend_positions = 0, .event_count = 220368, .analog_record = 0, .user_record = 128, .system_count = 0,
    .stat_first_page = 0, .stat_block = 0, .trend_position = 0, .group_record = 0,
};
// The one map with a system event ring: system_count is 0 in all the others, so set_ring and
// put_event called with system set throw there. The zero channel and statistics entries likewise
// make put_record, put_stat_setup and put_stat_values throw for processors.
constexpr orvan300_image::addresses processor_321 = {
    .settings = 0, .discrete_inputs = 0, .analog_inputs = 0, .discrete_outputs = 0, .analog_outputs = 0,
    .trend_descriptors = 0, .trend_groups = 0, .stat_setup = 0, .user_table = 119768, .stat_position = 0,
    .trend_positions = 0, .event_count = 0x80000, .analog_record = 0, .user_record = 128, .system_count = 644292,
    .stat_first_page = 0, .stat_block = 0, .trend_position = 0, .group_record = 0,
};

// Cyrillic letters with an entry of their own in the controller's letter
// table, by index (Windows-1251 codes); 25 is never reached.
constexpr std::uint8_t letter_codes[47] = {
    0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xC8, 0xC9, 0xCB, 0xCF, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4, 0x00, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB,
    0xEC, 0xED, 0xEF, 0xF2, 0xF4, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

}  // namespace

// Refuses any combination without a map, so a fixture can't silently use the wrong addresses. The
// two smaller panels also fix the page size at 2048 bytes, which put_stat_values uses for the
// pages it creates.
orvan300_image::orvan300_image(std::uint16_t code, std::uint8_t major, std::uint8_t minor) : code_(code) {
    switch (code) {
    case 0x0611:
    case 0x0631:
        if (major != 1 || (minor != 'K' && minor != 'L' && (minor < 'A' || minor > 'C')))
            throw std::invalid_argument("orvan300 image: no fixture layout of that panel firmware");
        // The check above lets only A, B, C, K and L through, so this comparison splits them
        // cleanly into the older and the newer layout.
        map_ = minor <= 'C' ? panel_c : panel_newest;
        page_size = 2048;
        break;
    case 0x0641:
        if (major != 2) throw std::invalid_argument("orvan300 image: large panels of major 2 only");
        map_ = panel_big_newest;
        break;
    case 0x0311: map_ = processor_311; break;
    case 0x0321:
        if (minor != 'A' && minor != 'B') throw std::invalid_argument("orvan300 image: 0x0321 with minor A or B");
        map_ = processor_321;
        break;
    default: throw std::invalid_argument("orvan300 image: unknown model code");
    }
    // The model code is split: 0x0611 puts 0x06 at byte 1 and 0x11 at byte 5.
    mod = {'q', static_cast<std::uint8_t>(code >> 8), major, minor, 0, static_cast<std::uint8_t>(code & 0xFF)};
    // Everything up to the event ring's header is there (zeros).
    memory.assign(map_.event_count + 4, 0);
}

// Converts by way of Windows-1251 and then by position in letter_codes: Г is 0xC3, index 1, and
// becomes 129. Letters missing from the table, such as Cyrillic А (0xC0), throw, so a fixture has
// to spell them with the Latin look-alike.
std::string orvan300_image::controller_text(const std::string& utf8) {
    std::string out;
    for (unsigned char b : orvan18_image::cp1251(utf8)) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            continue;
        }
        // 153 is 128 + 25, the code that index 25 of the table would produce; that is why the
        // search below skips the index.
        if (b == 0xB8) {  // ё
            out.push_back(static_cast<char>(153));
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < std::size(letter_codes) && !found; ++i)
            if (i != 25 && letter_codes[i] == b) {
                out.push_back(static_cast<char>(128 + i));
                found = true;
            }
        if (!found) throw std::invalid_argument("controller text: a letter without an entry of its own");
    }
    return out;
}

// The length is checked after encoding, where each letter takes one byte, so 20 Cyrillic letters
// fit a 20-byte field although their UTF-8 form is 40 bytes. Overlong text throws instead of being
// cut, which keeps a test from comparing against a shortened name.
support::controller_image::bytes orvan300_image::text(const std::string& utf8, std::size_t width) const {
    std::string t = ansi() ? orvan18_image::cp1251(utf8) : controller_text(utf8);
    if (t.size() > width) throw std::invalid_argument("orvan300 image: text longer than its field");
    t.resize(width, '\0');
    return bytes(t.begin(), t.end());
}

// Builds the record from zeros and writes it whole, so a second call for the same index leaves
// nothing of the first. The unit takes bytes 20 to 26 with the active flag at 27; a record without
// a unit has the flag at 20 directly. A zero discrete_inputs address stands for "no channels" on
// behalf of all four channel kinds.
void orvan300_image::put_record(std::uint32_t at, std::uint32_t size, const channel& c, std::uint32_t active_at,
                                bool unit) {
    if (map_.discrete_inputs == 0) throw std::invalid_argument("orvan300 image: a processor has no channel records");
    bytes rec(size, 0);
    const bytes name = text(c.name, 20);
    std::memcpy(rec.data(), name.data(), 20);
    if (unit) {
        const bytes u = text(c.unit, 7);
        std::memcpy(rec.data() + 20, u.data(), 7);
    }
    rec[active_at] = c.active ? 0x01 : 0x00;
    put(at, rec.data(), rec.size());
}

// The index is not checked. The block has room for 640 records before the analog inputs begin:
// 2168 + 640 * 34 = 23928 in the newest panel map.
void orvan300_image::put_discrete_input(int i, const channel& c) {
    put_record(map_.discrete_inputs + 34 * static_cast<std::uint32_t>(i), 34, c, 27, true);
}

// The stride comes from the map, 60 or 68 bytes, but the fields written here sit at the same
// offsets in both. There is room for 320 records before the discrete outputs: 23268 + 320 * 60 =
// 42468 in the older panel map.
void orvan300_image::put_analog_input(int i, const channel& c) {
    put_record(map_.analog_inputs + map_.analog_record * static_cast<std::uint32_t>(i), map_.analog_record, c, 27,
               true);
}

// These records are 23 bytes in every panel map and carry no unit, so 400 of them reach exactly to
// the analog outputs: 45688 + 400 * 23 = 54888.
void orvan300_image::put_discrete_output(int i, const channel& c) {
    put_record(map_.discrete_outputs + 23 * static_cast<std::uint32_t>(i), 23, c, 20, false);
}

void orvan300_image::put_analog_output(int i, const channel& c) {
    put_record(map_.analog_outputs + map_.analog_record * static_cast<std::uint32_t>(i), map_.analog_record, c, 27,
               true);
}

// Records are 4 bytes apart, of which the first three are written: the 16-bit number and the kind.
void orvan300_image::put_stat_setup(int record, std::uint16_t number_plus_1, std::uint8_t kind) {
    if (map_.stat_setup == 0) throw std::invalid_argument("orvan300 image: a processor has no statistics setup");
    const std::uint32_t at = map_.stat_setup + 4 * static_cast<std::uint32_t>(record);
    put_u16(at, number_plus_1);
    put(at + 2, &kind, 1);
}

// The count is stored ahead of the head, and the records follow this 4-byte header, which is where
// put_event starts.
void orvan300_image::set_ring(std::uint16_t count, std::uint16_t head, bool system) {
    const std::uint32_t at = system ? map_.system_count : map_.event_count;
    if (at == 0) throw std::invalid_argument("orvan300 image: no system event ring");
    put_u16(at, count);
    put_u16(at + 2, head);
}

// The category must stay below 0x80: it is not masked, and its top bit would read as the newest
// mark. Hundredths are stored only when event_record() gives more than 8 bytes, and are otherwise
// dropped.
void orvan300_image::put_event(int index, const event& e, bool system) {
    const std::uint32_t ring = system ? map_.system_count : map_.event_count;
    if (ring == 0) throw std::invalid_argument("orvan300 image: no system event ring");
    bytes rec(event_record(), 0);
    rec[0] = static_cast<std::uint8_t>(e.code);
    rec[1] = static_cast<std::uint8_t>(e.code >> 8);
    rec[2] = static_cast<std::uint8_t>(e.category | (e.newest ? 0x80 : 0));
    rec[3] = e.sub;
    std::memcpy(rec.data() + 4, e.time.data(), 4);
    if (rec.size() > 8) rec[8] = e.hundredths;
    put(ring + 4 + event_record() * static_cast<std::uint32_t>(index), rec.data(), rec.size());
}

// The first 4 bytes of the table are skipped. Only the 20 name bytes are written, and the rest of
// the user's record keeps what it had.
void orvan300_image::put_user(int u, const std::string& utf8) {
    const bytes name = text(utf8, 20);
    put(map_.user_table + 4 + map_.user_record * static_cast<std::uint32_t>(u), name.data(), name.size());
}

// ---- statistics

namespace {

// Takes the float's bits and stores them low byte first by shifting, so the result does not depend
// on the host's byte order. Access through at() makes a wrong offset throw instead of writing
// outside the block.
void put_f32(support::controller_image::bytes& b, std::size_t at, float v) {
    std::uint32_t w;
    std::memcpy(&w, &v, 4);
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(w >> (8 * i));
}

}  // namespace

// Both blocks start as 0xFF, so a value never set keeps that filler. The second block's size
// follows from its contents: 2 * 31 days of 13 bytes and 2 * 12 months of 5 bytes make 926, and
// with 16 and 8 bytes they make 1184.
orvan300_image::stat_values::stat_values(bool old_layout) : old(old_layout), first(1760, 0xFF), second(926, 0xFF) {
    if (old) second.assign(1184, 0xFF);
}

// A value is a float and a status byte, padded to 8 bytes in the old layout, where the three spare
// bytes stay 0xFF. Day 2, hour 3 is entry 51: offset 255 in the new layout, 408 in the old.
void orvan300_image::stat_values::hour(int d, int h, float value, std::uint8_t status) {
    const std::size_t at = (old ? 8 : 5) * static_cast<std::size_t>(24 * d + h);
    put_f32(first, at, value);
    first.at(at + 4) = status;
}

// Shifts follow the hours, 4 * 24 * 8 = 768 bytes in the old layout and 11 * 24 * 5 = 1320 in the
// new, with the previous month ahead of the current one. Day 1, shift 2 of the current month lands
// at 1320 + 220 + 20 + 10 = 1570 in the new layout.
void orvan300_image::stat_values::shift(bool previous, int d, int s, float value, std::uint8_t status) {
    const std::size_t at = old ? 768 + (previous ? 0 : 352) + 32 * d + 8 * s : 1320 + (previous ? 0 : 220) + 20 * d + 5 * s;
    put_f32(first, at, value);
    first.at(at + 4) = status;
}

// Each month always takes 31 entries, so the current month starts at 31 * 13 = 403, or 31 * 16 =
// 496 in the old layout, however long the previous month was.
void orvan300_image::stat_values::day(bool previous, int d, float val, float min, float max, std::uint8_t status) {
    const std::size_t at = old ? (previous ? 0 : 496) + 16 * d : (previous ? 0 : 403) + 13 * d;
    put_f32(second, at, val);
    put_f32(second, at + 4, min);
    put_f32(second, at + 8, max);
    second.at(at + 12) = status;
}

// Months lie behind both day tables, previous year first. Month 11 of the current year is at 806 +
// 60 + 55 = 921 in the new layout, and its status byte at 925 ends the block.
void orvan300_image::stat_values::month(bool previous, int m, float value, std::uint8_t status) {
    const std::size_t at = old ? 992 + (previous ? 0 : 96) + 8 * m : 806 + (previous ? 0 : 60) + 5 * m;
    put_f32(second, at, value);
    second.at(at + 4) = status;
}

// Gives entries of one table distinct values, so a reader that is off by an entry shows a wrong
// number: with base 0, day 2 hour 5 holds 205 and day 3 shift 2 holds 32. The previous and current
// periods get equal values, so telling those apart needs separate calls. The old layout has hours
// for 4 days only, the new one for 11.
void orvan300_image::stat_values::fill(float base, std::uint8_t status) {
    for (int d = 0; d < (old ? 4 : 11); ++d)
        for (int h = 0; h < 24; ++h) hour(d, h, base + static_cast<float>(100 * d + h), status);
    for (bool p : {true, false})
        for (int d = 0; d < 11; ++d)
            for (int s = 0; s < 4; ++s) shift(p, d, s, base + static_cast<float>(10 * d + s), status);
    for (bool p : {true, false})
        for (int d = 0; d < 31; ++d) {
            const float v = base + static_cast<float>(d);
            day(p, d, v, v - 1, v + 1, status);
        }
    for (bool p : {true, false})
        for (int m = 0; m < 12; ++m) month(p, m, base + static_cast<float>(m), status);
}

// Needs a panel map: processors have 0 for both the position block and the settings. The block is
// written at the length the caller gives it.
void orvan300_image::set_stat_position(const bytes& block, std::uint8_t offset_steps) {
    put(map_.stat_position, block.data(), block.size());
    put(map_.settings + 11, &offset_steps, 1);
}

// With a stat_block the two parts go into memory back to back, and channel 1 starts at 1720320 +
// 2686 = 1723006. That stride is 1760 + 926, so only new-layout values fit there; the old second
// part of 1184 bytes would run into the next channel. Without one, channel k gets two flash pages
// of its own, filled up with 0xFF.
void orvan300_image::put_stat_values(int k, const stat_values& v) {
    if (map_.stat_block) {
        const std::uint32_t at = map_.stat_block + 2686 * static_cast<std::uint32_t>(k);
        put(at, v.first.data(), v.first.size());
        put(at + 1760, v.second.data(), v.second.size());
        return;
    }
    if (map_.stat_first_page == 0) throw std::invalid_argument("orvan300 image: a processor keeps no statistics");
    const std::uint32_t page = map_.stat_first_page + 2 * static_cast<std::uint32_t>(k);
    bytes a(page_size, 0xFF), b(page_size, 0xFF);
    std::copy(v.first.begin(), v.first.end(), a.begin());
    std::copy(v.second.begin(), v.second.end(), b.begin());
    pages[page] = a;
    pages[page + 1] = b;
}

// ---- trends

void orvan300_image::set_trend_header(std::uint8_t b) { put(map_.settings + 3, &b, 1); }

void orvan300_image::put_trend(int i, const trend& t) {
    bytes r(32, 0);
    // Active is bit 0, s_int bits 1-2 and s_type bits 3-5; codes goes into the next byte
    // unchanged.
    r[0] = static_cast<std::uint8_t>((t.active ? 1 : 0) | (t.s_int & 3) << 1 | (t.s_type & 7) << 3);
    r[1] = t.codes;
    r[2] = static_cast<std::uint8_t>(t.channel);
    r[3] = static_cast<std::uint8_t>(t.channel >> 8);
    put_f32(r, 4, t.low);
    put_f32(r, 8, t.high);
    const bytes name = text(t.name, 20);
    std::copy(name.begin(), name.end(), r.begin() + 12);
    put(map_.trend_descriptors + 32 * static_cast<std::uint32_t>(i), r.data(), r.size());
}

// The width of a position entry selects its form. The 8-byte form stores four 16-bit values with
// the entry ahead of the row. The 4-byte form packs both into one word, row 2 and entry 5 giving
// 0x2005, so the row must stay below 16, and it keeps only the low byte of sect_cnt and sect_len.
void orvan300_image::put_table_position(int i, std::uint16_t row, std::uint16_t entry, std::uint16_t sect_cnt,
                                        std::uint16_t sect_len) {
    const std::uint32_t at = map_.trend_positions + map_.trend_position * static_cast<std::uint32_t>(i);
    if (map_.trend_position == 8) {
        put_u16(at, entry);
        put_u16(at + 2, row);
        put_u16(at + 4, sect_cnt);
        put_u16(at + 6, sect_len);
    } else if (map_.trend_position == 4) {
        put_u16(at, static_cast<std::uint16_t>(row << 12 | (entry & 0xFFF)));
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(sect_cnt), static_cast<std::uint8_t>(sect_len)};
        put(at + 2, b, 2);
    } else {
        throw std::invalid_argument("orvan300 image: no page-table positions on this module");
    }
}

// Applies to the large panel, the only map with 12-byte positions. Each 32-bit value is written as
// two halves, low one first: 0x00012345 becomes 0x2345 and then 0x0001.
void orvan300_image::put_ring_position(int i, std::uint32_t head, std::uint32_t first, std::uint32_t size) {
    if (map_.trend_position != 12) throw std::invalid_argument("orvan300 image: no ring positions on this module");
    const std::uint32_t at = map_.trend_positions + 12 * static_cast<std::uint32_t>(i);
    const std::uint32_t v[3] = {head, first, size};
    for (std::uint32_t k = 0; k < 3; ++k) {
        put_u16(at + 4 * k, static_cast<std::uint16_t>(v[k]));
        put_u16(at + 4 * k + 2, static_cast<std::uint16_t>(v[k] >> 16));
    }
}

void orvan300_image::set_group_count(std::uint8_t n) { put(map_.settings + 7, &n, 1); }

// Slots occupy bytes 22 to 33, which completes the 34-byte record; the 70-byte record adds twelve
// 16-bit colours from byte 34. For the shorter record the colours argument is ignored.
void orvan300_image::put_group(int i, const std::string& name, const std::array<std::uint8_t, 12>& slots,
                               const std::array<std::uint16_t, 12>& colors) {
    bytes r(map_.group_record, 0);
    const bytes n = text(name, 19);
    std::copy(n.begin(), n.end(), r.begin());
    std::copy(slots.begin(), slots.end(), r.begin() + 22);
    if (map_.group_record == 70)
        for (std::size_t k = 0; k < 12; ++k) {
            r[34 + 2 * k] = static_cast<std::uint8_t>(colors[k]);
            r[35 + 2 * k] = static_cast<std::uint8_t>(colors[k] >> 8);
        }
    put(map_.trend_groups + map_.group_record * static_cast<std::uint32_t>(i), r.data(), r.size());
}

// ---- links

image_link::image_link(const support::controller_image& image, image_transport how, const std::filesystem::path& dir,
                       process_hook* hook) {
    // This path needs no server, so controller_ and server_ stay empty, and close has to allow for
    // that.
    if (how == image_transport::dump_files) {
        p_ = std::make_unique<comm::datfile>(support::write_dump_files(dir, "01234", image.dump()), hook, nullptr);
        return;
    }
    controller_ = std::make_unique<support::controller_sim>(image.dump(), 5, comm::framing::tcp);
    // The fault is injected before the server starts, so it is in place before the link can send
    // its first request.
    controller_->inject({support::fault_kind::bad_crc});
    server_ = std::make_unique<support::sim_server>(*controller_);
    // The server has to be running before the link is made, since the port number passed to the
    // link is asked from it. The same 5 is given to the simulator and to the protocol object.
    server_->start();
    p_ = std::make_unique<comm::orvbus>(std::make_unique<comm::tcp_link>("127.0.0.1", server_->port(), hook, nullptr),
                                        5, hook, nullptr);
}

image_link::~image_link() { close(); }

// The client goes first, then the server is stopped and released, while the simulated controller
// it was built on lives until the link itself is destroyed. A second call finds both pointers
// empty and does nothing, so closing by hand before the destructor runs is fine.
void image_link::close() {
    p_.reset();
    if (server_) server_->stop();
    server_.reset();
}
