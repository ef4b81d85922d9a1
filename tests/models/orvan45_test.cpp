// orvan45 ('J'), orvan45c ('R') and orvan45uk (0x86): fixed configurations,
// event rings and their texts, read from memory images laid out by
// tests/support/orvan45_image, through dump files and over TCP into an archive.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "core/device.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "database/database.h"
#include "models/orvan45/orvan45.h"
#include "models/orvan45_event_cases.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan45_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/test_family.h"

namespace {

// A device of the image's model with its memory behind an in-memory protocol.
struct rig {
    // Sets only the model, which decides the parts of the device. The image's memory is handed
    // over later, in read_events().
    explicit rig(orvan45_image image) : img(std::move(image)) { dev.set_mod(img.mod, true); }

    // Copies the image's memory on each call, so records and ring words put after construction are
    // seen. The protocol's list of reads is not cleared and grows over repeated calls.
    event_list read_events() {
        p.memory = img.memory;
        return dev.get_event_log()->read(p);
    }
    // Needs a model that has a configuration and a channel with that number; plain orvan45 has no
    // configuration and cannot be used here.
    void name_channel(std::int32_t num, const std::wstring& name) {
        dev.get_configuration()->channel_by_num(num)->name = name;
    }

    orvan45_image img;
    device dev{1};
    // Declared ahead of p, which keeps its address, so the hook is built first and destroyed last.
    test_family::recording_hook hook;
    test_family::memory_protocol p{&hook};
};

// One moment shared by tests in which time does not matter; it has to match the timestamp that
// expect_texts() compares with.
const auto when = orvan18_image::pack_time(2024, 3, 15, 10, 30, 5);

// ---- models and parts

TEST(orvan45_model, parts_of_each_family) {
    struct part_case {
        orvan45_image img;
        const wchar_t* caption;
        bool config, events;
        event_log::codes filter;
    };
    // The image is the source of the expected addresses and sizes, so these cases add only what it
    // does not state: caption, parts and filter categories. The filter differs by family, as
    // 'every controller' messages are in category 7 for orvan45 and orvan45c but in category 0 for
    // orvan45uk.
    const part_case cases[] = {
        {orvan45_image::orvan45(1), L"ОРВАН-45", false, true, {7, 12, 10, 11}},
        {orvan45_image::orvan45c(), L"ОРВАН-45.C", true, true, {7, 12, 10, 11}},
        {orvan45_image::orvan45uk('B'), L"ОРВАН-45.УК", true, true, {0}},
        // The first release of orvan45uk keeps no event log.
        {orvan45_image::orvan45uk('A'), L"ОРВАН-45.УК", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.img.mod[0]) << " " << int(c.img.mod[1]));
        rig r(c.img);
        EXPECT_EQ(r.dev.model_name(), c.caption);
        EXPECT_EQ(r.dev.get_configuration() != nullptr, c.config);
        EXPECT_EQ(r.dev.get_event_log() != nullptr, c.events);
        EXPECT_EQ(r.dev.get_system_event_log(), nullptr);
        EXPECT_EQ(r.dev.get_trend_groups(), nullptr);
        EXPECT_EQ(r.dev.get_statistics(), nullptr);
        EXPECT_FALSE(r.dev.has_event_codes());
        // A model without an event log has no object to ask, so the layout is compared only where
        // one is expected.
        if (c.events) {
            const auto& log = *r.dev.get_event_log();
            EXPECT_EQ(log.type_filter_codes(), c.filter);
            EXPECT_EQ(log.head_address(), static_cast<std::int32_t>(c.img.head_at));
            EXPECT_EQ(log.count_address(), static_cast<std::int32_t>(c.img.count_at));
            EXPECT_EQ(log.archive_address(), static_cast<std::int32_t>(c.img.archive_at));
            EXPECT_EQ(log.max_records(), static_cast<std::int32_t>(c.img.capacity));
            EXPECT_EQ(log.record_size(), static_cast<std::int32_t>(c.img.record_size));
        }
    }
}

TEST(orvan45_model, head_address_by_major) {
    // Major 0 stands for a number outside the known releases and must still yield a usable layout.
    for (std::uint8_t major : {1, 2, 3, 4, 5, 0}) {
        SCOPED_TRACE(int(major));
        rig r(orvan45_image::orvan45(major));
        const auto& log = *r.dev.get_event_log();
        EXPECT_EQ(log.head_address(), static_cast<std::int32_t>(r.img.head_at));
        // The count word follows the head word by two bytes for each major. Major 5 keeps to this
        // too: its head address is 0 and its count is at 2.
        EXPECT_EQ(log.count_address(), static_cast<std::int32_t>(r.img.head_at + 2));
        EXPECT_EQ(log.max_records(), major == 1 ? 999 : 1000);
    }
}

TEST(orvan45_model, fixed_configurations) {
    rig c(orvan45_image::orvan45c());
    const auto& channels = c.dev.get_configuration()->channels;
    // The 49 channels are 24 inputs, 24 lamps and one sound output. They are numbered in one run,
    // so output n of an event is channel 24 + n, an offset the event texts depend on.
    ASSERT_EQ(channels.size(), 49u);
    for (std::int32_t n = 0; n < 49; ++n) {
        const auto& ch = channels[static_cast<std::size_t>(n)];
        EXPECT_EQ(ch.num, n);
        EXPECT_EQ(ch.type, n < 24 ? configuration::channel::input : configuration::channel::output);
        EXPECT_EQ(ch.subtype, 0);
        EXPECT_FALSE(ch.active);
        EXPECT_EQ(ch.name, L"");
        EXPECT_EQ(ch.eu, L"");
        EXPECT_EQ(ch.high, 0.f);
    }
    EXPECT_EQ(channels[0].descr, L"Вход 1");
    EXPECT_EQ(channels[23].descr, L"Вход 24");
    // Lamp numbers are padded to two digits and input numbers are not, so the two names cannot
    // share one format.
    EXPECT_EQ(channels[24].descr, L"Лампа01");
    EXPECT_EQ(channels[47].descr, L"Лампа24");
    EXPECT_EQ(channels[48].descr, L"Звук");
    // -1 says that there is no unit table to read, here and for orvan45uk below.
    EXPECT_EQ(c.dev.get_configuration()->units_address(), -1);

    rig uk(orvan45_image::orvan45uk('B'));
    const auto& valves = uk.dev.get_configuration()->channels;
    // The six valves are outputs numbered from 0, so a valve's event code is its channel number
    // with no offset.
    ASSERT_EQ(valves.size(), 6u);
    for (std::int32_t n = 0; n < 6; ++n) {
        EXPECT_EQ(valves[static_cast<std::size_t>(n)].num, n);
        EXPECT_EQ(valves[static_cast<std::size_t>(n)].type, configuration::channel::output);
        EXPECT_EQ(valves[static_cast<std::size_t>(n)].descr, L"Выход " + std::to_wstring(n + 1));
    }
    EXPECT_EQ(uk.dev.get_configuration()->units_address(), -1);
}

TEST(orvan45_model, reading_a_fixed_configuration_reads_nothing_and_keeps_user_names) {
    rig r(orvan45_image::orvan45c());
    auto& conf = *r.dev.get_configuration();
    // One unit name and one channel name are set by hand to show that read() does not reset what
    // the controller cannot supply.
    conf.unit_names = {L"кг"};
    r.name_channel(3, L"Насос");
    // The protocol has no memory loaded at this point, and the empty list of reads below shows
    // that nothing was requested.
    conf.read(r.p);
    EXPECT_TRUE(r.p.memory_reads.empty());
    EXPECT_EQ(conf.channel_by_num(3)->name, L"Насос");
    EXPECT_EQ(conf.channels.size(), 49u);
    EXPECT_EQ(conf.unit_names.size(), 1u);
    // A copy of the device keeps the user's names.
    device copy(r.dev);
    EXPECT_EQ(copy.get_configuration()->channel_by_num(3)->name, L"Насос");
}

// ---- event texts: every class of each family, each from its own record of one ring

using orvan45_cases::text_case;

// Reads the cases as one ring (head 0) and compares every kept record.
void expect_texts(rig& r, const std::vector<text_case>& cases, bool coded) {
    // Record i holds case i. The coded layout has room for a 16-bit code, while the plain one
    // keeps a single byte, so the cast would cut a code above 255. Codes such as 300 therefore
    // belong only in the coded tables.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& t = cases[i];
        if (coded)
            r.img.put_coded_event(static_cast<int>(i), t.code, t.category, t.sub, when);
        else
            r.img.put_event(static_cast<int>(i), t.category, static_cast<std::uint8_t>(t.code), t.sub, when);
    }
    // Head 0 with a count equal to the number of cases makes the walk follow table order, which
    // the comparison relies on. The table must fit the ring's capacity.
    r.img.set_ring(0, static_cast<std::uint16_t>(cases.size()));
    const event_list events = r.read_events();
    // These records hold whole seconds, so the list must not claim a finer resolution.
    EXPECT_FALSE(events.subsecond);
    orvan45_cases::expect_texts(events, cases);
    for (const auto& e : events) EXPECT_EQ(e.time, timestamp(2024, 3, 15, 10, 30, 5));
}

TEST(orvan45_events, every_text) {
    // Lamps go in letters of eight: code 9 is 8 + 1 and gives Б02, 23 gives В08, 24 is the sound
    // and 26 is output 26 − 24 = 2. Module codes from 16 up read as W and the code less 16, lower
    // ones as the code less 8, so 17 is W1, 9 is 1 and 0 is -8. For limits any nonzero subcode
    // means the upper one, as 1 and 7 show.
    const std::vector<text_case> cases = {
        {0, 0, 0, "Вход 01: выход за границы нижней предупредительной уставки"},
        {0, 4, 1, "Вход 05: выход за границы верхней предупредительной уставки"},
        {1, 11, 0, "Вход 12: выход за границы нижней аварийной уставки"},
        {1, 0, 7, "Вход 01: выход за границы верхней аварийной уставки"},
        {2, 2, 0, "Вход 03: возврат в нормальное состояние"},
        {3, 0, 0, "Лампа А01: включение"},
        {3, 9, 0, "Лампа Б02: включение"},
        {3, 23, 0, "Лампа В08: включение"},
        {3, 24, 0, "Звук: включение"},
        {3, 26, 0, "Выход 02: включение"},
        {4, 16, 0, "Лампа В01: отключение"},
        {4, 25, 0, "Выход 01: отключение"},
        {5, 1, 2, "Ошибка архива, code: 05 info: 01 data: 02"},
        {6, 3, 4, "Ошибка архива, code: 06 info: 03 data: 04"},
        {7, 0, 0, "Включение контроллера"},
        {7, 1, 0, "Отключение контроллера"},
        {7, 2, 0, "Изменение конфигурации"},
        {7, 3, 0, "Ошибка пароля"},
        {7, 4, 0, "Очистка архива"},
        {7, 5, 0, "Изменение времени"},
        {7, 6, 0, "Загрузка конфигурации"},
        {7, 7, 0, "Ошибка архива, code: SYSTEM info: 07"},
        {8, 5, 0, "Вход 06: обрыв датчика"},
        {9, 5, 0, "Вход 06: восстановление датчика"},
        {10, 17, 0, "Ошибка связи с модулем W1"},
        {10, 9, 0, "Ошибка связи с модулем 1"},
        {11, 16, 0, "Восстановление связи с модулем W0"},
        {11, 0, 0, "Восстановление связи с модулем -8"},
        {12, 4, 0, "Системная ошибка, код: 05"},
        {13, 1, 2, "Ошибка архива, code: 13 info: 01 data: 02"},
        {255, 255, 255, "Ошибка архива, code: 255 info: 255 data: 255"},
    };
    rig r(orvan45_image::orvan45(4, 'E'));
    expect_texts(r, cases, false);
}

TEST(orvan45c_events, every_text) {
    // An output code is looked up 24 channels further on, so code 2 takes the name of channel 26
    // and code 24 that of the sound, channel 48. The priority shown is the subcode plus one.
    // Categories 5 and 6 give an empty text and their records are dropped, and code 300 shows that
    // both bytes of the code are used.
    const std::vector<text_case> cases = {
        {0, 0, 0, "Насос: срабатывание"},
        {1, 1, 0, "Вход 2: срабатывание"},
        {2, 1, 0, "Вход 2: возврат в нормальное состояние"},
        {3, 2, 0, "Сирена: срабатывание блокировки. Приоритет 1"},
        {3, 3, 0, "Лампа04: срабатывание блокировки. Приоритет 1"},
        {3, 24, 2, "Звук: срабатывание блокировки. Приоритет 3"},
        {4, 23, 0, "Лампа24: отключение"},
        {5, 1, 1, ""},
        {6, 1, 1, ""},
        {7, 0, 0, "Включение контроллера"},
        {7, 1, 0, "Отключение контроллера"},
        {7, 2, 3, "Изменение конфигурации"},
        {7, 3, 0, "Ошибка пароля"},
        {7, 4, 0, "Очистка архива"},
        {7, 5, 0, "Изменение времени"},
        {7, 6, 0, "Загрузка конфигурации"},
        {7, 7, 2, "Ошибка тренда 03"},
        {7, 8, 0, "Сбой питания"},
        {7, 9, 0, "Очистка хозучетных параметров"},
        {7, 10, 0, "Разрешение блокировок"},
        {7, 11, 0, "Запрет блокировок"},
        {7, 12, 0, "Запуск стадии \"Ожидание\" циклограммы"},
        {7, 12, 3, "Запуск стадии 3 циклограммы"},
        {7, 13, 9, "Ошибка USB"},
        {7, 13, 1, "Ошибка USB: Превышение тока"},
        {7, 13, 2, "Ошибка USB: Ошибка диска"},
        {7, 13, 3, "Ошибка USB: Ошибка FAT"},
        {7, 13, 4, "Ошибка USB: Ошибка чтения/записи"},
        {7, 14, 0, "Включение звуковой сигнализации"},
        {7, 15, 0, "Отключение звуковой сигнализации"},
        {7, 16, 0, "Ошибка архива, code: SYSTEM info: 16"},
        {8, 3, 0, "Вход 4: обрыв датчика"},
        {9, 0, 0, "Насос: восстановление датчика"},
        {10, 3, 0, "Ошибка связи с модулем 3"},
        {11, 300, 0, "Восстановление связи с модулем 300"},
        {12, 9, 0, "Системная ошибка, код: 10"},
        {13, 2, 0, "Ошибка архива, code: 13 info: 02"},
        {14, 0, 4, "Проверка табло 05"},
        {14, 3, 7, "Ошибка архива, code: TECHNOLOGY info: 03, data: 07"},
        {15, 1, 0, "Ошибка архива, code: 15 info: 01"},
        {16, 0, 1, "Насос выключен из логики"},
        {16, 5, 0, "Вход 6 включен в логику"},
        {17, 5, 0, "Ошибка архива, code: 17 info: 05"},
        // This controller marks no newest record: the category byte is taken whole.
        {0x87, 1, 0, "Ошибка архива, code: 135 info: 01"},
    };
    rig r(orvan45_image::orvan45c());
    // Names are given before reading, because the texts are composed while the log is read.
    // Channel 0 serves input code 0 and channel 26 serves output code 2.
    r.name_channel(0, L"Насос");
    r.name_channel(26, L"Сирена");
    expect_texts(r, cases, true);
}

TEST(orvan45c_events, default_names_without_user_names) {
    rig r(orvan45_image::orvan45c());
    // The cast reaches event_text() of this family, so single codes can be checked without
    // building a ring.
    auto& log = dynamic_cast<orvan45c::event_log&>(*r.dev.get_event_log());
    EXPECT_EQ(log.event_text(3, 2, 0), "Лампа03: срабатывание блокировки. Приоритет 1");
    EXPECT_EQ(log.event_text(0, 0, 0), "Вход 1: срабатывание");
    // Codes beyond the fixed channels keep their default names.
    EXPECT_EQ(log.event_text(0, 30, 0), "Вход 31: срабатывание");
    // Input code 30 must not simply index the channels: channel 30 exists but is a lamp, so inputs
    // have to stop at 24. Output code 30 would be channel 54, past the last one, 48. Both fall
    // back to the code plus one.
    EXPECT_EQ(log.event_text(4, 30, 0), "Лампа31: отключение");
    // The same log object is asked again after the rename, so names have to be looked up at each
    // call and not kept from an earlier one.
    r.name_channel(26, L"Сирена");
    EXPECT_EQ(log.event_text(3, 2, 0), "Сирена: срабатывание блокировки. Приоритет 1");
}

TEST(orvan45uk_events, every_text) {
    // In category 4 the code picks the valve and the subcode the action. Code 2 reads as №3, code
    // 1 takes the user's name without the number sign, and code 7 lies past the six channels but
    // still reads as №8. Subcode 18 has no text and ends in the general error line with its raw
    // numbers.
    const std::vector<text_case> cases = {
        {0, 0, 0, "Включение контроллера"},
        {0, 1, 0, "Отключение контроллера"},
        {0, 2, 0, "Очистка архива"},
        {0, 3, 0, "Изменение даты и времени"},
        {0, 4, 0, "Загрузка конфигурации"},
        {0, 5, 0, "Ошибка архива, code: SYSTEM info: 05"},
        {1, 0, 0, "Переход в режим МЕСТНЫЙ"},
        {1, 1, 0, "Переход в режим ДИСТАНЦИОННЫЙ"},
        {1, 2, 0, "Переход в режим АВТОМАТИЧЕСКИЙ"},
        {1, 7, 0, "Переход в режим \"7\""},
        {2, 0, 0, "Потеряна связь с контроллером, управляющим сетью"},
        {3, 0, 0, "Восстановлена связь с контроллером, управляющим сетью"},
        {4, 2, 4, "Получена дистанционная команда ОТКРЫТЬ для клапана №3"},
        {4, 1, 0, "Получена местная команда ЗАКРЫТЬ для клапана Задвижка"},
        {4, 0, 1, "Получена местная команда ОТКРЫТЬ для клапана №1"},
        {4, 0, 2, "Получена местная команда СТОП для клапана №1"},
        {4, 0, 3, "Получена дистанционная команда ЗАКРЫТЬ для клапана №1"},
        {4, 0, 5, "Получена дистанционная команда СТОП для клапана №1"},
        {4, 0, 6, "Сработал концевик открытия клапана №1"},
        {4, 0, 7, "Сработал концевик закрытия клапана №1"},
        {4, 0, 8, "Выполнена команда ЗАМКНУТЬ КАТУШКУ реле №1"},
        {4, 0, 9, "Выполнена команда РАЗОМКНУТЬ КАТУШКУ реле №1"},
        {4, 0, 10, "Превышен таймаут ожидания концевика клапана №1"},
        {4, 0, 11, "Пришел сигнал АВАРИЯ от клапана №1"},
        {4, 0, 12, "Перестал приходить сигнал АВАРИЯ от клапана №1"},
        {4, 0, 13, "Пришел сигнал на блокировку клапана №1 (ЗАКРЫТЬ)"},
        {4, 0, 14, "Пришел сигнал на блокировку клапана №1 (ОТКРЫТЬ)"},
        {4, 0, 15, "Получена автоматическая команда ЗАКРЫТЬ для клапана №1"},
        {4, 0, 16, "Получена автоматическая команда ОТКРЫТЬ для клапана №1"},
        {4, 0, 17, "Перестал приходить сигнал на блокировку клапана №1"},
        {4, 1, 17, "Перестал приходить сигнал на блокировку клапана Задвижка"},
        {4, 9, 18, "Ошибка архива, code: OUTPUT_EVENT info: 09 data: 18"},
        {4, 7, 0, "Получена местная команда ЗАКРЫТЬ для клапана №8"},
        {5, 1, 2, "Ошибка архива, code: 05 info: 01 data: 02"},
        {200, 10, 20, "Ошибка архива, code: 200 info: 10 data: 20"},
    };
    rig r(orvan45_image::orvan45uk('G'));
    // Only channel 1 is named, so the other valves show their numbers in the same run.
    r.name_channel(1, L"Задвижка");
    expect_texts(r, cases, false);
}

// ---- the ring walk and its header

TEST(orvan45_events, ring_is_walked_from_its_head) {
    struct ring_case {
        orvan45_image img;
        bool coded;
    };
    // One model of each family, since the plain and the coded record layouts share the same walk.
    const ring_case cases[] = {{orvan45_image::orvan45(2), false},
                               {orvan45_image::orvan45c(), true},
                               {orvan45_image::orvan45uk('B'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.img.mod[0]));
        rig r(c.img);
        for (int i = 0; i < 4; ++i) {
            // Each record gets its own day, 1 + i, so a code paired with the time of another
            // record would be noticed.
            const auto t = orvan18_image::pack_time(2024, 1, 1 + i, 0, 0, 0);
            // Class 2/category 2 names the record's index in both layouts.
            if (c.coded)
                r.img.put_coded_event(i, static_cast<std::uint16_t>(i), 2, 0, t);
            else
                r.img.put_event(i, 3, static_cast<std::uint8_t>(i), 0, t);
        }
        // With head 2 and count 4 the walk is 2, 3, 0, 1: it wraps at the count and not at the
        // ring's capacity.
        r.img.set_ring(2, 4);
        const event_list events = r.read_events();
        ASSERT_EQ(events.size(), 4u);
        const int order[] = {2, 3, 0, 1};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(events[static_cast<std::size_t>(k)].code, order[k]);
            EXPECT_EQ(events[static_cast<std::size_t>(k)].time, timestamp(2024, 1, 1 + order[k], 0, 0, 0));
        }
        // The words are read first, then the records: count × size bytes.
        ASSERT_FALSE(r.p.memory_reads.empty());
        // The records are fetched from the archive's start and not from the head, so the order is
        // restored after the read.
        EXPECT_EQ(r.p.memory_reads.back().address, r.img.archive_at);
        EXPECT_EQ(r.p.memory_reads.back().length, 4 * r.img.record_size);
        EXPECT_EQ(r.hook.stages.back(), "Events archive reading");
    }
}

TEST(orvan45_events, unwritten_dates_stay_null) {
    rig r(orvan45_image::orvan45(1));
    // Both blank patterns, zeros and 0xFF bytes, must give a null time. The events themselves are
    // kept, since only their date is missing.
    r.img.put_event(0, 7, 0, 0, {0, 0, 0, 0});
    r.img.put_event(1, 7, 1, 0, {0xFF, 0xFF, 0xFF, 0xFF});
    r.img.set_ring(0, 2);
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].time.is_null());
    EXPECT_TRUE(events[1].time.is_null());
}

TEST(orvan45_events, major_5_has_no_head_word_and_its_count_at_address_2) {
    rig r(orvan45_image::orvan45(5));
    r.img.put_event(0, 7, 0, 0, when);
    r.img.put_event(1, 7, 1, 0, when);
    r.img.set_ring(0, 2);
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(to_utf8(events[0].text), "Включение контроллера");
    // Two reads mean that the count and the records were fetched and no head was asked for, so the
    // walk starts at record 0.
    ASSERT_EQ(r.p.memory_reads.size(), 2u);
    EXPECT_EQ(r.p.memory_reads[0].address, 2u);
    EXPECT_EQ(r.p.memory_reads[0].length, 2u);
    EXPECT_EQ(r.p.memory_reads[1].address, 4100u);
}

TEST(orvan45_events, impossible_ring_headers) {
    struct header_case {
        const char* label;
        orvan45_image img;
        std::uint16_t head, count;
    };
    // Each case breaks one rule: a count may equal the capacity but not exceed it, and a head must
    // stay below it. Hence 1000 against 999, 551 against 550, and head 1000 in a ring with indexes
    // 0 to 999.
    const header_case cases[] = {
        {"erased count word", orvan45_image::orvan45(3), 0, 0xFFFF},
        {"count above 999 on major 1", orvan45_image::orvan45(1), 0, 1000},
        {"count above 550", orvan45_image::orvan45uk('B'), 0, 551},
        {"head at the capacity", orvan45_image::orvan45c(), 1000, 5},
        {"erased head word", orvan45_image::orvan45uk('B'), 0xFFFF, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig r(c.img);
        r.img.put_u16(r.img.count_at, c.count);
        // A head address of 0 stands for a layout without a head word, as on major 5; writing
        // there would put the value where no head is read.
        if (r.img.head_at) r.img.put_u16(r.img.head_at, c.head);
        // The memory is made long enough for the claimed records, up to 1000 of them, so that the
        // exception comes from the header check and not from a read past the end of the image.
        r.img.memory.resize(r.img.archive_at + r.img.record_size * std::min<std::uint32_t>(c.count, 1000), 0);
        EXPECT_THROW(r.read_events(), exception);
    }
    // An empty ring reads no records.
    rig r(orvan45_image::orvan45c());
    // The head word is 7, but with a count of zero there is nothing to walk and no remainder to
    // take. The two reads below are the head and count words alone.
    r.img.set_ring(7, 0);
    EXPECT_TRUE(r.read_events().empty());
    EXPECT_EQ(r.p.memory_reads.size(), 2u);
    // A head at or past the count (but inside the ring) starts at head mod count.
    rig w(orvan45_image::orvan45c());
    w.img.put_coded_event(0, 0, 7, 0, when);
    w.img.put_coded_event(1, 1, 7, 0, when);
    w.img.set_ring(3, 2);
    const event_list events = w.read_events();
    ASSERT_EQ(events.size(), 2u);
    // 3 mod 2 is 1, so record 1 comes first and record 0 follows.
    EXPECT_EQ(events[0].code, 1);
    EXPECT_EQ(events[1].code, 0);
}

// ---- through dump files and over the bus, into an archive file

enum class via { dump_files, tcp };

// Reads the device's events as the console does (a copy of the stored device
// takes its fixed configuration with the user's names), stores them, and
// returns what the archive gives back after it is opened again.
event_list read_into_archive(const orvan45_image& img, via how, std::int32_t named, const std::wstring& name) {
    support::temp_dir dir("orvan45");
    const auto file = dir.path() / "archive.tdb";
    database& db = database::instance();
    db.create(file, nullptr);
    device* stored = db.add_device(L"Щит");
    stored->set_mod(img.mod, true);
    // Plain orvan45 has no configuration, so for it the named channel and its name are ignored.
    if (auto conf = stored->get_configuration()) {
        conf->channel_by_num(named)->name = name;
        // The name has to reach the file before the archive is closed, because the device used
        // below is loaded from it again.
        db.write_device(*stored);
    }
    db.close();

    db.open(file, nullptr);
    EXPECT_EQ(db.devices().size(), 1u);
    device& d = db.devices()[0];
    test_family::recording_hook hook;
    event_list events;
    // Reading works on a copy, so results reach the archive only through the write calls further
    // down.
    device copy(d);
    if (how == via::dump_files) {
        const auto eepr = support::write_dump_files(dir.path(), "0045", img.dump());
        comm::datfile dump(eepr, &hook, nullptr);
        // The model is set again from what the source reports. The user's names brought by the
        // copy must survive this and the configuration read, or the event texts would show default
        // names.
        copy.set_mod(dump.identify(), false);
        if (auto conf = copy.get_configuration()) conf->read(dump);
        events = copy.get_event_log()->read(dump);
    } else {
        support::controller_sim controller(img.dump(), 9, comm::framing::tcp);
        // A damaged reply is queued before the server starts, so the reads over TCP have to
        // complete in spite of a wrong checksum.
        controller.inject({support::fault_kind::bad_crc});
        support::sim_server server(controller);
        server.start();
        // The unit address 9 must equal the simulator's. The port is asked from the server after
        // it has started.
        comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), &hook, nullptr), 9, &hook,
                         nullptr);
        copy.set_mod(bus.identify(), false);
        if (auto conf = copy.get_configuration()) conf->read(bus);
        events = copy.get_event_log()->read(bus);
        // Stopped only after the last read, since identification, configuration and events all go
        // over this connection.
        server.stop();
    }
    if (auto conf = copy.get_configuration()) db.write_configuration(*conf);
    db.write_events(copy, events, false);
    db.close();

    db.open(file, nullptr);
    // The archive gives the newest first.
    event_list back = db.read_events(db.devices()[0], false);
    // Turned round to match the reading order. Two of the tests give every record the same time,
    // so the archive must also keep the order of events within one second.
    std::reverse(back.begin(), back.end());
    // The configuration is compared both by the one name and as a whole, so a channel lost or
    // changed on the way to the file is noticed too.
    if (auto conf = db.devices()[0].get_configuration()) {
        EXPECT_EQ(conf->channel_by_num(named)->name, name);
        EXPECT_EQ(conf->channels, copy.get_configuration()->channels);
    }
    db.close();
    // The function returns a value, so a fatal ASSERT cannot be used here. The loop is bounded by
    // both sizes instead and stays in range after a mismatch.
    EXPECT_EQ(back.size(), events.size());
    for (std::size_t i = 0; i < back.size() && i < events.size(); ++i) {
        EXPECT_EQ(back[i].text, events[i].text);
        EXPECT_EQ(back[i].time, events[i].time);
    }
    return back;
}

// Reduces the events to UTF-8 texts, so that a whole list can be compared, order and length
// included, in one expectation.
std::vector<std::string> texts(const event_list& events) {
    std::vector<std::string> t;
    for (const auto& e : events) t.push_back(to_utf8(e.text));
    return t;
}

// Holds no state; it only carries the transport, so each test below runs once from dump files and
// once over TCP.
class orvan45_archive : public testing::TestWithParam<via> {};

TEST_P(orvan45_archive, orvan45_major_1) {
    orvan45_image img = orvan45_image::orvan45(1);
    img.put_event(0, 3, 9, 0, orvan18_image::pack_time(2024, 6, 1, 8, 0, 0));
    img.put_event(1, 10, 17, 0, orvan18_image::pack_time(2024, 6, 1, 8, 0, 1));
    img.put_event(2, 7, 0, 0, orvan18_image::pack_time(2024, 5, 31, 23, 59, 59));
    // Head 2 of 3 gives records 2, 0, 1, which is also their order in time: the last evening of
    // May, then two successive seconds in June.
    img.set_ring(2, 3);
    const event_list events = read_into_archive(img, GetParam(), 0, L"");
    EXPECT_EQ(texts(events), (std::vector<std::string>{"Включение контроллера", "Лампа Б02: включение",
                                                       "Ошибка связи с модулем W1"}));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].time, timestamp(2024, 5, 31, 23, 59, 59));
}

TEST_P(orvan45_archive, orvan45c_with_user_names) {
    orvan45_image img = orvan45_image::orvan45c();
    // The coded call takes the code before the category, the reverse of put_event(): this is
    // category 3, code 2.
    img.put_coded_event(0, 2, 3, 0, when);
    img.put_coded_event(1, 7, 5, 0, when);  // dropped
    img.put_coded_event(2, 13, 7, 2, when);
    img.set_ring(0, 3);
    // Channel 26 is 24 + 2, the output named by code 2 of the first record.
    const event_list events = read_into_archive(img, GetParam(), 26, L"Сирена");
    EXPECT_EQ(texts(events), (std::vector<std::string>{"Сирена: срабатывание блокировки. Приоритет 1",
                                                       "Ошибка USB: Ошибка диска"}));
}

TEST_P(orvan45_archive, orvan45uk_with_user_names) {
    orvan45_image img = orvan45_image::orvan45uk('B');
    img.put_event(0, 4, 2, 4, when);
    img.put_event(1, 4, 0, 6, when);
    // Head 1 of 2 puts record 1 before record 0, so the limit switch event is expected first
    // although it was written second.
    img.set_ring(1, 2);
    // Valves have no offset, so channel 2 is named by code 2 directly, while valve 0 of the other
    // record keeps its number.
    const event_list events = read_into_archive(img, GetParam(), 2, L"Главный");
    EXPECT_EQ(texts(events), (std::vector<std::string>{"Сработал концевик открытия клапана №1",
                                                       "Получена дистанционная команда ОТКРЫТЬ для клапана Главный"}));
}

INSTANTIATE_TEST_SUITE_P(via, orvan45_archive, testing::Values(via::dump_files, via::tcp),
                         [](const testing::TestParamInfo<via>& i) {
                             // Test names may hold only letters, digits and underscores, so each
                             // transport is given a readable suffix of that form.
                             return std::string(i.param == via::dump_files ? "dump_files" : "tcp");
                         });

}  // namespace
