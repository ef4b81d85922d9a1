// orvan27 ('I'): addresses by version, the event archive of 250 slots and its
// texts, trend header and descriptors; read from images laid out by
// tests/support/orvan27_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "models/image_rig.h"
#include "models/orvan27/orvan27.h"
#include "support/dump_files.h"
#include "support/orvan27_image.h"
#include "support/test_family.h"

namespace {

// Shared fixture built on image_rig, whose inherited constructors take the laid-out image. It adds
// typed access to the two parts under test, so a test can go from image to log().read or
// trends().read without repeating casts.
struct rig : image_rig {
    using image_rig::image_rig;
    event_log& log() { return *dev.get_event_log(); }
    // Casting to a reference throws std::bad_cast when the device hands out another trend class,
    // so a wrong factory choice ends the test here instead of letting it run on generic fields.
    orvan27::trend_groups& trends() { return dynamic_cast<orvan27::trend_groups&>(*dev.get_trend_groups()); }
};

// Sets a bare mod for each version and asks the parts for their addresses; no image or protocol is
// involved. The minor letter alone can move the blocks: 2 B, 2 C and 2 E give three different
// archive addresses.
TEST(orvan27_model, parts_and_addresses_by_version) {
    struct row {
        std::uint8_t major;
        char minor;
        std::uint32_t archive, descriptors;
    };
    // In each row the descriptors lie 2240 bytes before the archive, for example 6575 - 4335 and
    // 5375 - 3135. A row that breaks this distance is probably mistyped.
    const row rows[] = {
        {1, 'A', 6575, 4335}, {1, 'C', 6575, 4335}, {2, 'A', 6575, 4335}, {2, 'B', 5375, 3135},
        {2, 'C', 6582, 4342}, {2, 'D', 6582, 4342}, {2, 'E', 6575, 4335}, {3, 'A', 6575, 4335},
        {3, 'C', 6575, 4335}, {0, 'B', 6575, 4335},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.major) + r.minor);
        device d{1};
        d.set_mod({'I', 0, r.major, static_cast<std::uint8_t>(r.minor)}, true);
        EXPECT_EQ(d.model_name(), L"ОРВАН-27");
        EXPECT_FALSE(d.get_configuration() || d.get_statistics() || d.get_system_event_log());
        auto& log = *d.get_event_log();
        // The log reports 300 records of 5 bytes although the ring has 250 slots. The product,
        // 1500, is the true archive size: 250 kind bytes plus 250 slots of 5 bytes.
        EXPECT_EQ(std::make_tuple(log.head_address(), log.count_address(), log.archive_address(), log.max_records(),
                                  log.record_size()),
                  std::make_tuple(1, 0, static_cast<std::int32_t>(r.archive), 300, 5));
        EXPECT_EQ(log.type_filter_codes(), (event_log::codes{25, 26, 27, 28, 29, 30}));
        auto& trends = *d.get_trend_groups();
        EXPECT_EQ(trends.descriptors_address(), static_cast<std::int32_t>(r.descriptors));
        EXPECT_EQ(std::make_tuple(trends.header_address(), trends.header_size(), trends.descriptor_size()),
                  std::make_tuple(50, 2, 33));
    }
    // The mod stops before the minor byte. Setting it and getting the log still work; the error
    // comes when an address that depends on the version is asked for.
    device shortened{1};
    shortened.set_mod({'I', 0, 2}, true);
    EXPECT_THROW(shortened.get_event_log()->archive_address(), device::invalid_mod);
}

// Calls event_text directly with the parts of a kind byte. The low five bits less one are the
// index and the top three bits the class, so 0xE3 becomes index 2, class 7: output 03.
TEST(orvan27_events, texts_of_every_class_and_code) {
    struct row {
        std::uint8_t kind, value;
        const char* text;
    };
    // For class 7 the value names the cause: 0-47 an input, 48-67 an output, 68-77 a timer, 78-142
    // a network parameter. The rows at 143 and 253 give no cause, 254 is a return to normal and
    // 255 a plain trip. At index 24 the same value also names the output, so 0xF9 with 70 is
    // output 71 tripped by timer 70 - 68 + 1 = 3. For kind 0x1F the module number in the rows is
    // the low three bits plus one, with 7 wrapping to 0.
    const row rows[] = {
        {0x21, 0, "Вход 01: выход за границы нижней предупредительной уставки"},
        {0x19, 5, "Вход 06: срабатывание"},
        {0x1C, 13, "Неизвестная системная ошибка: 13"},
        {0xF9, 70, "Выход 71: срабатывание блокировки. Первопричина Таймер 03"},
        // inputs 0-23 by class
        {0x05, 9, "Вход 05: срабатывание"},
        {0x42, 1, "Вход 02: выход за границы верхней предупредительной уставки"},
        {0x63, 0, "Вход 03: выход за границы нижней предупредительной уставки"},
        {0x84, 2, "Вход 04: выход за границы верхней предупредительной уставки"},
        {0xB8, 0, "Вход 24: выход за границы нижней предупредительной уставки"},
        {0xC1, 1, "Вход 01: выход за границы верхней аварийной уставки"},
        {0xC2, 0, "Вход 02: выход за границы нижней аварийной уставки"},
        // index 24: the input or output number is the value
        {0x39, 0, "Вход 01: выход за границы нижней предупредительной уставки"},
        {0xD9, 7, "Вход 08: выход за границы верхней аварийной уставки"},
        // outputs
        {0xE1, 254, "Выход 01: возврат в нормальное состояние"},
        {0xE2, 255, "Выход 02: срабатывание"},
        {0xE3, 143, "Выход 03: срабатывание"},
        {0xE3, 253, "Выход 03: срабатывание"},
        {0xE3, 142, "Выход 03: срабатывание блокировки. Первопричина Сетевой параметр 65"},
        {0xE3, 78, "Выход 03: срабатывание блокировки. Первопричина Сетевой параметр 01"},
        {0xE3, 77, "Выход 03: срабатывание блокировки. Первопричина Таймер 10"},
        {0xE3, 68, "Выход 03: срабатывание блокировки. Первопричина Таймер 01"},
        {0xE3, 67, "Выход 03: срабатывание блокировки. Первопричина Выход 20"},
        {0xE3, 48, "Выход 03: срабатывание блокировки. Первопричина Выход 01"},
        {0xE3, 47, "Выход 03: срабатывание блокировки. Первопричина Вход 48"},
        {0xE3, 0, "Выход 03: срабатывание блокировки. Первопричина Вход 01"},
        {0xF9, 254, "Выход 255: возврат в нормальное состояние"},
        // system events: the class does not count
        {0x1A, 7, "Ошибка опроса контроллера 07"},
        {0x7A, 123, "Ошибка опроса контроллера 123"},
        {0x1B, 3, "Обрыв датчика на входе 04"},
        {0x1C, 1, "Включение контроллера"},
        {0x1C, 2, "Очистка архива событий"},
        {0x1C, 3, "Изменение конфигурации контроллера"},
        {0x1C, 4, "Отключение блокировок"},
        {0x1C, 5, "Включение блокировок"},
        {0x1C, 6, "Отключение контроллера"},
        {0x1C, 7, "Изменение времени контроллера"},
        {0x3C, 8, "Загрузка конфигурации контроллера"},
        {0x1C, 9, "Ошибка ввода пароля"},
        {0x1C, 10, "Ошибка тренда"},
        {0x1C, 11, "Ошибка конфигурации"},
        {0x1C, 12, "Ошибка дублирования"},
        {0x1C, 0, "Неизвестная системная ошибка: 00"},
        {0x1D, 0, "Восстановление датчика на входе 01"},
        {0x1E, 11, "Вход 12: возврат в нормальное состояние"},
        {0x1F, 0x40, "Ошибка опроса внешнего входного модуля 1"},
        {0x1F, 0xC6, "Ошибка опроса внешнего входного модуля 7"},
        {0x1F, 0x82, "Ошибка опроса внешнего выходного модуля 3"},
        {0x1F, 0x07, "Ошибка опроса внутреннего входного модуля 0"},
        {0xFF, 0x01, "Ошибка опроса внутреннего входного модуля 2"},
    };
    // The subtraction is unsigned, so a kind whose low five bits are zero would wrap to a huge
    // index. Such kinds mark empty slots and have no row here.
    for (const row& r : rows)
        EXPECT_EQ(orvan27::event_text((r.kind & 0x1F) - 1u, r.kind >> 5u, r.value), r.text)
            << std::hex << int(r.kind) << " " << std::dec << int(r.value);
}

// Fills the ring so that each event carries its own slot number, which makes the order of the
// result show the path of the walk.
TEST(orvan27_events, the_walk_from_the_head) {
    orvan27_image img(3, 'A');
    const auto t = support::pack_time_60(2024, 5, 6, 7, 8, 9);
    // Index 24, class 0: the value names the input, and so the slot.
    for (int s = 0; s < 250; ++s) img.put_event(s, 0x19, static_cast<std::uint8_t>(s), t);
    // Both forms of an empty slot are planted. 0xE0 has class bits set but low bits of zero, so a
    // check for a zero byte alone would let it through.
    img.put_event(10, 0x00, 10, t);  // empty slot
    img.put_event(11, 0xE0, 11, t);  // kind 0: empty too
    // With the head on the last slot the walk has to wrap at once: 249, then 0, 1 and so on up to
    // 248.
    img.set_head(249);
    rig r(img);
    const event_list l = r.log().read(r.p);
    std::vector<std::uint8_t> order;
    // The subcode holds the value byte, here the slot number. 249 still fits in a byte, so no two
    // slots look alike.
    for (auto& e : l) order.push_back(e.subcode);
    std::vector<std::uint8_t> expected{249};
    for (int s = 0; s < 249; ++s)
        if (s != 10 && s != 11) expected.push_back(static_cast<std::uint8_t>(s));
    EXPECT_EQ(order, expected);
    EXPECT_EQ(to_utf8(l[0].text), "Вход 250: срабатывание");
    EXPECT_FALSE(l.subsecond);
    // The head word, then the whole archive: 250 kind bytes and 250 slots of five.
    ASSERT_EQ(r.p.memory_reads.size(), 2u);
    // The head is fetched from address 1 and the archive in one further request. A change that
    // reads slot by slot fails on the count of reads above.
    EXPECT_EQ(r.p.memory_reads[0].address, 1u);
    EXPECT_EQ(r.p.memory_reads[1].address, 6575u);
    EXPECT_EQ(r.p.memory_reads[1].length, 1500u);
}

// Checks how one record's bytes spread over the event fields, and that a date of zeros costs the
// event its time but not its place in the list.
TEST(orvan27_events, record_fields_and_dates) {
    orvan27_image img(2, 'C');
    // Bit 7 of a date's last byte is not part of the year.
    img.put_event(0, 0x62, 1, support::pack_time_60(2025, 12, 31, 23, 59, 58, true));
    // Four zero bytes are no valid date. The event is kept with a default timestamp, and its kind
    // 0x1C still gives category 27 and class 0.
    img.put_event(1, 0x1C, 1, {0, 0, 0, 0});
    img.set_head(0);
    rig r(img);
    const event_list l = r.log().read(r.p);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0], (event_record{-1, timestamp(2025, 12, 31, 23, 59, 58),
                                  L"Вход 02: выход за границы верхней предупредительной уставки", 1, 3, 1}));
    EXPECT_EQ(l[1].time, timestamp());
    EXPECT_EQ(std::make_tuple(l[1].category, l[1].code, l[1].subcode),
              std::make_tuple(std::uint8_t{27}, std::uint16_t{0}, std::uint8_t{1}));
    EXPECT_EQ(r.p.memory_reads[1].address, 6582u);
}

// The bound is the 250 real slots, not the 300 that max_records reports. 250 is the first bad
// value, 299 would pass a check against 300, and 0xFFFF is what an erased word holds.
TEST(orvan27_events, a_head_outside_the_slots_is_a_corrupt_header) {
    for (std::uint16_t head : {std::uint16_t{250}, std::uint16_t{299}, std::uint16_t{0xFFFF}}) {
        orvan27_image img(1, 'A');
        img.put_event(0, 0x19, 0, support::pack_time_60(2024, 1, 1, 0, 0, 0));
        img.set_head(head);
        rig r(img);
        EXPECT_THROW(r.log().read(r.p), exception) << head;
    }
    rig r(orvan27_image(1, 'A'));
    try {
        // decode is called without a protocol, on a buffer of the right length, so the head is the
        // sole cause of the error and its exact text can be compared.
        r.log().decode(std::vector<std::uint8_t>(1500), 0xFFFF, 300);
        ADD_FAILURE() << "an erased head was walked";
    } catch (const exception& e) {
        EXPECT_STREQ(e.what(), "Ошибка заголовка архива событий: начало кольца 65535 за пределами ёмкости архива 250");
    }
    // A buffer shorter than the archive: a data error, never a read past it.
    EXPECT_THROW(r.log().decode(std::vector<std::uint8_t>(1499), 0, 300), models::data_error);
}

// Cuts the dump inside the archive and reads it through the real dump reader. The error has to
// surface as the reader's own type, not as a shorter list of events.
TEST(orvan27_events, a_dump_file_that_ends_early_is_a_read_error) {
    orvan27_image img(2, 'B');
    support::dump_image dump = img.dump();
    // For version 2 B the archive starts at 5375, so 1000 of its 1500 bytes remain. The head word
    // near the start of memory is intact, and the failure comes from the second read.
    dump.memory[0].resize(5375 + 1000);
    support::temp_dir dir("orvan27_short");
    // The directory is declared before the reader so that it is destroyed after it; the other
    // order would remove the files under an open reader.
    comm::datfile file(support::write_dump_files(dir.path(), "0027", dump), nullptr, nullptr);
    device d{1};
    d.set_mod(file.identify(), true);
    EXPECT_THROW(d.get_event_log()->read(file), comm::datfile::read_error);
}

// ---- trends

TEST(orvan27_trends, header) {
    struct row {
        std::vector<std::uint8_t> bytes;
        std::uint32_t trends, pages, first;
    };
    const row rows[] = {
        {{5, 2}, 5, 6, 192},  {{1, 0}, 1, 12, 192}, {{16, 1}, 16, 8, 192}, {{3, 3}, 3, 3, 192},
        {{4, 9}, 4, 3, 192},  {{0, 0}, 0, 12, 192}, {{5}, 0, 0, 0},        {{}, 0, 0, 0},
    };
    rig r(orvan27_image(1, 'A'));
    for (const row& x : rows) {
        // One rig serves all rows, so the short headers at the end also prove that values left by
        // earlier rows are cleared.
        r.trends().parse_header(x.bytes);
        EXPECT_EQ(std::make_tuple(r.trends().trend_count, r.trends().table_pages, r.trends().first_data_page),
                  std::make_tuple(x.trends, x.pages, x.first))
            << x.bytes.size();
    }
}

// Lays out four descriptors, one of them inactive, and checks the decoded fields, the fallback for
// unknown codes and the default name.
TEST(orvan27_trends, descriptors) {
    orvan27_image img(3, 'A');
    img.set_trend_header(4, 0);
    orvan27_image::trend a;
    a.interval_code = 6;
    a.length_code = 9;
    a.device = 2;
    a.channel = 7;
    // The top four bits give the last row and the low bits the last entry, so 0x2005 is expected
    // as row 2, entry 5.
    a.position = 0x2005;
    a.sect_cnt = 3;
    a.sect_len = 10;
    a.low_bits = 0x00000064;  // the integer 100 as it stands: a tiny float, not 100
    a.high_bits = 0x42C80000;
    a.name = "ГИД-1";
    a.unit = "м3/ч";
    img.put_trend(0, a);
    orvan27_image::trend codes;
    // Codes 7 and 10 lie just past the last ones accepted, as do 15 and 15 further down. They must
    // give zero durations and leave the trend in the list.
    codes.interval_code = 7;
    codes.length_code = 10;
    codes.position = 0x5000;  // a last row beyond sect_cnt 2: the table is empty
    codes.sect_cnt = 2;
    codes.sect_len = 4;
    img.put_trend(1, codes);
    // An active byte of zero drops the trend altogether. The records after it move up, so a
    // position in the list is not a trend number.
    orvan27_image::trend off;
    off.active = 0;
    off.name = "OFF";
    img.put_trend(2, off);
    orvan27_image::trend last;
    last.interval_code = 15;
    last.length_code = 15;
    // Activity is any nonzero byte, not the value 1 alone.
    last.active = 0x80;
    img.put_trend(3, last);
    rig r(img);
    const auto conflicts = r.trends().read(r.p);
    EXPECT_TRUE(conflicts.empty());
    auto& recs = r.trends().records;
    ASSERT_EQ(recs.size(), 3u);
    const trend::information& i = recs[0].info;
    EXPECT_EQ(i.period, duration(0, 0, 1, 0));
    EXPECT_EQ(i.length, duration(180, 0, 0, 0));
    // The device goes in the upper half and the channel in the lower: 2 * 65536 + 7 = 131079.
    EXPECT_EQ(i.param, 2 << 16 | 7);
    EXPECT_EQ(std::make_tuple(i.last_row, i.last_entry, i.sect_cnt, i.sect_len),
              std::make_tuple(std::uint16_t{2}, std::uint16_t{5}, std::uint16_t{3}, std::uint16_t{10}));
    // Compared as bits because the float is too small to read meaningfully; an integer converted
    // to 100.f would fail here.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(i.low), 0x64u);
    EXPECT_EQ(i.high, 100.f);
    EXPECT_EQ(i.name, L"ГИД-1");
    EXPECT_EQ(i.eu, L"м3/ч");
    const trend::information& c = recs[1].info;
    EXPECT_EQ(c.period, duration());
    EXPECT_EQ(c.length, duration());
    // No name was stored, so one is made from the trend number counted from one.
    EXPECT_EQ(c.name, L"Тренд 2");
    EXPECT_TRUE(recs[1].fat.empty());
    // The fourth descriptor is third in the list but keeps its number 3, counted from zero.
    EXPECT_EQ(recs[2].info.num, 3);
    EXPECT_EQ(recs[2].info.period, duration());
    EXPECT_TRUE(r.trends().groups.empty());
    EXPECT_EQ(r.trends().ungrouped.size(), 3u);
}

// Reads the sample image end to end: events first, then descriptors, allocation tables and the
// times taken from data pages.
TEST(orvan27_sample, events_and_trends_with_data_pages) {
    const orvan27_image img = orvan27_sample();
    rig r(img);
    EXPECT_EQ(event_texts(r.log().read(r.p)),
              (std::vector<std::string>{"Вход 01: выход за границы нижней предупредительной уставки",
                                        "Вход 06: срабатывание",
                                        "Выход 71: срабатывание блокировки. Первопричина Таймер 03",
                                        "Изменение конфигурации контроллера"}));
    r.trends().read(r.p);
    auto& recs = r.trends().records;
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(r.trends().table_pages, 8u);
    ASSERT_EQ(recs[0].fat.entries.size(), 2u);
    // Each entry pairs a start time with a data page. Page 192 is also the first data page of the
    // header test; the second trend continues at 194.
    EXPECT_EQ(recs[0].fat.entries[0], (trend::FAT::entry{timestamp(2024, 3, 1, 12, 0, 0), 192}));
    EXPECT_EQ(recs[0].fat.entries[1], (trend::FAT::entry{timestamp(2024, 3, 1, 12, 30, 0), 193}));
    // The end of the trend is later than the start of its last page, by one second here.
    EXPECT_EQ(recs[0].fat.last_time, timestamp(2024, 3, 1, 12, 30, 1));
    ASSERT_EQ(recs[1].fat.entries.size(), 2u);
    EXPECT_EQ(recs[1].fat.entries[0], (trend::FAT::entry{timestamp(2024, 3, 2, 8, 0, 0), 194}));
    EXPECT_EQ(recs[1].fat.entries[1], (trend::FAT::entry{timestamp(2024, 3, 2, 9, 0, 0), 195}));
    EXPECT_EQ(recs[1].info.param, 1 << 16 | 2);
    EXPECT_EQ(recs[1].info.low, 1.f);
    EXPECT_EQ(recs[1].info.eu, L"%");
    // Trend 1's table: pages 9, 10 and 8 of its eight from page 8.
    const std::vector<std::uint32_t> tables(r.p.page_reads.begin(), r.p.page_reads.end());
    // Exactly one read of page 10 shows that the table walk does not fetch a page twice.
    EXPECT_EQ(std::count(tables.begin(), tables.end(), 10u), 1);
}

}  // namespace
