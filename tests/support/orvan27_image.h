#pragma once
// Memory images of orvan27 ('I') and orvan78 ('G', 'H') controllers, laid
// out from their memory maps apart from the readers' tables.
//
// Packed dates of these letters keep the year's bits 3-4 in bits 5-6 of the
// last byte; its bit 7 belongs to the record ('G', 'H': the limit flag).
//
// orvan27: head index (16-bit) at 1; the event archive (6575; 5375 for 2B;
// 6582 for 2C and 2D): 250 kind bytes, then per slot s a packed date at
// 250 + 5 s and a value byte at 254 + 5 s. Trend header at 50: count, table
// pages code. Trend descriptors (4335; 3135 for 2B; 4342 for 2C and 2D) of
// 33 bytes: 0 active, 1 interval code | length code << 4, 2 device,
// 3 channel, 4-5 last row << 12 | last entry, 6 sect_cnt, 7 sect_len,
// 8-11 low and 12-15 high as raw 32 bits, 18-26 name, 27-32 unit (controller
// text, table flag clear). Trend n's table pages from n x pages, 6-byte
// rows; data pages from 192.
//
// orvan78: head index (16-bit) at 1; records of 5 bytes, or 6 when the major
// number's high nibble is 7: event byte, packed date (bit 7 of its last byte
// = upper limit), cause. Archive by the major's low nibble: 10, 11 → 1302
// ('G') / 3468 ('H'); 13 → 1303 / 3469; 14 → 1312 / 3478; none otherwise.
// 300 records ('G'), 100 ('H' with a cause byte) or 125 ('H').

#include <array>
#include <cstdint>
#include <string>

#include "support/image_bytes.h"

namespace support {
std::array<std::uint8_t, 4> pack_time_60(int year, int month, int day, int hour, int minute, int second,
                                         bool bit7 = false);
}  // namespace support

class orvan27_image : public support::controller_image {
public:
    orvan27_image(std::uint8_t major, char minor);

    std::uint32_t event_archive() const { return archive_; }
    std::uint32_t trend_descriptors() const { return descriptors_; }

    void set_head(std::uint16_t head) { put_u16(1, head); }
    void put_event(int slot, std::uint8_t kind, std::uint8_t value, const std::array<std::uint8_t, 4>& time);

    void set_trend_header(std::uint8_t count, std::uint8_t pages_code);
    struct trend {
        std::uint8_t active = 1;
        std::uint8_t interval_code = 1, length_code = 0;
        std::uint8_t device = 0, channel = 0;
        std::uint16_t position = 0xFFFF;
        std::uint8_t sect_cnt = 0, sect_len = 0;
        std::uint32_t low_bits = 0, high_bits = 0;
        std::string name, unit;
    };
    void put_trend(int i, const trend& t);

private:
    std::uint32_t archive_, descriptors_;
};

class orvan78_image : public support::controller_image {
public:
    // 'G' (8 mod bytes, major at 7) or 'H' (9 mod bytes, major at 8).
    orvan78_image(char letter, std::uint8_t major);

    std::uint32_t archive() const { return archive_; }
    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t record_size() const { return record_; }

    void set_head(std::uint16_t head) { put_u16(1, head); }
    void put_event(int index, std::uint8_t e, const std::array<std::uint8_t, 4>& time, bool upper,
                   std::uint8_t cause = 0);

private:
    std::uint32_t archive_, capacity_, record_;
};

// An 'I' controller of version 2C: head 249 and four events, oldest first:
//   2024-05-06 07:08:09 "Вход 01: выход за границы нижней предупредительной уставки",
//   07:08:10 "Вход 06: срабатывание",
//   07:08:11 "Выход 71: срабатывание блокировки. Первопричина Таймер 03",
//   07:08:12 "Изменение конфигурации контроллера";
// two trends of 8 table pages: trend 0 "ГИД" in "м3" on channel 3, a sample
// a second, scale 0..4094.5, samples 1, 2, 3 from 2024-03-01 12:00:00 and
// 4, 5 from 12:30:00; trend 1 "Д2" in "%" on device 1 channel 2, a sample
// each 500 ms, scale 1..100, samples 10 from 2024-03-02 08:00:00 and
// 20, 30 from 09:00:00.
orvan27_image orvan27_sample();
// 'G' with major 0x7A (300 records with a cause at 1302) or 'H' with major
// 0x5D (125 records without one at 3469): head at the last record, three
// events from 2024-05-06 07:08:09 a second apart, oldest first:
//   'G': "Вход 05: выход за границы верхней аварийной уставки",
//        "Выход 03: срабатывание блокировки. Первопричина: выход 02",
//        "Вход 02: выход за границы нижней предупредительной уставки (зона 3)";
//   'H': the same first and last, "Выход 03: срабатывание" between.
orvan78_image orvan78_sample(char letter);
