/*
 * Builds controller memory images that hold just identification bytes and an event ring. A factory
 * picks the ring's addresses, capacity and record size for one model; set_ring then writes the
 * head and count words and makes room, and the record writers fill slots by index. The caller must
 * pick the writer whose record length, 7 or 8 bytes, fits the model.
 */
#include "support/orvan45_image.h"

orvan45_image orvan45_image::orvan45(std::uint8_t major, std::uint8_t minor) {
    orvan45_image img;
    img.mod = {'J', 1, major, minor, 0, 0};
    switch (major) {
    case 1: img.head_at = 4079; break;
    case 2: img.head_at = 4082; break;
    case 3:
    case 4: img.head_at = 1912; break;
    // Zero means no head word, so set_ring skips it, and the count word lands at 2.
    default: img.head_at = 0; break;
    }
    img.count_at = img.head_at + 2;
    img.archive_at = 4100;
    img.capacity = major == 1 ? 999 : 1000;
    return img;
}

orvan45_image orvan45_image::orvan45c() {
    orvan45_image img;
    img.mod = {'R', 1, 1, 'A'};
    img.head_at = 20842;
    img.count_at = 20840;
    img.archive_at = 20844;
    img.record_size = 8;
    return img;
}

orvan45_image orvan45_image::orvan45uk(std::uint8_t release) {
    orvan45_image img;
    img.mod = {0x86, release, 0, 0};
    img.head_at = 154;
    img.count_at = 156;
    img.archive_at = 158;
    img.capacity = 550;
    return img;
}

void orvan45_image::set_ring(std::uint16_t head, std::uint16_t count) {
    if (head_at) put_u16(head_at, head);
    put_u16(count_at, count);
    // Grows and never shrinks, so records already there survive: three 7-byte records at 4100 need
    // 4121 bytes.
    const std::uint32_t end = archive_at + record_size * count;
    if (memory.size() < end) memory.resize(end, 0);
}

void orvan45_image::put_event(int index, std::uint8_t category, std::uint8_t kind, std::uint8_t value,
                              const time_bytes& time) {
    const std::uint8_t r[7] = {category, kind, value, time[0], time[1], time[2], time[3]};
    put(archive_at + 7 * static_cast<std::uint32_t>(index), r, 7);
}

void orvan45_image::put_coded_event(int index, std::uint16_t code, std::uint8_t category, std::uint8_t sub,
                                    const time_bytes& time) {
    const std::uint8_t r[8] = {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
                               category, sub, time[0], time[1], time[2], time[3]};
    put(archive_at + 8 * static_cast<std::uint32_t>(index), r, 8);
}
