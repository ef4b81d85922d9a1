// orvan300 ('q') event and system event logs: the user table, the rings of
// every module and every event text, read from images laid out by
// tests/support/orvan300_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/device.h"
#include "database/database.h"
#include "models/orvan300/orvan300.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/orvan300_image.h"
#include "support/test_family.h"

namespace {

using event = orvan300_image::event;

// Packs second `second` of 10:30 on 15 March 2024 as the four time bytes of a record. The date is
// fixed, so the tests build the expected timestamp from the seconds alone; seconds must stay
// within 0 to 59.
std::array<std::uint8_t, 4> at_time(int second) { return orvan18_image::pack_time(2024, 3, 15, 10, 30, second); }

// Ties one memory image to a device of the same model and to a protocol that serves the image's
// bytes and records the reads. Nothing is read on construction, so a test chooses which of the
// configuration and the events to read, and in which order.
struct rig {
    // `image` is moved from here, so the body takes the model and the memory from the member
    // `img`.
    explicit rig(orvan300_image image) : img(std::move(image)) {
        dev.set_mod(img.mod, true);
        p.memory = img.memory;
    }
    // Casts to the orvan300 log to reach `user_names` and `event_text`. A log of another type
    // throws `std::bad_cast`. The pointer is dereferenced unchecked, so check first that the model
    // has a system log before passing true.
    orvan300::processor::event_log& log(bool system = false) {
        return dynamic_cast<orvan300::processor::event_log&>(
            system ? *dev.get_system_event_log() : *dev.get_event_log());
    }
    // Needed only where the expected texts carry channel names. It adds its own reads to
    // `memory_reads`, so a test that counts reads must not call it first.
    void read_configuration() { dev.get_configuration()->read(p); }
    event_list read_events(bool system = false) { return log(system).read(p); }
    // Matches the start address of a read exactly; a longer read that merely covers the address
    // does not count.
    bool was_read(std::uint32_t address) const {
        return std::any_of(p.memory_reads.begin(), p.memory_reads.end(),
                           [&](auto& r) { return r.address == address; });
    }

    orvan300_image img;
    device dev{1};
    // Declared before `p`, which keeps its address: members are destroyed in reverse order, so the
    // hook outlives the protocol. For the same reason a rig should be built in place and not
    // copied.
    test_family::recording_hook hook;
    test_family::memory_protocol p{&hook};
};

// One row: the three numbers stored in a record and the full UTF-8 text they must give. The
// meaning of `code` and `sub` depends on `category`, for example a channel and a limit in category
// 0, or a system event and its detail in category 7.
struct text_case {
    std::uint8_t category;
    std::uint16_t code;
    std::uint8_t sub;
    const char* text;  // empty: the record is dropped
};

// A large panel (ANSI texts) with a named analog input AI01.06 and users.
orvan300_image texts_image() {
    orvan300_image img(0x0641, 2, 'A');
    // Indexes count from zero while designations count from one: input 5 is AI01.06, which records
    // of category 0 address as code 645. Output 5 below is likewise DO01.06, code 965.
    img.put_analog_input(5, {"Давление", "кПа", true});
    img.put_discrete_output(5, {"Насос", "", true});
    img.put_user(0, "Иванов");
    // The trailing spaces are deliberate: the name must come back with them, in `user_names` as
    // well as in the login text.
    img.put_user(2, "Петров  ");
    // Writes user 3 as raw bytes: 4 bytes of table header, then three records of 128 bytes. The
    // zero after AB must end the name, so the seven bytes behind it may not show up. The length is
    // given because a plain C string would stop at that zero.
    img.put(img.map().user_table + 4 + 128 * 3, "AB\0garbage", 10);
    return img;
}

// The position of a row is its slot in the ring, and the order of the rows is the order of the
// expected events. Some details pack two values: in code 16 of category 7, 0x21 is interface 2
// working and 0x30 is interface 3 not working. In codes 29 to 32 the detail is a node: 31 is
// module 31, 45 is panel 5 (45 - 40), 0 the duplicate processor and 255 the processor, while 32,
// 35, 40, 49 and 254 give the unknown error text.
const std::vector<text_case> all_texts = {
    // setpoints: analog and discrete inputs and analog outputs name the limit
    {0, 645, 3, "Канал AI01.06 - Давление: срабатывание верхней предупредительной уставки"},
    {0, 645, 0, "Канал AI01.06 - Давление: срабатывание нижней технологической уставки"},
    {0, 645, 1, "Канал AI01.06 - Давление: срабатывание верхней технологической уставки"},
    {0, 645, 2, "Канал AI01.06 - Давление: срабатывание нижней предупредительной уставки"},
    {0, 645, 4, "Канал AI01.06 - Давление: срабатывание нижней аварийной уставки"},
    {0, 645, 5, "Канал AI01.06 - Давление: срабатывание верхней аварийной уставки"},
    {0, 645, 6, "Канал AI01.06 - Давление: срабатывание уставки"},
    {0, 3, 5, "Канал DI01.04: срабатывание верхней аварийной уставки"},
    {2, 1360, 4, "Канал AO01.01: отключение нижней аварийной уставки"},
    {2, 965, 4, "Канал DO01.06 - Насос: отключение"},
    {0, 1680, 1, "Канал К.01: срабатывание"},
    {2, 2035, 1, "Канал Стадия 1: отключение"},
    {1, 7, 3, "Ошибка архива, code: 01 info: 07"},
    {18, 2, 0, "Ошибка архива, code: 18 info: 02"},
    {127, 300, 0, "Ошибка архива, code: 127 info: 300"},
    {3, 5, 0, "Канал DO01.06 - Насос: включение"},
    {4, 6, 0, "Канал DO01.07: отключение"},
    {4, 1000, 0, "Канал Таблица 181: отключение"},
    {5, 1, 1, ""},
    {6, 1, 1, ""},
    {17, 1, 1, ""},
    // channel states
    {8, 3, 2, "Канал DI01.04: КЗ"},
    {8, 3, 1, "Канал DI01.04: Недостоверное значение"},
    {8, 3, 3, "Канал DI01.04: Недостоверное значение"},
    {8, 3, 0, "Канал DI01.04: Обрыв"},
    {8, 3, 7, "Канал DI01.04: Обрыв"},
    {8, 645, 2, "Канал AI01.06 - Давление: Недостоверное значение"},
    {8, 645, 1, "Канал AI01.06 - Давление: Выход за шкалу вниз"},
    {8, 645, 3, "Канал AI01.06 - Давление: Выход за шкалу вверх"},
    {8, 645, 0, "Канал AI01.06 - Давление: Недостоверное значение"},
    {8, 1361, 9, "Канал AO01.02: Недостоверное значение"},
    {8, 970, 2, "Канал DO02.01: КЗ"},
    {9, 645, 0, "Канал AI01.06 - Давление: Восстановление канала"},
    // module links: the module's name as text
    {10, 0, 0, "Ошибка связи с модулем Процессор"},
    {10, 5, 0, "Ошибка связи с модулем 5"},
    {10, 40, 1, "Ошибка связи с модулем 40"},
    {10, 41, 0, "Ошибка связи с модулем Панель 1"},
    {10, 7, 4, "Отказ в регистрации: дублирование адреса 7"},
    {10, 0, 8, "Ошибка конфигурации модуля Процессор"},
    {11, 42, 0, "Восстановление связи с модулем Панель 2"},
    {11, 3, 4, "Отключение модуля с дублированным адресом 3"},
    {11, 3, 8, "Восстановление связи с модулем 3"},
    {12, 4, 0, "Системная ошибка, код: 05"},
    // loops
    {13, 13, 0, "Обрыв контура К.01"},
    {13, 19, 2, "Перевод контура К.03 в режим ПРОГРАММНЫЙ"},
    {13, 21, 0, "Ошибка архива, code: CONTROL info: 21"},
    {13, 0, 9, "Перевод контура К.10 в режим РУЧНОЙ"},
    {13, 1, 0, "Перевод контура К.01 в режим АВТОМАТИЧЕСКИЙ"},
    {13, 2, 0, "Перевод контура К.01 в режим КАСКАД"},
    {13, 4, 1, "Обрыв контура К.02"},
    {13, 7, 0, "Ошибка архива, code: CONTROL info: 07"},
    {14, 0, 4, "Проверка табло 05"},
    {14, 3, 9, "Ошибка архива, code: TECHNOLOGY info: 03, data: 09"},
    {15, 2, 0, "Основной процессор: Ошибка связи с узлом 3"},
    {16, 0, 1, "Резервный процессор: Восстановление связи с узлом 1"},
    // system events
    {7, 0, 0, "Включение"},
    {7, 1, 0, "Отключение"},
    {7, 2, 0, "Изменение конфигурации"},
    {7, 2, 1, "Переход в режим администрирования"},
    {7, 2, 3, "Переход в режим администрирования"},
    {7, 2, 255, "Выход из режима администрирования"},
    {7, 2, 4, ""},
    {7, 3, 0, "Ошибка пароля"},
    {7, 4, 0, "Очистка архива"},
    {7, 5, 0, "Изменение времени"},
    {7, 6, 0, "Загрузка конфигурации"},
    {7, 6, 2, "Ошибка загрузки конфигурации"},
    {7, 7, 2, "Ошибка тренда 03"},
    {7, 8, 0, "Ошибка в цепи ПИТАНИЕ НОРМА"},
    {7, 8, 1, "Цепь ПИТАНИЕ НОРМА восстановлена"},
    {7, 8, 2, "Сбой питания"},
    {7, 9, 0, "Очистка хозучетных параметров"},
    {7, 10, 0, "Разрешение блокировок"},
    {7, 11, 0, "Запрет блокировок"},
    {7, 12, 0, "Запуск стадии 1 циклограммы"},
    {7, 13, 4, "Останов стадии 5 циклограммы"},
    {7, 14, 0, "Горячий рестарт Процессора"},
    {7, 14, 1, "Холодный рестарт Процессора"},
    {7, 15, 5, "Включение USB"},
    {7, 15, 6, "Отключение USB"},
    {7, 15, 1, "Ошибка USB: Превышение тока"},
    {7, 15, 2, "Ошибка USB: Ошибка диска"},
    {7, 15, 3, "Ошибка USB: Ошибка FAT"},
    {7, 15, 4, "Ошибка USB: Ошибка чтения/записи"},
    {7, 15, 0, "Ошибка USB"},
    {7, 15, 7, "Ошибка USB"},
    {7, 16, 0, "CAN-шина не функционирует"},
    {7, 16, 1, "Функционирование CAN-шины восстановлено"},
    {7, 16, 0x21, "CAN-интерфейс 2 функционирует нормально"},
    {7, 16, 0x30, "CAN-интерфейс 3 не функционирует"},
    {7, 17, 1, "Пауза в работе стадии 2 циклограммы"},
    {7, 18, 2, "Возобновление работы стадии 3 циклограммы"},
    {7, 19, 0, "Восстановление дублирования процессорного модуля"},
    {7, 19, 1, "Ошибка дублирования процессорного модуля"},
    {7, 20, 0, "Завершение синхронизации"},
    {7, 21, 0, "Потеря синхронизации"},
    {7, 22, 0, "Ошибка синхронизации"},
    {7, 23, 0, "Переполнение архива"},
    {7, 24, 0, "Очистка трендов"},
    {7, 25, 0, "Включение звуковой сигнализации"},
    {7, 26, 0, "Отключение звуковой сигнализации"},
    {7, 27, 0, "Получена команда на рестарт процессора"},
    {7, 28, 255, "Выход пользователя"},
    {7, 28, 0, "Вход пользователя №1 Иванов"},
    {7, 28, 2, "Вход пользователя №3 Петров  "},
    {7, 28, 3, "Вход пользователя №4 AB"},
    {7, 28, 5, "Вход пользователя №6 "},
    {7, 28, 6, "Вход пользователя Неизвестный"},
    {7, 29, 3, "CAN-интерфейс 1 модуля 3 не функционирует"},
    {7, 30, 45, "CAN-интерфейс 2 панели 5 не функционирует"},
    {7, 30, 0, "CAN-интерфейс 2 дублирующего процессора не функционирует"},
    {7, 30, 35, "Неизвестная ошибка CAN-интерфейса"},
    {7, 31, 255, "CAN-интерфейс 1 процессора функционирует нормально"},
    {7, 32, 31, "CAN-интерфейс 2 модуля 31 функционирует нормально"},
    {7, 32, 41, "CAN-интерфейс 2 панели 1 функционирует нормально"},
    {7, 29, 32, "Неизвестная ошибка CAN-интерфейса"},
    {7, 29, 40, "Неизвестная ошибка CAN-интерфейса"},
    {7, 29, 49, "Неизвестная ошибка CAN-интерфейса"},
    {7, 29, 254, "Неизвестная ошибка CAN-интерфейса"},
    {7, 33, 0, "Ошибка программы"},
    {7, 34, 1, "Температура ЦПУ превышена"},
    {7, 34, 2, "Температура ЦПУ перешла из превышенной в норму"},
    {7, 34, 3, "Температура ЦПУ очень низкая"},
    {7, 34, 4, "Температура ЦПУ перешла из низкой в норму"},
    {7, 34, 5, "Температура модуля превышена"},
    {7, 34, 6, "Температура модуля перешла из превышенной в норму"},
    {7, 34, 7, "Температура модуля очень низкая"},
    {7, 34, 8, "Температура модуля перешла из низкой в норму"},
    {7, 34, 0, ""},
    {7, 34, 9, ""},
    {7, 35, 0, "Ошибка архива, code: SYSTEM info: 35"},
    {7, 1000, 0, "Ошибка архива, code: SYSTEM info: 1000"},
};

// Every category and system code, each from its own record of one ring.
TEST(orvan300_events, every_text) {
    orvan300_image img = texts_image();
    for (std::size_t i = 0; i < all_texts.size(); ++i) {
        const auto& t = all_texts[i];
        // The record takes the code before the category, the reverse of `text_case`. Seconds wrap
        // at 60, so slot 60 is stamped earlier than slot 59; the events must therefore come back
        // in ring order, not sorted by time.
        img.put_event(static_cast<int>(i), {t.code, t.category, t.sub, at_time(static_cast<int>(i % 60)), 0, false});
    }
    // Head 0 makes slot 0 the oldest record, which keeps the events in the order of the table.
    img.set_ring(static_cast<std::uint16_t>(all_texts.size()), 0);
    rig r(std::move(img));
    // Names such as Давление and Насос come from the configuration, so it is read before the
    // events whose texts contain them.
    r.read_configuration();
    const event_list events = r.read_events();
    EXPECT_FALSE(events.subsecond);
    // The table has six users and unused ones stay as empty names. That is why detail 5 gives "№6
    // " with nothing after it, while detail 6 lies past the table and gives Неизвестный.
    EXPECT_EQ(r.log().user_names,
              (std::deque<std::string>{"Иванов", "", "Петров  ", "AB", "", ""}));

    // Counts the events returned, while `i` counts the rows. The two drift apart by one at each
    // dropped record, so the expected time further down is taken from `i`, the slot, and not from
    // `e`.
    std::size_t e = 0;
    for (std::size_t i = 0; i < all_texts.size(); ++i) {
        const auto& t = all_texts[i];
        SCOPED_TRACE(testing::Message() << "category " << int(t.category) << " code " << t.code << " sub "
                                        << int(t.sub));
        if (*t.text == 0) continue;
        // Ends the test before `events[e]` could run past the list when too few events came back.
        ASSERT_LT(e, events.size());
        EXPECT_EQ(events[e].category, t.category);
        EXPECT_EQ(events[e].code, t.code);
        EXPECT_EQ(events[e].subcode, t.sub);
        EXPECT_EQ(to_utf8(events[e].text), t.text);
        EXPECT_EQ(events[e].time, timestamp(2024, 3, 15, 10, 30, static_cast<int>(i % 60)));
        ++e;
    }
    // Catches surplus events at the end, such as a last record that should have been dropped.
    EXPECT_EQ(e, events.size());
}

// Calls `event_text` directly on a log that has read neither users nor configuration. A login then
// names an unknown user, while the logout, detail 255, needs no table at all.
TEST(orvan300_events, texts_without_a_read_or_a_configuration) {
    rig r(orvan300_image(0x0311, 1, 'S'));
    auto& log = r.log();
    EXPECT_EQ(log.event_text(7, 28, 0), "Вход пользователя Неизвестный");
    EXPECT_EQ(log.event_text(7, 28, 255), "Выход пользователя");
    // A processor's fixed channel has its designation and no name.
    EXPECT_EQ(log.event_text(9, 0, 0), "Канал DI01.01: Восстановление канала");
    // Code 647 is two past 645, AI01.06, hence AI01.08. Without a configuration the text goes from
    // the designation straight to the colon.
    EXPECT_EQ(log.event_text(0, 647, 0), "Канал AI01.08: срабатывание нижней технологической уставки");
    // With a null first argument the channel appears in lower case, di01.01, where the log of a
    // device gives DI01.01 for the same record.
    EXPECT_EQ(orvan300::event_text(nullptr, 9, 0, 0, {}), "Канал di01.01: Восстановление канала");
    EXPECT_EQ(log.type_filter_codes(), (event_log::codes{7, 12, 10, 11, 15, 16}));
}

TEST(orvan300_events, panel_ring_reads_the_user_table_first) {
    orvan300_image img(0x0611, 1, 'K');
    img.put_user(1, "Щит");
    img.put_event(0, {1, 7, 0, at_time(1), 0, false});
    img.put_event(1, {28, 7, 1, at_time(2), 0, true});  // newest
    img.put_event(2, {0, 7, 0, at_time(0), 0, false});
    // Head 0xFFFF gives no position, so the newest record is found by its marker. It is in slot 1,
    // so the oldest is slot 2 and the order is 2, 0, 1, that is 0, 1 and 2 seconds.
    img.set_ring(3, 0xFFFF);
    rig r(std::move(img));
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(to_utf8(events[0].text), "Включение");
    EXPECT_EQ(to_utf8(events[1].text), "Отключение");
    EXPECT_EQ(to_utf8(events[2].text), "Вход пользователя №2 Щит");
    // Exactly four reads, in this order: user table, head, count, records. The users come first so
    // that the login text, detail 1, can name user №2.
    ASSERT_EQ(r.p.memory_reads.size(), 4u);
    EXPECT_EQ(r.p.memory_reads[0].address, 260260u);
    // 4 bytes of header and six user records, 116 bytes each on this panel against 128 on the
    // large one: 700 bytes.
    EXPECT_EQ(r.p.memory_reads[0].length, 4u + 6 * 116);
    EXPECT_EQ(r.p.memory_reads[1].address, 262710u);  // head
    EXPECT_EQ(r.p.memory_reads[2].address, 262708u);  // count
    EXPECT_EQ(r.p.memory_reads[3].address, 262712u);
    // Only the filled part of the ring is fetched: 3 records of 8 bytes.
    EXPECT_EQ(r.p.memory_reads[3].length, 24u);
    EXPECT_EQ(r.hook.stages.back(), "Events archive reading");
}

TEST(orvan300_events, processor_321_rings_of_12_byte_records_with_hundredths) {
    orvan300_image img(0x0321, 1, 'B');
    img.put_user(0, "Щит");
    // Bit 7 of the hundredths byte is not part of the value: 0x85 leaves 5 hundredths, 50 ms. The
    // 99 in the next record is expected as 0 ms, not 990.
    img.put_event(0, {0, 7, 0, at_time(5), 0x85, false});
    img.put_event(1, {5, 8, 2, at_time(6), 99, false});
    img.set_ring(2, 0);
    img.put_event(0, {28, 7, 0, at_time(7), 25, false}, true);
    img.set_ring(1, 0, true);
    rig r(std::move(img));
    // Must precede `read_events(true)`, which dereferences this pointer.
    ASSERT_NE(r.dev.get_system_event_log(), nullptr);
    const event_list events = r.read_events();
    ASSERT_EQ(events.size(), 2u);
    // The flag stays false on the list read from the device although its times already carry
    // hundredths.
    EXPECT_FALSE(events.subsecond);
    EXPECT_EQ(events[0].time, timestamp(2024, 3, 15, 10, 30, 5, 50));
    EXPECT_EQ(events[1].time, timestamp(2024, 3, 15, 10, 30, 6, 0));
    EXPECT_EQ(to_utf8(events[1].text), "Канал DI01.06: КЗ");
    EXPECT_EQ(r.p.memory_reads.back().address, 0x80004u);
    // 2 records of 12 bytes.
    EXPECT_EQ(r.p.memory_reads.back().length, 24u);

    const event_list system = r.read_events(true);
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(to_utf8(system[0].text), "Вход пользователя №1 Щит");
    EXPECT_EQ(system[0].time, timestamp(2024, 3, 15, 10, 30, 7, 250));
    // Agrees with a system ring lying straight behind the event ring: 0x80004 plus 10000 records
    // of 12 bytes is 644292, and 4 more bytes of count and head give 644296.
    EXPECT_EQ(r.p.memory_reads.back().address, 644296u);
    // Both logs read the user table where a panel of minor 'B' keeps it.
    EXPECT_TRUE(r.was_read(119768));
}

struct capacity_case {
    const char* name;
    std::uint16_t code;
    std::uint8_t major, minor;
    bool system;
    std::int32_t capacity;
};

// Checks capacity and record size from the model alone, with no image or protocol. The capacity
// depends on code, major and minor together: 0x0641 with major 1 holds 1000 records as minor B and
// 5000 as minor C.
TEST(orvan300_events, ring_capacities_and_record_sizes) {
    const capacity_case cases[] = {
        {"processor", 0x0311, 1, 'S', false, 5000},
        {"processor_321", 0x0321, 1, 'B', false, 10000},
        {"processor_321 system", 0x0321, 1, 'A', true, 2000},
        {"panel I", 0x0611, 1, 'I', false, 1000},
        {"panel J", 0x0631, 1, 'J', false, 5000},
        {"large panel B", 0x0641, 1, 'B', false, 1000},
        {"large panel C", 0x0641, 1, 'C', false, 5000},
        // the newest large-panel layout has the large ring whatever the minor
        {"large panel major 2", 0x0641, 2, 'A', false, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device d{1};
        // The code is split over two places of the model: 0x0641 puts 0x06 second and 0x41 last.
        d.set_mod({'q', static_cast<std::uint8_t>(c.code >> 8), c.major, c.minor, 0,
                   static_cast<std::uint8_t>(c.code & 0xFF)},
                  true);
        const auto log = c.system ? d.get_system_event_log() : d.get_event_log();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->max_records(), c.capacity);
        EXPECT_EQ(log->record_size(), c.code == 0x0321 ? 12 : 8);
    }
}

TEST(orvan300_events, headers_that_cannot_be_true_store_nothing) {
    // `events` is compared only when `fails` is false; otherwise the read has to throw and there
    // is no list.
    struct header_case {
        const char* name;
        std::uint16_t count, head;
        bool fails;
        std::size_t events;
    };
    // The ring holds 5000 records, so a count may be 0 to 5000 and a head 0 to 4999, or 0xFFFF for
    // the marker scan. A head beyond the count but inside the ring is accepted and all 3 records
    // are returned. A scan that finds no marker gives an empty list, not an exception.
    const header_case cases[] = {
        {"erased header", 0xFFFF, 0xFFFF, true, 0},
        {"count above the ring", 5001, 0, true, 0},
        {"full ring", 5000, 4999, false, 5000},
        {"head at the capacity", 3, 5000, true, 0},
        {"head past the count, inside the ring", 3, 4, false, 3},
        {"empty ring", 0, 7, false, 0},
        {"marker scan without a marker", 3, 0xFFFF, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvan300_image img(0x0641, 2, 'A');
        // An impossible count goes into the header only; no records are written for it, which
        // keeps `put_event` within the 5000 slots.
        const std::uint16_t written = c.count <= 5000 ? c.count : 0;
        // No record is flagged as newest, which is what the case of the scan without a marker
        // relies on.
        for (std::uint16_t i = 0; i < written; ++i) img.put_event(i, {0, 7, 0, at_time(1), 0, false});
        img.set_ring(c.count, c.head);
        rig r(std::move(img));
        if (c.fails) {
            EXPECT_ANY_THROW(r.read_events());
        } else {
            EXPECT_EQ(r.read_events().size(), c.events);
        }
    }
}

// ---- through dump files and over the bus, into the archive

TEST(orvan300_events, processor_321_logs_through_dump_files_and_tcp_into_the_archive) {
    // The two rings are located differently on purpose: the event ring by its marker, with head
    // 0xFFFF, and the system ring by head 1, which makes slot 1 the oldest and slot 0 the newest.
    orvan300_image img(0x0321, 1, 'B');
    img.put_user(4, "Щит");
    img.put_event(0, {7, 8, 2, at_time(3), 10, true});  // newest
    img.put_event(1, {1, 7, 0, at_time(2), 20, false});
    img.set_ring(2, 0xFFFF);
    img.put_event(0, {28, 7, 4, at_time(4), 30, false}, true);
    img.put_event(1, {34, 7, 1, at_time(3), 40, false}, true);
    img.set_ring(2, 1, true);

    for (image_transport how : {image_transport::dump_files, image_transport::tcp}) {
        SCOPED_TRACE(transport_name(how));
        // A new directory on each pass, so the archives of the two transports cannot meet. It is
        // declared before the link and outlives it.
        support::temp_dir dir("orvan300_events");
        test_family::recording_hook hook;
        image_link p(img, how, dir.path(), &hook);
        database& db = database::instance();
        db.create(dir.path() / "archive.tdb", nullptr);
        device* d = db.add_device(L"P1");
        d->set_mod(p->identify(), false);
        db.write_device(*d);
        // The configuration is not read here, so the channel text expected below has a designation
        // and no name.
        db.write_events(*d, d->get_event_log()->read(*p), false);
        db.write_events(*d, d->get_system_event_log()->read(*p), true);
        p.close();
        // The database is one shared instance. Closing and reopening it makes the checks see what
        // the file holds, not objects left in memory; `d` is not used after this, and the device
        // is taken from `devices()` again.
        db.close();

        db.open(dir.path() / "archive.tdb", nullptr);
        ASSERT_EQ(db.devices().size(), 1u);
        const event_list events = db.read_events(db.devices()[0], false);
        const event_list system = db.read_events(db.devices()[0], true);
        // Both lists are held by value, so the checks can follow the close, and a failed assertion
        // below leaves no archive open for the next test.
        db.close();
        // The archive gives the newest first.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events.subsecond);  // set by the store from the model
        EXPECT_EQ(to_utf8(events[0].text), "Канал DI01.08: КЗ");
        EXPECT_EQ(events[0].time, timestamp(2024, 3, 15, 10, 30, 3, 100));
        EXPECT_EQ(to_utf8(events[1].text), "Отключение");
        EXPECT_EQ(events[1].time, timestamp(2024, 3, 15, 10, 30, 2, 200));
        ASSERT_EQ(system.size(), 2u);
        // Detail 4 is user №5. The link is closed by now, so the name can only have come through
        // the archive.
        EXPECT_EQ(to_utf8(system[0].text), "Вход пользователя №5 Щит");
        EXPECT_EQ(system[0].time, timestamp(2024, 3, 15, 10, 30, 4, 300));
        EXPECT_EQ(to_utf8(system[1].text), "Температура ЦПУ превышена");
    }
}

}  // namespace
