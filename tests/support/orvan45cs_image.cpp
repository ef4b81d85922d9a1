/*
 * Lays out a controller's memory as one flat byte array: fixed-size records in fixed blocks, with
 * the event ring at the end. The indexed writers compute an address as block start plus stride
 * times index, and share put_name for 16-byte names or put_input for whole input records. The
 * constructor allocates everything below the ring; set_ring adds room for the events, whose size
 * follows the firmware letter in mod[3].
 */
#include "support/orvan45cs_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/orvan18_image.h"

orvan45cs_image::orvan45cs_image(std::uint8_t minor, std::array<std::uint8_t, 4> modules,
                                 std::array<std::uint8_t, 3> bus) {
    mod = {'W', 1, 1, minor, 0, modules[0], modules[1], modules[2], modules[3], bus[0], bus[1], bus[2]};
    // Every block up to the event ring exists, empty.
    memory.assign(event_archive, 0);
}

// The resize cuts a longer name as well as padding a shorter one, so the bytes behind the field
// stay untouched.
void orvan45cs_image::put_name(std::uint32_t address, const std::string& bytes, char pad) {
    std::string t = bytes;
    t.resize(16, pad);
    put(address, t.data(), 16);
}

void orvan45cs_image::put_input(std::uint32_t address, std::size_t size, const input& c, bool analog) {
    std::vector<std::uint8_t> rec(size, 0);
    auto text = [&](std::size_t at, const std::string& s, std::size_t width) {
        // Converted before resizing, so the width counts stored bytes: a Cyrillic letter takes one
        // here but two in UTF-8.
        std::string t = orvan18_image::cp1251(s);
        t.resize(width, '\0');
        std::memcpy(rec.data() + at, t.data(), width);
    };
    text(0, c.name, 16);
    text(16, c.unit, 6);
    rec[22] = c.active ? 0x20 : 0x00;
    // Byte 34 lies inside the high limit's float at 32-35, so a record carries either the flags or
    // the limits. The limits reach byte 59, which needs the 88-byte size; 48-byte records must
    // pass analog as false.
    if (!analog) rec[34] = c.flags;
    if (analog) {
        auto flt = [&](std::size_t at, float v) { std::memcpy(rec.data() + at, &v, 4); };
        flt(28, c.low);
        flt(32, c.high);
        flt(36, c.ll);
        flt(40, c.l);
        flt(52, c.hh);
        flt(56, c.h);
    }
    put(address, rec.data(), rec.size());
}

void orvan45cs_image::put_input_a(int record, const input& c) {
    put_input(block_a + 48 * static_cast<std::uint32_t>(record), 48, c, false);
}

void orvan45cs_image::put_input_b(int record, const input& c) {
    put_input(block_b + 48 * static_cast<std::uint32_t>(record), 48, c, false);
}

static std::uint32_t bus_record(int group, int record) {
    // The group stride 1408 is 16 records of 88 bytes: group 1, record 2 is at 2516 + 1408 + 176 =
    // 4100.
    return orvan45cs_image::bus_block + 1408 * static_cast<std::uint32_t>(group) + 88 * static_cast<std::uint32_t>(record);
}

void orvan45cs_image::put_bus(int group, int record, const input& c) { put_input(bus_record(group, record), 88, c, false); }

void orvan45cs_image::put_bus_analog(int group, int record, const input& c) {
    put_input(bus_record(group, record), 88, c, true);
}

void orvan45cs_image::put_external(int k, const std::string& name, std::uint8_t byte17, bool active) {
    const std::uint32_t at = externals + 96 * static_cast<std::uint32_t>(k);
    put_name(at, orvan18_image::cp1251(name), '\0');
    put(at + 17, &byte17, 1);
    const std::uint8_t a = active ? 1 : 0;
    put(at + 19, &a, 1);
}

void orvan45cs_image::put_output_bytes(int i, const std::string& bytes, char pad) {
    put_name(outputs + 348 * static_cast<std::uint32_t>(i), bytes, pad);
}

void orvan45cs_image::put_output(int i, const std::string& utf8_name) {
    put_output_bytes(i, orvan18_image::cp1251(utf8_name));
}

void orvan45cs_image::put_command_bytes(int i, const std::string& bytes, char pad) {
    put_name(commands + 44 * static_cast<std::uint32_t>(i), bytes, pad);
}

void orvan45cs_image::put_command(int i, const std::string& utf8_name) {
    put_command_bytes(i, orvan18_image::cp1251(utf8_name));
}

void orvan45cs_image::put_stage(int i, const std::string& utf8_name) {
    put_name(stages + 224 * static_cast<std::uint32_t>(i), orvan18_image::cp1251(utf8_name), '\0');
}

void orvan45cs_image::set_ring(std::uint16_t head, std::uint16_t count) {
    put_u16(event_count, count);
    put_u16(event_head, head);
    // With 'B' and a count of 3 the ring ends at 129736 + 24 = 129760.
    const std::uint32_t end = event_archive + event_record_size() * count;
    if (memory.size() < end) memory.resize(end, 0);
}

void orvan45cs_image::put_event(int index, const event& e) {
    const std::uint32_t size = event_record_size();
    std::vector<std::uint8_t> r(size, 0);
    r[0] = static_cast<std::uint8_t>(e.code);
    r[1] = static_cast<std::uint8_t>(e.code >> 8);
    r[2] = static_cast<std::uint8_t>(e.category | (e.newest ? 0x80 : 0));
    r[3] = e.sub;
    std::copy(e.time.begin(), e.time.end(), r.begin() + 4);
    // An 8-byte record has no index 8, so the hundredths are dropped there; in a 12-byte one bytes
    // 9-11 stay zero.
    if (size == 12) r[8] = e.hundredths;
    put(event_archive + size * static_cast<std::uint32_t>(index), r.data(), r.size());
}
