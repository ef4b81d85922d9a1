// orvan78 ('G' ОРВАН-8, 'H' ОРВАН-7): the event layout by firmware major
// number, the texts with their cause names, the ring walk; read from images
// laid out by tests/support/orvan27_image.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/image_rig.h"
#include "models/orvan78/orvan78.h"
#include "support/orvan27_image.h"
#include "support/test_family.h"

namespace {

struct rig : image_rig {
    using image_rig::image_rig;
    orvan78::event_log& log() { return dynamic_cast<orvan78::event_log&>(*dev.get_event_log()); }
};

TEST(orvan78_model, layout_by_major_number) {
    struct row {
        char letter;
        std::uint8_t major;
        std::int32_t archive, capacity, record_size;
    };
    const row rows[] = {
        {'G', 0x7A, 1302, 300, 6}, {'G', 0x7B, 1302, 300, 6}, {'G', 0x7D, 1303, 300, 6}, {'G', 0x7E, 1312, 300, 6},
        {'G', 0x5A, 1302, 300, 5}, {'G', 0x7C, 0, 300, 6},    {'G', 0x00, 0, 300, 5},    {'H', 0x5D, 3469, 125, 5},
        {'H', 0x7A, 3468, 100, 6}, {'H', 0x6E, 3478, 125, 5}, {'H', 0x7C, 0, 100, 6},    {'H', 0x7F, 0, 100, 6},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(1, r.letter) + " " + std::to_string(r.major));
        orvan78_image img(r.letter, r.major);
        device d{1};
        d.set_mod(img.mod, true);
        EXPECT_EQ(d.model_name(), r.letter == 'G' ? L"ОРВАН-8" : L"ОРВАН-7");
        EXPECT_FALSE(d.get_configuration() || d.get_trend_groups() || d.get_statistics() || d.get_system_event_log());
        auto& log = *d.get_event_log();
        EXPECT_EQ(std::make_tuple(log.archive_address(), log.max_records(), log.record_size(), log.count_address()),
                  std::make_tuple(r.archive, r.capacity, r.record_size, 0));
        EXPECT_EQ(log.head_address(), r.archive != 0 ? 1 : 0);
        EXPECT_TRUE(log.type_filter_codes().empty());
    }
    // A mod too short to hold the major number.
    for (const byte_vector& mod : {byte_vector{'G', 0, 0, 0, 0, 0, 0}, byte_vector{'H', 0, 0, 0, 0, 0, 0, 0x7A}}) {
        device d{1};
        d.set_mod(mod, true);
        test_family::memory_protocol p;
        EXPECT_THROW(d.get_event_log()->read(p), device::invalid_mod);
        EXPECT_TRUE(p.memory_reads.empty());
    }
}

TEST(orvan78_events, texts_of_every_class) {
    struct row {
        char letter;
        std::uint8_t e, cause;
        bool upper;
        const char* text;
    };
    const row rows[] = {
        {'G', 0xC5, 255, true, "Вход 05: выход за границы верхней аварийной уставки"},
        {'G', 0xC5, 255, false, "Вход 05: выход за границы нижней аварийной уставки"},
        {'G', 0x62, 255, false, "Вход 02: выход за границы нижней предупредительной уставки (зона 3)"},
        {'G', 0x3E, 0, true, "Вход 30: выход за границы верхней предупредительной уставки (зона 1)"},
        {'H', 0x41, 0, false, "Вход 01: выход за границы нижней предупредительной уставки (зона 2)"},
        {'H', 0x81, 0, false, "Вход 01: выход за границы нижней предупредительной уставки (зона 4)"},
        {'G', 0xA1, 0, true, "Вход 01: выход за границы верхней предупредительной уставки (зона 5)"},
        {'G', 0x0C, 7, false, "Вход 12: срабатывание/обрыв"},
        {'G', 0xE3, 17, false, "Выход 03: срабатывание блокировки. Первопричина: выход 02"},
        {'G', 0xE3, 30, false, "Выход 03: срабатывание блокировки. Первопричина: таймер 05"},
        {'G', 0xE3, 40, false, "Выход 03: срабатывание блокировки. Первопричина: неизвестна, cause: 40"},
        {'G', 0xE3, 0, false, "Выход 03: срабатывание блокировки. Первопричина: вход 01"},
        {'G', 0xE3, 15, false, "Выход 03: срабатывание блокировки. Первопричина: вход 16"},
        {'G', 0xE3, 16, false, "Выход 03: срабатывание блокировки. Первопричина: выход 01"},
        {'G', 0xE3, 25, false, "Выход 03: срабатывание блокировки. Первопричина: выход 10"},
        {'G', 0xE3, 26, false, "Выход 03: срабатывание блокировки. Первопричина: таймер 01"},
        {'G', 0xE3, 35, false, "Выход 03: срабатывание блокировки. Первопричина: таймер 10"},
        {'G', 0xE3, 36, false, "Выход 03: срабатывание блокировки. Первопричина: неизвестна, cause: 36"},
        {'G', 0xE3, 253, false, "Выход 03: срабатывание"},
        {'G', 0xE3, 255, true, "Выход 03: срабатывание"},
        {'G', 0xFE, 254, false, "Выход 30: возврат в нормальное состояние"},
        {'H', 0xE3, 17, false, "Выход 03: срабатывание блокировки. Первопричина: вход 18"},
        {'H', 0xE3, 29, false, "Выход 03: срабатывание блокировки. Первопричина: вход 30"},
        {'H', 0xE3, 30, false, "Выход 03: срабатывание блокировки. Первопричина: выход 01"},
        {'H', 0xE3, 59, false, "Выход 03: срабатывание блокировки. Первопричина: выход 30"},
        {'H', 0xE3, 60, false, "Выход 03: срабатывание блокировки. Первопричина: таймер 01"},
        {'H', 0xE3, 69, false, "Выход 03: срабатывание блокировки. Первопричина: таймер 10"},
        {'H', 0xE3, 70, false, "Выход 03: срабатывание блокировки. Первопричина: неизвестна, cause: 70"},
        {'G', 0x00, 0, false, ""},
        {'G', 0x1F, 0, false, ""},
        {'H', 0xE0, 0, false, ""},
        {'H', 0xFF, 0, true, ""},
    };
    for (const row& r : rows) {
        orvan78_image img(r.letter, 0x7A);
        rig x(img);
        EXPECT_EQ(x.log().event_text(r.e, r.cause, r.upper), r.text)
            << r.letter << " " << int(r.e) << " " << int(r.cause);
    }
}

TEST(orvan78_events, g_with_a_cause_byte) {
    const orvan78_image img = orvan78_sample('G');
    rig r(img);
    const event_list l = r.log().read(r.p);
    EXPECT_EQ(event_texts(l),
              (std::vector<std::string>{"Вход 05: выход за границы верхней аварийной уставки",
                                        "Выход 03: срабатывание блокировки. Первопричина: выход 02",
                                        "Вход 02: выход за границы нижней предупредительной уставки (зона 3)"}));
    ASSERT_EQ(l.size(), 3u);
    // The limit flag is no part of the year.
    EXPECT_EQ(l[0], (event_record{-1, timestamp(2024, 5, 6, 7, 8, 9),
                                  L"Вход 05: выход за границы верхней аварийной уставки", 0xC5, 0, 1}));
    EXPECT_EQ(std::make_tuple(l[1].category, l[1].code, l[1].subcode),
              std::make_tuple(std::uint8_t{0xE3}, std::uint16_t{17}, std::uint8_t{0}));
    EXPECT_FALSE(l.subsecond);
    ASSERT_EQ(r.p.memory_reads.size(), 2u);
    EXPECT_EQ(r.p.memory_reads[1].address, 1302u);
    EXPECT_EQ(r.p.memory_reads[1].length, 1800u);
}

TEST(orvan78_events, h_without_one) {
    const orvan78_image img = orvan78_sample('H');
    rig r(img);
    const event_list l = r.log().read(r.p);
    EXPECT_EQ(event_texts(l),
              (std::vector<std::string>{"Вход 05: выход за границы верхней аварийной уставки", "Выход 03: срабатывание",
                                        "Вход 02: выход за границы нижней предупредительной уставки (зона 3)"}));
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1].code, 255);
    EXPECT_EQ(r.p.memory_reads[1].address, 3469u);
    EXPECT_EQ(r.p.memory_reads[1].length, 625u);
}

TEST(orvan78_events, a_firmware_without_an_archive_reads_nothing) {
    orvan78_image img('H', 0x7C);
    rig r(img);
    EXPECT_TRUE(r.log().read(r.p).empty());
    EXPECT_TRUE(r.p.memory_reads.empty());
}

TEST(orvan78_events, dates) {
    orvan78_image img('G', 0x7A);
    img.set_head(0);
    img.put_event(0, 0x21, {0, 0, 0, 0}, false);
    img.put_event(1, 0x22, {0, 0, 0, 0}, true);
    img.put_event(2, 0x23, support::pack_time_60(2031, 2, 3, 4, 5, 6), true);
    rig r(img);
    const event_list l = r.log().read(r.p);
    ASSERT_EQ(l.size(), 3u);
    // A null date stays null; with the flag set it is a date as the year mask
    // gives it: day 0 of January 2000.
    EXPECT_EQ(l[0].time, timestamp());
    EXPECT_EQ(l[1].time, timestamp(2000, 1, 0, 0, 0, 0));
    EXPECT_EQ(l[1].subcode, 1);
    EXPECT_EQ(l[2].time, timestamp(2031, 2, 3, 4, 5, 6));
}

TEST(orvan78_events, a_head_outside_the_ring_is_a_corrupt_header) {
    struct row {
        char letter;
        std::uint8_t major;
        std::uint16_t head;
    };
    for (const row x : {row{'G', 0x7A, 300}, row{'G', 0x7A, 0xFFFF}, row{'H', 0x5D, 125}, row{'H', 0x7A, 100}}) {
        orvan78_image img(x.letter, x.major);
        img.set_head(x.head);
        rig r(img);
        EXPECT_THROW(r.log().read(r.p), exception) << x.letter << " " << x.head;
    }
    orvan78_image img('H', 0x7A);
    img.set_head(99);
    img.put_event(99, 0x01, support::pack_time_60(2024, 1, 1, 0, 0, 0), false);
    rig r(img);
    EXPECT_EQ(event_texts(r.log().read(r.p)), std::vector<std::string>{"Вход 01: срабатывание/обрыв"});
}

}  // namespace
