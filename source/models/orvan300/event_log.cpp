// orvan300 event logs: the user table read before the ring, and the texts
// every module's events share.

#include "core/configuration.h"
#include "models/orvan300/orvan300.h"

namespace orvan300 {

namespace {

// Firmware minors are letters compared by character code, so "below 'K'" means 'A' to 'J'.
constexpr std::uint8_t minor_C = 'C', minor_D = 'D', minor_E = 'E', minor_J = 'J', minor_K = 'K';
// The table starts with four bytes that are skipped, followed by six records whose first 20 bytes
// are the name.
constexpr std::uint32_t user_count = 6, user_table_head = 4, user_name_size = 20;

// Groups 40-79 are the analog inputs and 120-159 the analog outputs, as laid out by the kinds
// table in configuration.cpp.
bool analog_group(std::int32_t g) { return (g >= 40 && g < 80) || (g >= 120 && g < 160); }

// The same state byte reads differently by channel kind: 1 and 3 are below and above scale on an
// analog channel, but both mean an unreliable value on the others, where 2 is a short circuit and
// the remaining values a break.
std::string channel_state_text(const device* d, std::uint16_t c, std::uint8_t s) {
    const std::string name = channel_text(d, c);
    if (analog_group(channel_address(c).group)) {
        switch (s) {
        case 1: return sformat("%s: %s", name, "Выход за шкалу вниз");
        case 3: return sformat("%s: %s", name, "Выход за шкалу вверх");
        default: return sformat("%s: Недостоверное значение", name);
        }
    }
    switch (s) {
    case 1:
    case 3: return sformat("%s: Недостоверное значение", name);
    case 2: return sformat("%s: КЗ", name);
    default: return sformat("%s: Обрыв", name);
    }
}

// A unit on a CAN interface (system codes 29-32); empty for an unknown one.
std::string can_unit_text(std::uint8_t s) {
    // Both 0 and 255 name the processor, 0 being the duplicate one. Modules are 1-31 and panels
    // 41-48, shown as 1-8. The gaps, 32-40 and 49-254, return an empty string, which
    // system_event_text replaces with its unknown-error text.
    if (s == 0 || s == 255) return sformat("%sпроцессора", s == 0 ? "дублирующего " : "");
    if (s >= 1 && s <= 31) return sformat("модуля %d", s);
    if (s >= 41 && s <= 48) return sformat("панели %d", s - 40);
    return {};
}

std::string temperature_text(std::uint8_t s) {
    static const char* const texts[] = {
        "Температура ЦПУ превышена",
        "Температура ЦПУ перешла из превышенной в норму",
        "Температура ЦПУ очень низкая",
        "Температура ЦПУ перешла из низкой в норму",
        "Температура модуля превышена",
        "Температура модуля перешла из превышенной в норму",
        "Температура модуля очень низкая",
        "Температура модуля перешла из низкой в норму",
    };
    // Codes count from 1, so zero has to be excluded before the subtraction; zero and anything
    // above 8 give an empty string.
    return s >= 1 && s <= std::size(texts) ? texts[s - 1] : std::string();
}

}  // namespace

corrupt_head::corrupt_head(std::int64_t head, std::int64_t capacity)
    : exception(L"Ошибка заголовка архива событий: индекс начала %lld за пределами ёмкости архива %lld",
                static_cast<long long>(head), static_cast<long long>(capacity)) {}

// Valid heads run from 0 to capacity - 1: with 1000 records 999 passes and 1000 throws. The
// capacity must not be negative, since it is compared as unsigned.
void check_ring_head(std::uint32_t head, std::int32_t capacity) {
    // 0xFFFF asks for the scan of the newest-record mark.
    if (head != 0xFFFF && head >= static_cast<std::uint32_t>(capacity)) throw corrupt_head(head, capacity);
}

// The stride of the user table. A wrong size would still find the first user but shift every later
// name. The differences, 8 and 12 bytes over six users, reappear as the 48 and 72 byte moves in
// the memory map.
std::uint32_t user_record_size(const module_version& v) {
    switch (v.code) {
    case panel_big_code:
        if (v.major == 1 && v.minor <= minor_D) return 108;
        if (v.major == 1 && v.minor == minor_E) return 116;
        return 128;
    case panel_code:
    case panel_631_code: return v.minor < minor_K ? 108 : 116;
    default: return 128;
    }
}

// The record must start at the user's own entry. The large panel's names go through a different
// decoder from those of the other modules.
std::wstring user_name_text(const device& d, const models::byte_view& record) {
    if (module_of(d).code == panel_big_code) return record.ansi_untrimmed(0, user_name_size);
    return controller_text_field(record, 0, user_name_size);
}

// ---- texts

std::string channel_text(const device* d, std::int32_t n) {
    // Goes from event number to group and index and back to a configuration number, because the
    // two numberings part after the channels: event number 2035 looks up 2290. If no caption is
    // found there, the designation, here "Стадия 1", is used.
    const channel_location l = channel_address(n);
    bool found = false;
    const std::string caption = models::configured_caption(d, channel_number(l.group, l.index), &found);
    return "Канал " + (found ? caption : to_utf8(channel_designation(l.group, l.index)));
}

// Category 0 is a setpoint tripping and any other value its release; event_text passes 0 or 2.
// Category 0 on channel 650 with s = 1 gives "срабатывание верхней технологической уставки".
std::string setpoint_text(std::uint8_t category, std::uint16_t c, std::uint8_t s) {
    static const char* const limits[] = {" нижней технологической", " верхней технологической",
                                         " нижней предупредительной", " верхней предупредительной",
                                         " нижней аварийной", " верхней аварийной"};
    std::string t = category == 0 ? "срабатывание" : "отключение";
    const std::int32_t g = channel_address(c).group;
    // Inputs (groups below 80) and analog outputs have setpoints to name. For discrete outputs and
    // the objects past the channels the bare verb is the whole text.
    if (g < 80 || (g >= 120 && g < 160)) {
        // An s above 5 leaves out the limit's name but keeps the word for setpoint.
        if (s < std::size(limits)) t += limits[s];
        t += " уставки";
    }
    return t;
}

// Codes 1-40 are module numbers and panels start at 41, so 42 is panel 2. The result is text in
// all cases, which is why callers format it with %s.
std::string module_name(std::uint16_t c) {
    if (c == 0) return "Процессор";
    if (c <= 40) return sformat("%d", c);
    return sformat("Панель %d", c - 40);
}

// Category 10 reports a failure and 11 the recovery from it. Sub-code 4 is a duplicate address in
// both, while 8, a configuration error, has its own text under category 10 and reads as a plain
// link recovery under 11.
std::string module_link_text(std::uint8_t category, std::uint16_t c, std::uint8_t s) {
    // The module's name is text, in every directive that takes it.
    if (category == 10) {
        if (s == 4) return sformat("Отказ в регистрации: дублирование адреса %s", module_name(c));
        if (s == 8) return sformat("Ошибка конфигурации модуля %s", module_name(c));
        return sformat("%s связи с модулем %s", "Ошибка", module_name(c));
    }
    if (s == 4) return sformat("Отключение модуля с дублированным адресом %s", module_name(c));
    return sformat("%s связи с модулем %s", "Восстановление", module_name(c));
}

std::string loop_mode_text(std::uint16_t c, std::uint8_t s) {
    static const char* const modes[] = {
        "Перевод контура %s в режим РУЧНОЙ",      "Перевод контура %s в режим АВТОМАТИЧЕСКИЙ",
        "Перевод контура %s в режим КАСКАД",      "Перевод контура %s в режим ПРОГРАММНЫЙ",
        "Обрыв контура %s",
    };
    // The loop index s counts from 0 and is shown from 1, so s = 0 gives "К.01".
    const std::string loop = to_utf8(channel_designation(160, s));
    // Code 13 has to be tested first: 13 % 8 is 5, past the five modes, and it would otherwise be
    // reported as an archive error.
    if (c == 13) return sformat("Обрыв контура %s", loop);
    // The low three bits select the mode, so codes 1 and 9 both mean automatic. Remainders 5 to 7
    // fall through to the archive error.
    if (c % 8 < std::size(modes)) return sformat(modes[c % 8], loop);
    return sformat("Ошибка архива, code: CONTROL info: %02u", static_cast<unsigned>(c));
}

std::string node_text(std::uint16_t c) { return sformat("узлом %d", c + 1); }

// The code c selects the event and s refines it, as a state, a zero-based number or a user index.
// An unlisted s under code 2, such as 4, gives an empty string.
std::string system_event_text(std::uint16_t c, std::uint8_t s, const std::deque<std::string>& users) {
    switch (c) {
    case 0: return "Включение";
    case 1: return "Отключение";
    case 2:
        if (s == 0) return "Изменение конфигурации";
        if (s >= 1 && s <= 3) return "Переход в режим администрирования";
        if (s == 255) return "Выход из режима администрирования";
        return {};
    case 3: return "Ошибка пароля";
    case 4: return "Очистка архива";
    case 5: return "Изменение времени";
    case 6: return s == 0 ? "Загрузка конфигурации" : "Ошибка загрузки конфигурации";
    // The unsigned literal makes the sum unsigned, to match %02u.
    case 7: return sformat("Ошибка тренда %02u", s + 1u);
    case 8:
        if (s == 0) return "Ошибка в цепи ПИТАНИЕ НОРМА";
        if (s == 1) return "Цепь ПИТАНИЕ НОРМА восстановлена";
        return "Сбой питания";
    case 9: return "Очистка хозучетных параметров";
    case 10: return "Разрешение блокировок";
    case 11: return "Запрет блокировок";
    case 12: return sformat("Запуск стадии %d циклограммы", s + 1);
    case 13: return sformat("Останов стадии %d циклограммы", s + 1);
    case 14: return sformat("%s рестарт Процессора", s == 0 ? "Горячий" : "Холодный");
    case 15:
        if (s == 5) return "Включение USB";
        if (s == 6) return "Отключение USB";
        return models::usb_error_text(s);
    case 16:
        // The values 0 and 1 concern the whole bus and must be caught before the packed form
        // below.
        if (s == 0) return "CAN-шина не функционирует";
        if (s == 1) return "Функционирование CAN-шины восстановлено";
        // The high four bits are the interface and bit 0 its state: 0x21 reads as interface 2
        // working, 0x10 as interface 1 not working.
        return sformat("CAN-интерфейс %d %s", s >> 4, (s & 1) ? "функционирует нормально" : "не функционирует");
    case 17: return sformat("Пауза в работе стадии %d циклограммы", s + 1);
    case 18: return sformat("Возобновление работы стадии %d циклограммы", s + 1);
    case 19: return sformat("%s дублирования процессорного модуля", s == 0 ? "Восстановление" : "Ошибка");
    case 20: return "Завершение синхронизации";
    case 21: return "Потеря синхронизации";
    case 22: return "Ошибка синхронизации";
    case 23: return "Переполнение архива";
    case 24: return "Очистка трендов";
    case 25: return "Включение звуковой сигнализации";
    case 26: return "Отключение звуковой сигнализации";
    case 27: return "Получена команда на рестарт процессора";
    case 28:
        if (s == 255) return "Выход пользователя";
        // The list is the one event_log::read fetched from the device. An index past its end falls
        // to the unknown-user text instead of reading out of range.
        if (s < users.size()) return sformat("Вход пользователя №%d %s", s + 1, users[s]);
        return "Вход пользователя Неизвестный";
    case 29:
    case 30:
    case 31:
    case 32: {
        const std::string unit = can_unit_text(s);
        if (unit.empty()) return "Неизвестная ошибка CAN-интерфейса";
        // Codes 29 and 31 belong to interface 1, 30 and 32 to interface 2; 29 and 30 are failures,
        // 31 and 32 recoveries. Code 31 with s = 42 reads as interface 1, panel 2, working
        // normally.
        return sformat("CAN-интерфейс %d %s %s", c == 29 || c == 31 ? 1 : 2, unit,
                       c < 31 ? "не функционирует" : "функционирует нормально");
    }
    case 33: return "Ошибка программы";
    case 34: return temperature_text(s);
    default: return models::system_archive_error_text(c);
    }
}

// Category picks the family of texts, and the meaning of c and s depends on it: c is a channel
// number, a module number or a code of its own.
std::string event_text(const device* d, std::uint8_t category, std::uint16_t c, std::uint8_t s,
                       const std::deque<std::string>& users) {
    switch (category) {
    case 0:
    case 2: return sformat("%s: %s", channel_text(d, c), setpoint_text(category, c, s));
    // Here c counts from the first discrete output, which is channel 960, so c = 0 is the output
    // DO01.01.
    case 3: return sformat("%s: %s", channel_text(d, 960 + c), "включение");
    case 4: return sformat("%s: %s", channel_text(d, 960 + c), "отключение");
    // These categories yield an empty text.
    case 5:
    case 6:
    case 17: return {};
    case 7: return system_event_text(c, s, users);
    case 8: return channel_state_text(d, c, s);
    case 9: return sformat("%s: %s канала", channel_text(d, c), "Восстановление");
    case 10:
    case 11: return module_link_text(category, c, s);
    case 12: return sformat("Системная ошибка, код: %02d", c + 1);
    case 13: return loop_mode_text(c, s);
    case 14:
        if (c != 0)
            return sformat("Ошибка архива, code: TECHNOLOGY info: %02u, data: %02u", static_cast<unsigned>(c),
                           static_cast<unsigned>(s));
        return sformat("Проверка табло %02u", s + 1u);
    case 15:
    case 16:
        return sformat("%s процессор: %s связи с %s", s == 0 ? "Основной" : "Резервный",
                       category == 15 ? "Ошибка" : "Восстановление", node_text(c));
    default: return models::archive_error_text(category, c);
    }
}

// ---- the logs

namespace processor {

// Addresses go in the order head, count, records, although count lies before head in memory. The
// system blocks exist in the memory map for processor_321_code alone; for another module
// address_of throws invalid_mod, so system_ring must be false there.
models::ring_map event_log::map() const {
    const bool sys = system_ring();
    return {static_cast<std::int32_t>(address_of(sys ? block::system_head : block::event_head, *owner)),
            static_cast<std::int32_t>(address_of(sys ? block::system_count : block::event_count, *owner)),
            static_cast<std::int32_t>(address_of(sys ? block::system_records : block::event_records, *owner)),
            capacity(), record_bytes()};
}

event_list event_log::read(protocol& p) {
    // Starts from six empty names, so nothing is left over from an earlier read.
    user_names.assign(user_count, std::string());
    const std::uint32_t size = user_record_size(module_of(*owner));
    const byte_vector table =
        models::read_block(p, address_of(block::user_table, *owner), user_table_head + user_count * size, true);
    const models::byte_view v(table);
    for (std::uint32_t u = 0; u < user_count; ++u)
        user_names[u] = to_utf8(user_name_text(*owner, v.sub(user_table_head + u * size, size)));
    // The ring comes last because the texts of login events take their names from user_names.
    return ::event_log::read(p);
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // The head is checked before the base class uses it to index the ring.
    check_ring_head(head, max_records());
    return ring_event_log::decode(bytes, head, count);
}

// The namespace is spelled out because this member hides the free function of the same name.
std::string event_log::event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const {
    return orvan300::event_text(owner, category, code, sub, user_names);
}

}  // namespace processor

namespace panel {

std::int32_t event_log::capacity() const { return module_of(*owner).minor < minor_J ? 1000 : 5000; }

}  // namespace panel

namespace panel_big {

// Compares the layout minor, so a large panel of a major other than 1 counts as 'H' and has 5000
// records, even with minor 'A'.
std::int32_t event_log::capacity() const { return layout_minor(module_of(*owner)) < minor_C ? 1000 : 5000; }

}  // namespace panel_big

}  // namespace orvan300
