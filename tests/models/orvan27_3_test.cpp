// orvan27_3 ('Q'): configuration, both event logs, statistics and ring trends,
// read from images laid out by tests/support/orvan27_3_image, through dump
// files and over the bus.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/stat_store.h"
#include "models/orvan27_3/orvan27_3.h"
#include "models/orvan300_archive.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan27_3_image.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

using event = orvan300_image::event;

// Stamps differ in the seconds alone, so a caller has to keep the argument within 0 to 59; the
// long text table wraps its row number for this reason.
std::array<std::uint8_t, 4> at_time(int second) { return orvan18_image::pack_time(2024, 3, 15, 10, 30, second); }

// Joins an image, a device of the image's model and a protocol that serves the image. Member order
// matters: p is built from the address of hook and the page size of img, so both must be declared
// before it.
struct rig {
    explicit rig(orvan27_3_image image) : img(std::move(image)), p(&hook, img.page_size) {
        // The model comes first: it decides which configuration, log, statistics and trend classes
        // the device hands out, and conf() casts to the class of this one.
        dev.set_mod(img.mod, true);
        p.memory = img.memory;
        p.pages = img.pages;
    }
    // The cast is to a reference, so a device that got another model's configuration ends the test
    // with std::bad_cast instead of a null pointer.
    orvan27_3::configuration& conf() { return dynamic_cast<orvan27_3::configuration&>(*dev.get_configuration()); }
    void read_configuration() { conf().read(p); }
    // Does not read the configuration. Channel, command, stage and user names appear in the texts
    // only if read_configuration() ran before it.
    event_list read_events(bool system = false) {
        return (system ? dev.get_system_event_log() : dev.get_event_log())->read(p);
    }

    orvan27_3_image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p;
};

TEST(orvan27_3_model, only_q_devices_have_the_map) {
    rig r{orvan27_3_image()};
    EXPECT_EQ(r.dev.model_name(), L"ОРВАН-27.3");
    EXPECT_NE(dynamic_cast<orvan27_3::system_event_log*>(r.dev.get_system_event_log().get()), nullptr);
    EXPECT_NE(dynamic_cast<orvan27_3::statistics*>(r.dev.get_statistics().get()), nullptr);
    EXPECT_NE(dynamic_cast<orvan27_3::trend_groups*>(r.dev.get_trend_groups().get()), nullptr);
    // The two logs lie back to back. The count takes two bytes at 819260, the head follows at
    // 819262 and the records start at 819264; 5000 records of 12 bytes end at 819264 + 60000 =
    // 879264, which is where the count of the system log stands.
    EXPECT_EQ(r.dev.get_event_log()->count_address(), 819260);
    EXPECT_EQ(r.dev.get_event_log()->head_address(), 819262);
    EXPECT_EQ(r.dev.get_event_log()->archive_address(), 819264);
    EXPECT_EQ(r.dev.get_event_log()->max_records(), 5000);
    EXPECT_EQ(r.dev.get_system_event_log()->count_address(), 879264);
    EXPECT_EQ(r.dev.get_system_event_log()->archive_address(), 879268);
    EXPECT_EQ(r.dev.get_system_event_log()->max_records(), 1000);
    EXPECT_EQ(r.dev.get_event_log()->record_size(), 12);
    EXPECT_EQ(r.dev.get_event_log()->type_filter_codes(), (event_log::codes{7, 12, 10, 11}));

    // A device with another model letter has no map. The log and the configuration can still be
    // constructed on it; the exception comes at the first use that needs an address.
    device other{2};
    other.set_mod({'V', 1, 1, 'C', 0, 48, 1}, true);
    EXPECT_THROW(orvan27_3::map_of(other), device::invalid_mod);
    orvan27_3::event_log foreign(&other);
    EXPECT_THROW(foreign.count_address(), device::invalid_mod);
    orvan27_3::configuration foreign_conf(&other);
    EXPECT_THROW(foreign_conf.read(r.p), device::invalid_mod);
}

// ---- configuration

TEST(orvan27_3_configuration, channels_in_order_with_their_designations) {
    // Filled slots sit at the edges of the channel kinds, where a wrong offset would show. Numbers
    // run through the kinds in turn: analog inputs from 0, discrete inputs from 80, analog outputs
    // from 280, discrete outputs from 440, external channels from 600 to 727. Discrete input 119
    // is therefore channel 199.
    orvan27_3_image img;
    img.put_analog_input(0, {"Давление", "кПа", true});
    img.put_discrete_input(119, {"Насос", "", true}, 5);
    img.put_discrete_input(120, {"Клапан", "", false});
    img.put_analog_output(0, {"Задание", "%", true});
    img.put_discrete_output(159, {"Мотор", "", true});
    // The last argument ends up in the subtype: true gives 0, as discrete inputs have, and false
    // gives 1, as analog inputs have.
    img.put_external(0, {"Внешний", "м", true}, true);
    img.put_external(1, {"Внешний 2", "", true}, false);
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();
    ASSERT_EQ(c.channels.size(), 728u);
    // Position and number must agree over the whole list. This also guarantees that the lookups
    // below, whose numbers are under 728, have a channel to find.
    for (std::size_t i = 0; i < c.channels.size(); ++i) ASSERT_EQ(c.channels[i].num, static_cast<std::int32_t>(i));
    struct channel_case {
        std::int32_t num;
        int type, subtype;
        const wchar_t* descr;
        const wchar_t* name;
        const wchar_t* eu;
        bool active;
        int board;
    };
    // Discrete input modules come in two sizes. Input 119 is still DI05.24, as five modules of 24
    // make 120, and input 120 opens DI06.01. From there 16 go to a module: input 199 is 79 past
    // that point, 79 = 4 * 16 + 15, hence DI10.16.
    const channel_case cases[] = {
        {0, 0, 1, L"AI01.01", L"Давление", L"кПа", true, 0},
        {79, 0, 1, L"AI10.08", L"", L"", false, 0},
        {80, 0, 0, L"DI01.01", L"", L"", false, 0},
        {199, 0, 0, L"DI05.24", L"Насос", L"", true, 5},
        {200, 0, 0, L"DI06.01", L"Клапан", L"", false, 0},
        {279, 0, 0, L"DI10.16", L"", L"", false, 0},
        {280, 2, 1, L"AO01.01", L"Задание", L"%", true, 0},
        {599, 1, 0, L"DO20.08", L"Мотор", L"", true, 0},
        {600, 3, 0, L"B001", L"Внешний", L"м", true, 0},
        {601, 3, 1, L"B002", L"Внешний 2", L"", true, 0},
        {727, 3, 1, L"B128", L"", L"", false, 0},
    };
    // The channel number is streamed into the failure messages because the loop runs through many
    // rows in one test.
    for (const auto& e : cases) {
        const auto* ch = c.channel_by_num(e.num);
        EXPECT_EQ(static_cast<int>(ch->type), e.type) << e.num;
        EXPECT_EQ(static_cast<int>(ch->subtype), e.subtype) << e.num;
        EXPECT_EQ(ch->descr, e.descr);
        EXPECT_EQ(ch->name, e.name) << e.num;
        EXPECT_EQ(ch->eu, e.eu) << e.num;
        EXPECT_EQ(ch->active, e.active) << e.num;
        EXPECT_EQ(ch->board, e.board) << e.num;
    }
    EXPECT_EQ(r.hook.stages.front(), "Configuration reading");
    // The comparison is exact in text and order, including the space at the end of the discrete
    // inputs and cyclogram lines.
    EXPECT_EQ(r.hook.statuses,
              (std::vector<std::string>{"Reading analog inputs configuration", "Reading discrete inputs configuration ",
                                        "Reading configuration of the analog outputs",
                                        "Reading discrete outputs configuration", "Reading extern channels configuration",
                                        "Statistics data reading", "Commands headers reading",
                                        "Reading cyclogram headers "}));
    // The progress ends at its total: every byte read.
    ASSERT_EQ(r.hook.totals.size(), 1u);
    EXPECT_EQ(r.hook.position, r.hook.totals[0]);
}

TEST(orvan27_3_configuration, names_and_lists) {
    // Channel names are two halves of ten characters joined by a space, with the padding behind
    // them dropped. The first name is cut after J and becomes "ABCDEFGHIJ KLMNO". When the second
    // half is blank the joining space stays, so twenty blanks come out as one space.
    orvan27_3_image img;
    img.put_analog_input(0, {"ABCDEFGHIJKLMNO     ", "", true});
    img.put_analog_input(1, {"ABCDEFGHIJ          ", "", true});
    img.put_analog_input(2, {"                    ", "", true});
    // Writes straight into the record of analog input 3, 96 bytes per record, at 12896 + 288 =
    // 13184. The length is passed because the text has a zero byte inside; what follows that byte
    // must not reach the name.
    img.put(12896 + 3 * 96, "AB\0garbage", 10);
    img.put_command(0, "Пуск  ");
    img.put_command(1, "                    ", true);
    img.put_command(2, "AB\0garbage", true);
    img.put_stage(0, "Нагрев  ");
    img.put_user(0, "Иванов  ");
    img.put_user(5, "Петров");
    // Setup slots hold the channel number plus one, so 2 means channel 1 and 601 means channel
    // 600. Slots with no channel, a number past the last channel or kind 0 are left out and the
    // list closes up: slot 4 ends as the second entry.
    img.put_stat_setup(0, 0, 1);   // channel -1
    img.put_stat_setup(1, 2, 1);   // AI01.02
    img.put_stat_setup(2, 729, 1); // no such channel
    img.put_stat_setup(3, 3, 0);   // kind 0
    img.put_stat_setup(4, 601, 5); // B001
    rig r(std::move(img));
    r.read_configuration();
    const auto& c = r.conf();
    EXPECT_EQ(c.channel_by_num(0)->name, L"ABCDEFGHIJ KLMNO");
    EXPECT_EQ(c.channel_by_num(1)->name, L"ABCDEFGHIJ ");
    EXPECT_EQ(c.channel_by_num(2)->name, L" ");
    EXPECT_EQ(c.channel_by_num(3)->name, L"AB");
    ASSERT_EQ(c.command_names.size(), 200u);
    // Command names lose their trailing blanks, whereas the stage and user names below keep
    // theirs.
    EXPECT_EQ(c.command_names[0], "Пуск");
    EXPECT_EQ(c.command_names[1], "");
    EXPECT_EQ(c.command_names[2], "AB");
    ASSERT_EQ(c.stage_names.size(), 40u);
    EXPECT_EQ(c.stage_names[0], "Нагрев  ");
    // The list reaches to the last user that has a name. Unused places before it stay as empty
    // strings so that the index remains the user number; an index past the end gives the fallback
    // name.
    EXPECT_EQ(c.user_names, (std::deque<std::string>{"Иванов  ", "", "", "", "", "Петров"}));
    EXPECT_EQ(c.user_name(6), "Неизвестный");
    const auto& stats = *r.dev.get_statistics();
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].num, 1);
    EXPECT_EQ(stats[1].num, 600);
    EXPECT_EQ(stats[1].type, stat_type_running);
}

// ---- events

struct text_case {
    // The three numbers an event record carries, in the order event_text() takes them. An empty
    // text marks a record that must produce no event at all.
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* text;
};

// Names just a few items, so the table meets both the designation with a name and the designation
// alone, for instance DI01.06 - Насос beside DI01.07.
orvan27_3_image texts_image() {
    orvan27_3_image img;
    img.put_discrete_input(5, {"Насос", "", true}, 3);  // channel 85, display board 3
    img.put_analog_input(2, {"Давление", "", true});
    img.put_discrete_output(3, {"Мотор", "", true});   // channel 443
    img.put_command(0, "Пуск");
    img.put_stage(1, "Нагрев");
    img.put_user(1, "Иванов");
    return img;
}

// Codes that name a channel count from zero: 2 is AI01.03. In category 3 the sub code is the
// output and the code is the cause. A number below 728 is a channel, and 1096 is command 1, so
// 1296 is command 201; 728, 0xFF00 and 0xFFFF give no cause and the text stops after the event. In
// category 10 code 9 is still a module, while 10 starts the devices at 1 and 73 is device 64.
// Categories without a text of their own, such as 17, fall back to the archive error with the raw
// numbers.
const std::vector<text_case> all_texts = {
    {0, 2, 0, "Канал AI01.03 - Давление: срабатывание нижней аварийной уставки"},
    {0, 2, 1, "Канал AI01.03 - Давление: срабатывание нижней предупредительной уставки"},
    {0, 2, 2, "Канал AI01.03 - Давление: срабатывание нижней технологической уставки"},
    {0, 2, 3, "Канал AI01.03 - Давление: срабатывание верхней технологической уставки"},
    {0, 2, 4, "Канал AI01.03 - Давление: срабатывание верхней предупредительной уставки"},
    {0, 2, 5, "Канал AI01.03 - Давление: срабатывание верхней аварийной уставки"},
    {0, 2, 6, "Канал AI01.03 - Давление: срабатывание уставки по скорости убывания уставки"},
    {0, 2, 7, "Канал AI01.03 - Давление: срабатывание уставки по скорости возрастания"},
    {0, 2, 8, "Канал AI01.03 - Давление: срабатывание"},
    {2, 2, 5, "Канал AI01.03 - Давление: отключение верхней аварийной уставки"},
    {0, 85, 0, "Канал DI01.06 - Насос: квитирование внешнего табло 3"},
    {1, 7, 0, "Ошибка архива, code: 01 info: 07"},
    {3, 0xFFFF, 2, "Канал DO01.03: срабатывание"},
    {3, 0xFF00, 3, "Канал DO01.04 - Мотор: срабатывание"},
    {3, 85, 3, "Канал DO01.04 - Мотор: срабатывание блокировки. Первопричина DI01.06 - Насос"},
    {3, 86, 0, "Канал DO01.01: срабатывание блокировки. Первопричина DI01.07"},
    {3, 1096, 0, "Канал DO01.01: срабатывание блокировки. Первопричина Команда 01"},
    {3, 1296, 0, "Канал DO01.01: срабатывание блокировки. Первопричина Команда 201"},
    {3, 728, 0, "Канал DO01.01: срабатывание"},
    {4, 0, 3, "Канал DO01.04 - Мотор: отключение"},
    {5, 0, 0, ""},
    {6, 0, 0, ""},
    {8, 2, 1, "Канал AI01.03 - Давление: Выход за шкалу вниз"},
    {8, 2, 3, "Канал AI01.03 - Давление: Выход за шкалу вверх"},
    {8, 2, 0, "Канал AI01.03 - Давление: Недостоверное значение"},
    {8, 85, 2, "Канал DI01.06 - Насос: КЗ"},
    {8, 85, 1, "Канал DI01.06 - Насос: Недостоверное значение"},
    {8, 85, 0, "Канал DI01.06 - Насос: Обрыв"},
    {8, 280, 0, "Канал AO01.01: недостоверное значение"},
    {8, 900, 2, "Канал : недостоверное значение"},
    {9, 2, 0, "Канал AI01.03 - Давление: восстановление"},
    {10, 9, 0, "Ошибка связи с модулем 9"},
    {10, 10, 0, "Ошибка связи с устройством 1"},
    {10, 73, 0, "Ошибка связи с устройством 64"},
    {11, 74, 0, "Восстановление связи с дискретным выходом"},
    {12, 4, 0, "Системная ошибка, код: 05"},
    {13, 13, 0, "Обрыв контура"},
    {13, 5, 2, "Перевод контура 3 в режим АВТОМАТИЧЕСКИЙ с верхнего уровня"},
    {14, 0, 4, "Проверка табло 05"},
    {14, 3, 9, "Ошибка архива, code: TECHNOLOGY info: 03, data: 09"},
    {15, 2, 0, "Канал AI01.03 - Давление выключен из логики"},
    {15, 2, 5, "Канал AI01.03 - Давление включена  формула"},
    {15, 2, 6, "Канал AI01.03 - Давление Изменение m/n"},
    {15, 2, 10, "Канал AI01.03 - Давление Деактивация канала"},
    {15, 2, 16, "Канал AI01.03 - Давление Изменение HH"},
    {15, 2, 22, "Канал AI01.03 - Давление Активация HH"},
    {15, 2, 28, "Канал AI01.03 - Давление Деактивация HH"},
    {15, 2, 29, "Канал AI01.03 - Давление "},
    {16, 0, 0, "Запуск команды 1 Пуск"},
    {16, 0, 250, "Запуск команды 251 "},
    {17, 5, 0, "Ошибка архива, code: 17 info: 05"},
    {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
    {7, 0, 0, "Включение контроллера"},
    {7, 1, 0, "Отключение контроллера"},
    {7, 2, 0, "Изменение конфигурации"},
    {7, 2, 2, "Переход в режим администрирования"},
    {7, 2, 255, "Выход из режима администрирования"},
    {7, 2, 9, ""},
    {7, 3, 0, "Ошибка пароля"},
    {7, 4, 0, "Очистка архива"},
    {7, 5, 0, "Изменение времени"},
    {7, 6, 0, "Загрузка конфигурации"},
    {7, 6, 1, "Ошибка загрузки конфигурации"},
    {7, 7, 2, "Ошибка тренда 03"},
    {7, 8, 0, "Сбой питания"},
    {7, 9, 0, "Очистка хозучетных параметров"},
    {7, 10, 0, "Разрешение блокировок"},
    {7, 11, 0, "Запрет блокировок"},
    {7, 12, 1, "Запуск стадии 2 Нагрев циклограммы"},
    {7, 13, 0, "Останов стадии 1  циклограммы"},
    {7, 14, 1, "Пауза в работе стадии 2 Нагрев циклограммы"},
    {7, 15, 45, "Возобновление работы стадии 46  циклограммы"},
    {7, 16, 0, "Ошибка USB"},
    {7, 16, 1, "Ошибка USB: Превышение тока"},
    {7, 16, 4, "Ошибка USB: Ошибка чтения/записи"},
    {7, 16, 5, "Ошибка USB: Bключение USB"},
    {7, 16, 6, "Ошибка USB: Oтключение USB"},
    {7, 16, 7, "Ошибка USB"},
    {7, 17, 0, "Включение звуковой сигнализации"},
    {7, 18, 0, "Отключение звуковой сигнализации"},
    {7, 19, 0, "Переполнение архива"},
    {7, 20, 0, "Очистка трендов"},
    {7, 21, 255, "Выход пользователя"},
    {7, 21, 1, "Вход пользователя №2 Иванов"},
    {7, 21, 7, "Вход пользователя №8 Неизвестный"},
    {7, 22, 1, "Температура ЦПУ превышена"},
    {7, 22, 4, "Температура ЦПУ перешла из низкой в норму"},
    {7, 22, 5, "Температура корзины превышена"},
    {7, 22, 8, "Температура корзины перешла из низкой в норму"},
    {7, 22, 9, ""},
    {7, 23, 0, "Восстановление линии питания ~220 В"},
    {7, 23, 1, "Обрыв линии питания ~220 В"},
    {7, 23, 2, "Восстановление линии питания =24 В"},
    {7, 23, 3, "Обрыв линии питания =24 В"},
    {7, 23, 4, ""},
    {7, 24, 0, "Ошибка архива, code: SYSTEM info: 24"},
};

// Both logs share the record layout and the texts, so the same table is laid into each in turn.
TEST(orvan27_3_events, every_text_in_both_logs) {
    for (bool system : {false, true}) {
        SCOPED_TRACE(system ? "system log" : "event log");
        orvan27_3_image img = texts_image();
        for (std::size_t i = 0; i < all_texts.size(); ++i) {
            const auto& t = all_texts[i];
            // The record takes the code before the category, unlike the table. Seconds wrap at 60
            // and the table is longer than that, so the times fall back to zero midway; the match
            // below holds only if events come in record order and are not sorted by time.
            img.put_event(static_cast<int>(i), {t.code, t.category, t.sub, at_time(static_cast<int>(i % 60)), 0, false},
                          system);
        }
        img.set_ring(static_cast<std::uint16_t>(all_texts.size()), 0, system);
        rig r(std::move(img));
        // Has to precede the reading of events, since the expected texts contain names from the
        // configuration.
        r.read_configuration();
        const event_list events = r.read_events(system);
        EXPECT_TRUE(events.subsecond);
        // Walks the events separately from the table, because rows with an empty text have no
        // counterpart in the list.
        std::size_t e = 0;
        for (const auto& t : all_texts) {
            SCOPED_TRACE(testing::Message() << "category " << int(t.category) << " code " << t.code << " sub "
                                            << int(t.sub));
            if (*t.text == 0) continue;
            // Stops before an index past the end if too few events were read.
            ASSERT_LT(e, events.size());
            EXPECT_EQ(to_utf8(events[e].text), t.text);
            ++e;
        }
        // Catches surplus events, which the loop above would not notice.
        EXPECT_EQ(e, events.size());
    }
}

// The hundredths byte has two special forms. 45 gives 450 ms, but 99 gives 0 ms, and 0xC5 counts
// without its top bit: 0x45 is 69, hence 690 ms.
TEST(orvan27_3_events, hundredths_and_texts_without_a_configuration) {
    orvan27_3_image img;
    img.put_event(0, {0, 7, 0, at_time(1), 45, false});
    img.put_event(1, {0, 7, 0, at_time(2), 99, false});
    img.put_event(2, {0, 7, 0, at_time(3), 0xC5, false});
    img.put_event(3, {85, 8, 2, at_time(4), 0, true});
    // A head of 0xFFFF is accepted beside a valid count, although it lies far beyond the last
    // record; reading then starts at record 0.
    img.set_ring(4, 0xFFFF);
    rig r(std::move(img));
    const event_list events = r.read_events();  // the configuration was never read
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].time, timestamp(2024, 3, 15, 10, 30, 1, 450));
    EXPECT_EQ(events[1].time, timestamp(2024, 3, 15, 10, 30, 2, 0));
    EXPECT_EQ(events[2].time, timestamp(2024, 3, 15, 10, 30, 3, 690));
    // With no channels loaded the designation is empty, yet the event is kept and its text is
    // still chosen by category and sub code.
    EXPECT_EQ(to_utf8(events[3].text), "Канал : КЗ");
    EXPECT_EQ(orvan27_3::event_text(&r.dev, 7, 21, 0), "Вход пользователя №1 Неизвестный");
    // An output without a configuration is named by its raw sub code, so 2 gives 02 here but
    // DO01.03 once the channels are known.
    EXPECT_EQ(orvan27_3::event_text(&r.dev, 3, 0xFFFF, 2), "Канал Выход 02: срабатывание");
    // A command as the cause needs only its number, 1096 - 1095 = 1, and survives without a
    // configuration. A channel as the cause, as in the next check, cannot be named and is dropped
    // from the text.
    EXPECT_EQ(orvan27_3::event_text(&r.dev, 3, 1096, 2), "Канал Выход 02: срабатывание блокировки. Первопричина Команда 01");
    EXPECT_EQ(orvan27_3::event_text(&r.dev, 3, 5, 2), "Канал Выход 02: срабатывание");
}

// Each case breaks one limit or both: the count may equal the capacity but not exceed it, and the
// head must be below it. For the event log 5001 and 5000 are the first wrong values, for the
// system log 1001 and 1000.
TEST(orvan27_3_events, headers_that_cannot_be_true) {
    struct header_case {
        bool system;
        std::uint16_t count, head;
    };
    for (const auto& c : {header_case{false, 5001, 0}, header_case{false, 0xFFFF, 0xFFFF}, header_case{false, 2, 5000},
                          header_case{true, 1001, 0}, header_case{true, 2, 1000}}) {
        orvan27_3_image img;
        img.set_ring(c.count, c.head, c.system);
        rig r(std::move(img));
        EXPECT_ANY_THROW(r.read_events(c.system)) << c.count << " " << c.head;
    }
}

// ---- statistics

orvan27_3_image stats_image() {
    // The setup order, channels 5, 0 and 80, differs on purpose from the channel order, so a block
    // looked up by channel number instead of list position gives wrong values.
    orvan27_3_image img;
    img.put_analog_input(0, {"Расход", "м3/ч", true});
    img.put_analog_input(5, {"Давление", "кПа", true});
    img.put_discrete_input(0, {"Насос", "", true});
    img.put_stat_setup(0, 6, 1);   // AI01.06 first
    img.put_stat_setup(1, 1, 4);   // AI01.01 second: the block at 1723006
    img.put_stat_setup(2, 81, 5);  // DI01.01
    img.set_stat_position(support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600), 72);
    for (int k = 0; k < 3; ++k) {
        orvan300_image::stat_values v(false);
        // The base value tells the blocks apart: 1000 in the first, 2000 in the second, 3000 in
        // the third.
        v.fill(1000.f * static_cast<float>(k + 1), 0x64);
        img.put_stat_values(k, v);
    }
    return img;
}

TEST(orvan27_3_statistics, each_channel_reads_the_block_at_its_place_in_the_list) {
    rig r(stats_image());
    r.read_configuration();
    auto& stats = dynamic_cast<models::paged_statistics&>(*r.dev.get_statistics());
    EXPECT_EQ(stats.code_by_name("bounds"), 5);
    EXPECT_EQ(stats.code_by_name("frac"), -1);
    ASSERT_EQ(stats.size(), 3u);
    // The entry is AI01.01, the lowest channel, but it stands second in the list and must get the
    // second block.
    const auto second = stats.channel_source(*stats[1].channel(), 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->address, 1723006u);
    // Ids are given by hand, as no database assigned them here. Being position plus one, they
    // match the base values of the image, 1000 times the id.
    for (std::size_t i = 0; i < 3; ++i) stats[i].id = static_cast<std::int64_t>(i + 1);
    // Drops the messages of the configuration reading, so that the index used further down counts
    // from the start of the statistics reading.
    r.hook.statuses.clear();
    const std::vector<stat_value> vs = stats.read(r.p);
    // Each of the three channels yields 250 + 44 + 44 + 15 = 353 values, 1059 together.
    EXPECT_EQ(vs.size(), 3u * (250 + 44 + 44 + 15));
    for (const auto& v : vs) {
        if (v.period == statistics::month && v.time == timestamp(2024, 2, 1)) {
            // The February value is one above the base, so the entry with id 2 must show 2001; a
            // swapped block would differ by a thousand or more.
            EXPECT_EQ(v.val, 1000.f * static_cast<float>(v.id) + 1) << v.id;
        }
    }
    EXPECT_EQ(r.hook.statuses[1], "Канал Давление (AI01.06)");
    EXPECT_EQ(stats.position.time, timestamp(2024, 3, 15, 10, 30, 0));
}

// ---- trends

TEST(orvan27_3_trends, header_descriptors_positions) {
    // The count is not a plain multiple of the header byte: 0x18 gives 96 trends and 0x04 gives
    // 24. An empty header resets the count to zero instead of leaving the earlier one.
    rig r{orvan27_3_image()};
    auto& t = dynamic_cast<orvan27_3::trend_groups&>(*r.dev.get_trend_groups());
    EXPECT_EQ(t.header_address(), 38);
    EXPECT_EQ(t.descriptors_address(), 410848);
    t.parse_header({0x18});
    EXPECT_EQ(t.trend_count, 96u);
    EXPECT_EQ(t.table_pages, 0u);
    EXPECT_EQ(t.first_data_page, 0u);
    t.parse_header({0x04});
    EXPECT_EQ(t.trend_count, 24u);
    t.parse_header({});
    EXPECT_EQ(t.trend_count, 0u);

    orvan27_3_image img;
    // The channel field 0xFFFF means no channel: it decodes to -1, and the trend then has no unit
    // and is not discrete.
    img.put_trend(0, {true, 3, 0x35, 0xFFFF, -1.f, 2.f, "ABCDEFGHIJKLMNO"});
    img.put_ring_position(5, 7, 100, 20);
    r.p.memory = img.memory;
    // Sets the count to 24 again after the empty header, which covers the trend number 5 used
    // below.
    t.parse_header({0x04});
    const std::vector<std::uint8_t> bytes(img.memory.begin() + 410848, img.memory.begin() + 410848 + 32);
    trend::information info;
    t.decode_descriptor(info, bytes);
    EXPECT_EQ(info.param, -1);
    EXPECT_FALSE(info.discrete);
    EXPECT_TRUE(info.eu.empty());
    EXPECT_EQ(static_cast<int>(info.s_type), 3);
    EXPECT_EQ(static_cast<int>(info.s_int), 0);
    EXPECT_EQ(info.period, duration(0, 0, 0, 30));
    EXPECT_EQ(info.length, duration(4, 0, 0, 0));
    EXPECT_EQ(info.name, L"ABCDEFGHIJ KLMNO");
    // The number alone selects the position record, so it is set to 5 although the descriptor came
    // from trend 0.
    info.num = 5;
    // Cleared so that the check counts just the reads of the position, which must be a single one.
    r.p.memory_reads.clear();
    t.read_table_position(r.p, info);
    ASSERT_EQ(r.p.memory_reads.size(), 1u);
    EXPECT_EQ(r.p.memory_reads[0].address, 817284u);
    EXPECT_EQ(info.ring_head, 7u);
    EXPECT_EQ(info.ring_first, 100u);
    EXPECT_EQ(info.ring_size, 20u);
}

// Trend 0 of the configured AI01.01 with a ring of three pages, trend 1 of a
// discrete input, trend 80 announced by the header but past the map; groups.
orvan27_3_image trends_image() {
    orvan27_3_image img = stats_image();
    img.set_trend_header(0x18);  // 96 trends announced
    // What would be descriptor 72 is the first cyclogram header; its first
    // byte (0xCD) would read as an active trend.
    img.put_stage(0, "Нагрев");
    // The fourth value is the channel counted from zero, unlike the statistics setup: DI01.01 is
    // 80 here and 81 there. No unit is given; it has to come from the channel.
    img.put_trend(0, {true, 0, 0x01, 0, 0.f, 100.f, "Расход"});
    img.put_trend(1, {true, 0, 0x01, 80, 0.f, 1.f, ""});
    img.put_trend(2, {true, 0, 0x01, 5, 0.f, 1.f, "Третий"});
    // Head, first page and size of the ring. Trends 1 and 2 have size 0, and their current pages
    // are blank as well, so they deliver no samples.
    img.put_ring_position(0, 2, 0, 3);
    img.put_ring_position(1, 0, 3, 0);
    img.put_ring_position(2, 0, 4, 0);
    img.set_group_count(2);
    // Group slots hold the trend number plus one, and 0 is an empty slot: 1 and 3 are trends 0 and
    // 2. 0xC8 is 200, which would be trend 199. Trend 1 is in neither group and must turn up as
    // ungrouped.
    img.put_group(0, "Котёл", {1, 3, 0xC8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    img.put_group(1, "", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // 0xFFFF stands for a missing sample, so this page counts two values and not three. With two
    // on the next page and one on the current page, trend 0 has five.
    img.pages[2048] = img.ring_page(orvan18_image::pack_time(2024, 3, 15, 10, 0, 0), {100, 0xFFFF, 300});
    img.pages[2049] = img.ring_page(orvan18_image::pack_time(2024, 3, 15, 10, 10, 0), {400, 500});
    img.pages[2050] = support::controller_image::bytes(img.page_size, 0xFF);  // not written yet
    img.put_current_page(0, img.ring_page(orvan18_image::pack_time(2024, 3, 15, 10, 20, 0), {600}));
    img.put_current_page(1, support::controller_image::bytes(img.page_size, 0xFF));
    img.put_current_page(2, support::controller_image::bytes(img.page_size, 0xFF));
    return img;
}

// Keeps the samples in memory, each paired with its trend number, in the order they arrive, so the
// test can look at them without an archive.
class collecting_store : public trend_page_store {
public:
    void write_trend_page(trend_record& record, const std::vector<trend_sample>& s) override {
        for (const auto& x : s) samples.emplace_back(record.info.num, x);
    }
    void commit_point() override {}
    std::filesystem::path dump_folder() const override { return {}; }
    std::vector<std::pair<std::int32_t, trend_sample>> samples;
};

// ---- a whole controller, through dump files and over the bus, into the archive

class orvan27_3_end_to_end : public testing::TestWithParam<image_transport> {};

// Takes one image through the whole path: configuration, both logs, trends and statistics are read
// over the link, written to an archive, and then checked after the archive is opened again.
TEST_P(orvan27_3_end_to_end, all_five_parts) {
    orvan27_3_image img = trends_image();
    // The first record is stamped one second later than the second. It is still expected first
    // after the round trip, so the archive has to keep record order too.
    img.put_event(0, {2, 0, 3, at_time(1), 10, true});
    img.put_event(1, {0, 7, 0, at_time(0), 20, false});
    img.set_ring(2, 0xFFFF);
    img.put_event(0, {16, 7, 5, at_time(2), 30, false}, true);
    img.set_ring(1, 0, true);
    img.put_discrete_input(0, {"Насос", "", true});

    // Declared before the link, so the folder outlives it and is removed last.
    support::temp_dir dir("orvan27_3");
    test_family::recording_hook hook;
    image_link p(img, GetParam(), dir.path(), &hook);
    database& db = database::instance();
    const auto file = dir.path() / "archive.tdb";
    device* d = orvan300_archive::configured_device(file, *p, L"Q1");
    db.write_events(*d, d->get_event_log()->read(*p), false);
    db.write_events(*d, d->get_system_event_log()->read(*p), true);
    auto& trends = *d->get_trend_groups();
    // Fills the records, so it must run before the groups are written and before the selection
    // below is sized by the number of records.
    trends.read(*p);
    db.write_trend_groups(trends);
    collecting_store store;
    // One default selection per record. The samples go to the collecting store, not to the
    // database.
    read_trend_data(trends, *p, std::vector<trend_selection>(trends.records.size()), store);
    const std::vector<stat_value> vs = d->get_statistics()->read(*p);
    db.write_statistics(*d->get_statistics(), vs);
    // Everything needed from the controller has been read by now; the rest works on the archive
    // and the values in memory.
    p.close();

    // Trends: 72 of the 96 announced have descriptors; three are active.
    ASSERT_EQ(trends.records.size(), 3u);
    EXPECT_EQ(trends.records[0].info.eu, L"м3/ч");
    EXPECT_FALSE(trends.records[0].info.discrete);
    EXPECT_TRUE(trends.records[1].info.discrete);
    // The page being filled, then the ring from its newest page down; the
    // empty third page is passed over.
    std::vector<float> values;
    // Any number other than 0 would mean that a blank page of trend 1 or 2 had been taken for
    // data.
    for (const auto& [num, s] : store.samples) {
        EXPECT_EQ(num, 0);
        values.push_back(s.value);
    }
    EXPECT_EQ(values.size(), 5u);

    // Closing and reopening makes the checks below read the file rather than objects left in
    // memory. From here on neither d nor trends is used; vs is a separate vector and serves for
    // the final comparison.
    db.close();

    db.open(file, nullptr);
    ASSERT_EQ(db.devices().size(), 1u);
    const device& back = db.devices()[0];
    const event_list events = db.read_events(back, false);
    const event_list system = db.read_events(back, true);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(to_utf8(events[0].text), "Канал AI01.03: срабатывание верхней технологической уставки");
    EXPECT_EQ(events[0].time, timestamp(2024, 3, 15, 10, 30, 1, 100));
    EXPECT_EQ(to_utf8(events[1].text), "Включение контроллера");
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(to_utf8(system[0].text), "Ошибка USB: Bключение USB");

    const auto groups = back.get_trend_groups();
    ASSERT_EQ(groups->groups.size(), 2u);
    EXPECT_EQ(groups->groups[0].group_name, L"Котёл");
    // The second group was stored without a name and gets one made from its position, counted from
    // one.
    EXPECT_EQ(groups->groups[1].group_name, L"Группа трендов 2");
    ASSERT_EQ(groups->groups[0].size(), 2u);  // slot 0xC8 names trend 199, which there is not
    EXPECT_EQ(groups->groups[0][1].number, 2);
    EXPECT_EQ(groups->ungrouped.size(), 1u);

    const auto stats = back.get_statistics();
    ASSERT_EQ(stats->size(), 3u);
    orvan300_archive::expect_values_stored(*stats, vs);
    // The database is a single shared instance, so it is closed before the folder goes away and
    // before the next transport runs.
    db.close();
}

// Runs the same test once per transport. GoogleTest requires the generated names to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(both, orvan27_3_end_to_end, testing::Values(image_transport::dump_files, image_transport::tcp),
                         [](const auto& info) { return transport_name(info.param); });

}  // namespace
