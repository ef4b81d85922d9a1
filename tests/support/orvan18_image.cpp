/*
 * Builds a byte image of controller memory that a reader can be run against. A constructor fixes
 * the address map, channel counts and mod bytes and sizes the memory, so the later put and set
 * calls need at most an index and values. The writers find a record at block start plus index
 * times stride and pass its bytes to the inherited put. Statistics pages are the exception and go
 * to the page store. The static helpers pack times, 12-bit samples and text, and need no image
 * object.
 */
#include "support/orvan18_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Controller byte addresses, [generation][variant].
constexpr orvan18_image::addresses address_table[2][3] = {
    {   // older firmware
        {8, 76, 1484, 1576, 1944, 4472, 4792, 7096, 7200, 0, 0, 46860, 46924, 47328, 47330, 47332},
        {8, 76, 1484, 1576, 1944, 22168, 22488, 31704, 31912, 32680, 120024, 124708, 124772, 125432,
         125434, 125446},
        {8, 76, 1484, 1576, 1944, 22168, 22488, 31704, 31912, 32680, 120024, 124508, 124572, 125232,
         125234, 125236},
    },
    {   // newer firmware
        {8, 92, 1500, 1592, 1960, 4488, 4808, 7112, 7216, 0, 0, 46876, 46940, 47344, 47346, 47348},
        {8, 92, 1500, 1592, 1960, 22184, 22504, 31720, 31928, 32696, 120040, 124724, 124788, 125448,
         125450, 125462},
        {8, 92, 1500, 1592, 1960, 22184, 22504, 31720, 31928, 32696, 120040, 124524, 124588, 125248,
         125250, 125252},
    },
};

// Strides in bytes, which must agree with address_table: block A to block B is 1408 bytes, 16
// records of 88, and block C to the outputs is 368 bytes, 8 records of 46.
constexpr std::uint32_t a_record = 88, bc_record = 46, calc_record = 576, ext_record = 96,
                        out_stride = 316, command_stride = 44, stage_stride = 224;

}  // namespace

orvan18_image::orvan18_image(int variant, generation g, std::uint8_t a1_kind, std::uint8_t c_present,
                             std::uint8_t a2_kind)
    : variant_(variant), gen_(g) {
    // Has to come before the table lookup, where variant is an array index.
    if (variant < 0 || variant > 2) throw std::invalid_argument("orvan18 variant");
    map_ = address_table[g == newer ? 1 : 0][variant];
    calculated_ = variant == 0 ? 4 : 16;
    external_ = variant == 0 ? 4 : 8;
    outputs_ = variant == 0 ? 8 : 64;
    // minor() reads variant_ and gen_, which the initializer list has already set. Variant 0 ends
    // up with 7 mod bytes, the other two with 9.
    mod = {'V', static_cast<std::uint8_t>(variant + 1), 1, minor(), 0, a1_kind, c_present};
    if (variant != 0) {
        mod.push_back(a2_kind);
        mod.push_back(0);
    }
    // The event archive is the highest block, so memory ends after its 1000 records: older variant
    // 0 gets 47332 + 8000 = 55332 bytes.
    memory.assign(map_.event_archive + 1000 * event_record_size(), 0);
}

// Takes the map and mod bytes as given, without the variant range check. The event archive must be
// the last block of the map, because memory stops at its end.
orvan18_image::orvan18_image(bytes mod_bytes, int variant, generation g, const addresses& map, int calculated,
                             int external, int outputs)
    : variant_(variant), gen_(g), map_(map), calculated_(calculated), external_(external), outputs_(outputs) {
    mod = std::move(mod_bytes);
    memory.assign(map_.event_archive + 1000 * event_record_size(), 0);
}

std::uint8_t orvan18_image::minor() const {
    if (variant_ == 1) return gen_ == newer ? 'E' : 'D';
    return gen_ == newer ? 'C' : 'B';
}

// The width counts Windows-1251 bytes, so 16 Cyrillic letters (32 bytes of UTF-8) fit a 16-byte
// field. Shorter text is padded with NULs, longer text is cut without an error, and a full field
// has no terminator.
void orvan18_image::put_text(std::uint32_t address, const std::string& utf8, std::size_t width) {
    std::string t = cp1251(utf8);
    t.resize(width, '\0');
    put(address, t.data(), width);
}

void orvan18_image::put_channel(std::uint32_t address, std::size_t record_size, const channel& c) {
    // At least 76 bytes, so that the writes up to byte 72 stay inside the buffer for 46-byte
    // records too. Only record_size bytes are copied out, which drops hh, h and stat_kind from
    // those.
    std::vector<std::uint8_t> rec(std::max<std::size_t>(record_size, 76), 0);
    auto text = [&](std::size_t at, const std::string& s, std::size_t width) {
        std::string t = cp1251(s);
        t.resize(width, '\0');
        std::memcpy(rec.data() + at, t.data(), width);
    };
    auto flt = [&](std::size_t at, float v) { std::memcpy(rec.data() + at, &v, 4); };
    text(0, c.name, 16);
    text(16, c.unit, 6);
    rec[22] = c.active ? 0x20 : 0x00;
    flt(28, c.low);
    flt(32, c.high);
    flt(36, c.ll);
    flt(40, c.l);
    // The upper pair is stored with hh before h, the reverse of their order in the struct.
    flt(52, c.hh);
    flt(56, c.h);
    // Byte 33 lies inside the float high (bytes 32-35), so flags go in after it and only when
    // non-zero; a zero would otherwise clear part of an analog limit. With high = 100
    // (0x42C80000), flags = 1 leaves 0x42C80100 there.
    if (c.flags) rec[33] = c.flags;
    rec[72] = c.stat_kind;
    put(address, rec.data(), record_size);
}

void orvan18_image::put_input_a(int record, const channel& c) {
    put_channel(map_.block_a + static_cast<std::uint32_t>(record) * a_record, a_record, c);
}
void orvan18_image::put_input_b(int record, const channel& c) {
    put_channel(map_.block_b + static_cast<std::uint32_t>(record) * bc_record, bc_record, c);
}
void orvan18_image::put_input_c(int record, const channel& c) {
    put_channel(map_.block_c + static_cast<std::uint32_t>(record) * bc_record, bc_record, c);
}
void orvan18_image::put_calculated(int i, const channel& c) {
    put_channel(map_.calculated + static_cast<std::uint32_t>(i) * calc_record, calc_record, c);
}

// Writes the name and two single bytes only; the rest of the 96-byte record keeps what it held.
// Subtype code 3 becomes 0x06 in byte 17.
void orvan18_image::put_external(int i, const std::string& name, std::uint8_t subtype_code, bool active) {
    const std::uint32_t at = map_.external + static_cast<std::uint32_t>(i) * ext_record;
    put_text(at, name, 16);
    const std::uint8_t b17 = static_cast<std::uint8_t>((subtype_code & 3) << 1);
    const std::uint8_t b19 = active ? 1 : 0;
    put(at + 17, &b17, 1);
    put(at + 19, &b19, 1);
}

void orvan18_image::put_output(int i, const std::string& name) {
    put_text(map_.outputs + static_cast<std::uint32_t>(i) * out_stride, name, 16);
}
// Variant 0 has address 0 for commands and stages in address_table, so put_command and put_stage
// are meant for variants 1 and 2.
void orvan18_image::put_command(int i, const std::string& name) {
    put_text(map_.commands + static_cast<std::uint32_t>(i) * command_stride, name, 16);
}
void orvan18_image::put_stage(int i, const std::string& name) {
    put_text(map_.stages + static_cast<std::uint32_t>(i) * stage_stride, name, 16);
}

void orvan18_image::set_stat_position(const bytes& block, std::uint8_t offset_steps) {
    put(map_.stat_position, block.data(), block.size());
    put(map_.base + 9, &offset_steps, 1);
}

// Index 3, for example, takes pages 54 and 55.
void orvan18_image::put_stat_pages(int index, const support::stat_channel_pages& p) {
    pages[static_cast<std::uint32_t>(2 * index + 48)] = p.first;
    pages[static_cast<std::uint32_t>(2 * index + 49)] = p.second;
}

void orvan18_image::put_trend(int i, const trend& t) {
    std::vector<std::uint8_t> r(40, 0);
    // An active discrete trend with sample type 2 gives 0x01 | 0x10 | 0x40 = 0x51.
    r[0] = static_cast<std::uint8_t>((t.active ? 1 : 0) | (t.sample_type & 7) << 3 | (t.discrete ? 0x40 : 0));
    // Interval code 1 with length code 2 gives 0x21; a length code above 15 loses its upper bits.
    r[1] = static_cast<std::uint8_t>((t.interval_code & 0x0F) | t.length_code << 4);
    r[2] = static_cast<std::uint8_t>(t.channel);
    r[3] = static_cast<std::uint8_t>(t.channel >> 8);
    std::memcpy(r.data() + 4, &t.low, 4);
    std::memcpy(r.data() + 8, &t.high, 4);
    std::string name = cp1251(t.name);
    name.resize(16, '\0');
    std::memcpy(r.data() + 12, name.data(), 16);
    put(map_.trend_descriptors + 40 * static_cast<std::uint32_t>(i), r.data(), r.size());
}

void orvan18_image::put_trend_position(int i, std::uint16_t last_row, std::uint16_t last_entry,
                                       std::uint16_t sect_cnt, std::uint16_t sect_len) {
    const std::uint32_t at = map_.trend_positions + 8 * static_cast<std::uint32_t>(i);
    // The entry goes first because it is the low half of the 32-bit position: row 1, entry 5
    // stands for 0x00010005.
    put_u16(at, last_entry);
    put_u16(at + 2, last_row);
    put_u16(at + 4, sect_cnt);
    put_u16(at + 6, sect_len);
}

void orvan18_image::set_group_count(std::uint8_t count) { put(map_.base + 8, &count, 1); }

void orvan18_image::put_group(int i, const std::string& name, std::array<std::uint8_t, 4> members,
                              std::array<std::uint8_t, 4> colors) {
    std::vector<std::uint8_t> r(26, 0);
    // The name is already in controller encoding, so cp1251 is not applied. Anything past 16 bytes
    // is dropped, and bytes 16-17 stay zero ahead of the members.
    std::memcpy(r.data(), name.data(), std::min<std::size_t>(name.size(), 16));
    std::copy(members.begin(), members.end(), r.begin() + 18);
    std::copy(colors.begin(), colors.end(), r.begin() + 22);
    put(map_.trend_groups + 26 * static_cast<std::uint32_t>(i), r.data(), r.size());
}

void orvan18_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(map_.event_count, count);
    put_u16(map_.event_head, head);
}

// index is the slot in the archive, not an age; the head and the count come from set_ring alone.
void orvan18_image::put_event(int index, const event& e) {
    std::vector<std::uint8_t> r(event_record_size(), 0);
    r[0] = static_cast<std::uint8_t>(e.code);
    r[1] = static_cast<std::uint8_t>(e.code >> 8);
    // The mask keeps the category out of the newest bit: category 5 marked newest gives 0x85.
    r[2] = static_cast<std::uint8_t>((e.category & 0x7F) | (e.newest ? 0x80 : 0));
    r[3] = e.sub;
    std::copy(e.time.begin(), e.time.end(), r.begin() + 4);
    // An 8-byte record has no byte 8, so the write depends on the size.
    if (r.size() == 12) r[8] = e.hundredths;
    put(map_.event_archive + static_cast<std::uint32_t>(index) * event_record_size(), r.data(), r.size());
}

// Month and year are split over the spare top bits of the four bytes, which limits years to
// 2000-2063. 2025-06-07 08:09:10 has m = 5 and y = 25 and packs to 0x4A, 0x49, 0x28, 0x67.
std::array<std::uint8_t, 4> orvan18_image::pack_time(int year, int month, int day, int hour, int minute,
                                                     int second) {
    const int m = month - 1, y = year - 2000;
    return {static_cast<std::uint8_t>(second | (m & 3) << 6), static_cast<std::uint8_t>(minute | (m >> 2) << 6),
            static_cast<std::uint8_t>(hour | (y & 7) << 5), static_cast<std::uint8_t>(day | (y >> 3) << 5)};
}

std::array<std::uint8_t, 4> orvan18_image::pack_time(std::chrono::sys_seconds t) {
    using namespace std::chrono;
    // floor rounds down for times before 1970 as well, so t - day is never negative.
    const sys_days day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<seconds> hms{t - day};
    return pack_time(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                     static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                     static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
}

orvan18_image::bytes orvan18_image::pack_12bit_page(std::uint32_t page_size, const std::vector<unsigned>& codes) {
    // Filling with 0xFF makes each sample without a code read as 0xFFF, including the second half
    // of the last pair when the count is odd.
    bytes data(page_size, 0xFF);
    // Stops at the last whole triple: a 256-byte page holds 170 samples, and further codes are
    // dropped.
    for (std::size_t i = 0; i < codes.size() && i / 2 * 3 + 2 < data.size(); ++i) {
        const unsigned v = codes[i] & 0xFFF;
        std::uint8_t* triple = data.data() + i / 2 * 3;
        // The two samples share the middle byte, so each branch keeps the other's nibble. Codes
        // 0x123 and 0x456 give 0x23, 0x41, 0x56.
        if (i % 2 == 0) {
            triple[0] = static_cast<std::uint8_t>(v);
            triple[1] = static_cast<std::uint8_t>((triple[1] & 0xF0) | v >> 8);
        } else {
            triple[2] = static_cast<std::uint8_t>(v);
            triple[1] = static_cast<std::uint8_t>((triple[1] & 0x0F) | (v >> 8) << 4);
        }
    }
    return data;
}

// Decodes one- and two-byte UTF-8 sequences and throws on anything longer, on a cut-off sequence
// and on letters outside the mapping. The letters U+0410 to U+044F form one run from 0xC0, so
// U+0416 becomes 0xC6; U+0401, U+0451 and the degree sign lie outside it and are mapped singly.
std::string orvan18_image::cp1251(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned cp;
        if (c < 0x80) {
            cp = c;
            i += 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            cp = (c & 0x1Fu) << 6 | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            throw std::invalid_argument("cp1251: unsupported character");
        }
        if (cp < 0x80)
            out.push_back(static_cast<char>(cp));
        else if (cp >= 0x410 && cp <= 0x44F)
            out.push_back(static_cast<char>(0xC0 + (cp - 0x410)));
        else if (cp == 0x401)
            out.push_back(static_cast<char>(0xA8));
        else if (cp == 0x451)
            out.push_back(static_cast<char>(0xB8));
        else if (cp == 0xB0)
            out.push_back(static_cast<char>(0xB0));
        else
            throw std::invalid_argument("cp1251: unsupported character");
    }
    return out;
}
