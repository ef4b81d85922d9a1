/*
 * Turns the raw event rings of three controller families into dated text records. The shared
 * decode takes the ring's layout from the family's map, checks the header and walks the slots from
 * the head; for each slot, fields picks the bytes and event_text words them. The orvan45c and
 * orvan45uk texts look up the user's channel names through user_name and fall back on built-in
 * labels. Decoding needs an owning device, which converts the packed times and, for orvan45, gives
 * the firmware version that the addresses depend on.
 */
#include <stdexcept>

#include "models/orvan45/orvan45.h"

using models::byte_view;

namespace orvan45 {

namespace {

// "Ошибка архива, code: %02u info: %02u data: %02u": a class the 7-byte
// families do not list.
std::string class_error_text(unsigned category, unsigned kind, unsigned value) {
    return sformat("Ошибка архива, code: %02u info: %02u data: %02u", category, kind, value);
}

// System codes 0-6 of orvan45 and orvan45c.
std::string basic_system_text(std::uint16_t code) {
    static const char* const texts[] = {"Включение контроллера", "Отключение контроллера", "Изменение конфигурации",
                                        "Ошибка пароля",         "Очистка архива",         "Изменение времени",
                                        "Загрузка конфигурации"};
    // The table's size is the limit, so a text added at its end moves the first code that goes to
    // the shared error text, now 7.
    return code < std::size(texts) ? texts[code] : models::system_archive_error_text(code);
}

}  // namespace

// ---- the plain ring walk

event_list plain_ring_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // Checked before map(), which in orvan45 already dereferences the owner.
    if (!owner) throw std::logic_error("event log without a device");
    const models::ring_map m = map();
    const auto size = static_cast<std::uint32_t>(m.record_size);
    models::check_ring_header(head, count, static_cast<std::uint32_t>(m.capacity), false);
    event_list result;
    if (count == 0) return result;
    const byte_view ring(bytes);
    // The pointer is discarded; the call is made for its range check over count * size bytes, such
    // as 7000 for 1000 records of 7 bytes, before a record is decoded.
    ring.ptr(0, static_cast<std::size_t>(count) * size);  // the whole ring is there

    for (std::uint32_t i = 0; i < count; ++i) {
        // The walk wraps at count, not at the capacity, so it visits slots 0 to count - 1 once
        // each. With head = 3 and count = 5 the order is 3, 4, 0, 1, 2.
        const std::uint32_t r = (head + i) % count;
        const byte_view rec = ring.sub(static_cast<std::size_t>(r) * size, size);
        const record_fields f = fields(rec);
        const std::string text = event_text(f.category, f.code, f.sub);
        // A dropped record leaves no gap or placeholder, so the result can be shorter than count.
        // Categories 5 and 6 of orvan45c end here.
        if (text.empty()) continue;
        event_record e;
        e.category = f.category;
        e.code = f.code;
        e.subcode = f.sub;
        e.text = from_utf8(text);
        // The packed time is the last four bytes of a record: offset 3 in the 7-byte layouts, 4 in
        // the 8-byte one.
        e.time = owner->decode_time(rec.ptr(f.time_at, 4));
        result.push_back(std::move(e));
    }
    return result;
}

// A missing owner, configuration or channel and a channel without a name all give the same empty
// string, which callers take as the sign to use their own label.
std::string plain_ring_log::user_name(std::int32_t num) const {
    const ::configuration* conf = owner ? owner->get_configuration().get() : nullptr;
    const ::configuration::channel* ch = conf ? conf->channel_by_num(num) : nullptr;
    return ch ? to_utf8(ch->name) : std::string();
}

// ---- orvan45

std::string lamp_name(std::uint16_t k) {
    static const char* const groups[] = {"А", "Б", "В"};
    // Three groups of eight: k = 9 takes groups[1] and 9 % 8 + 1 = 2, giving "Лампа Б02".
    if (k <= 23) return sformat("Лампа %s%02u", groups[k / 8], static_cast<unsigned>(k % 8 + 1));
    if (k == 24) return "Звук";
    // Outputs follow the sound at 24, so k = 25 is "Выход 01".
    return sformat("Выход %02u", static_cast<unsigned>(k - 24));
}

// The subtraction is done in int, so small kinds go negative instead of wrapping: 18 gives "W2", 9
// gives "1" and 3 gives "-5".
std::string module_name(std::uint16_t k) {
    if (k >= 16) return sformat("W%d", k - 16);
    return sformat("%d", k - 8);
}

models::ring_map event_log::map() const {
    const std::uint8_t major = owner->version_major();
    std::int32_t head = 0;
    switch (major) {
    case 1: head = 4079; break;
    case 2: head = 4082; break;
    case 3:
    case 4: head = 1912; break;
    default: break;
    }
    // The order is head address, count address, start of the records, capacity, record size. Major
    // 3 thus has its head at 1912 and its count at 1914, while the records start at 4100 for every
    // major.
    return {head, head + 2, 4100, major == 1 ? 999 : 1000, 7};
}

record_fields event_log::fields(const byte_view& rec) const { return {rec.u8(0), rec.u8(1), rec.u8(2), 3}; }

std::string event_log::event_text(std::uint8_t category, std::uint16_t k, std::uint8_t v) const {
    // Codes count inputs from zero and the texts from one. Category 12 borrows the same shifted
    // number for its error code.
    const unsigned input = k + 1u;
    switch (category) {
    case 0:
    case 1:
        return sformat("Вход %02u: выход за границы %s %s уставки", input, v != 0 ? "верхней" : "нижней",
                       category == 0 ? "предупредительной" : "аварийной");
    case 2: return sformat("Вход %02u: возврат в нормальное состояние", input);
    case 3: return sformat("%s: включение", lamp_name(k));
    case 4: return sformat("%s: отключение", lamp_name(k));
    case 7: return basic_system_text(k);
    case 8: return sformat("Вход %02u: обрыв датчика", input);
    case 9: return sformat("Вход %02u: восстановление датчика", input);
    case 10:
    case 11:
        return sformat("%s связи с модулем %s", category == 10 ? "Ошибка" : "Восстановление", module_name(k));
    case 12: return sformat("Системная ошибка, код: %02u", input);
    default: return class_error_text(category, k, v);
    }
}

}  // namespace orvan45

// ---- orvan45c

namespace orvan45c {

// Here the count comes before the head in memory, the reverse of the other two families, so the
// first two values must not be swapped to look ascending.
models::ring_map event_log::map() const { return {20842, 20840, 20844, 1000, 8}; }

// The category byte is taken whole: this controller sets no newest-record mark.
orvan45::record_fields event_log::fields(const byte_view& rec) const {
    // The 16-bit code leads the record and the category follows it at byte 2, unlike the 7-byte
    // layouts, which begin with the category.
    return {rec.u8(2), rec.u16(0), rec.u8(3), 4};
}

// Input codes equal the configuration's channel numbers 0-23, so no offset is added.
std::string event_log::input_name(std::uint16_t code) const {
    std::string name = user_name(code);
    return name.empty() ? sformat("Вход %d", code + 1) : name;
}

std::string event_log::output_name(std::uint16_t code) const {
    // Outputs start at channel 24: code 0 looks up channel 24, the first lamp, and code 24 looks
    // up channel 48, the sound.
    std::string name = user_name(code + 24);
    if (!name.empty()) return name;
    return code == 24 ? "Звук" : sformat("Лампа%02u", code + 1u);
}

std::string event_log::system_text(std::uint16_t code, std::uint8_t s) const {
    switch (code) {
    case 7:
    case 8:
    case 9:
    case 10:
    // The result is dereferenced without a test, so this list may hold just the codes for which
    // shared_system_text has an answer.
    case 11: return *models::shared_system_text(code, s);
    case 12:
        // Stage 0 is the waiting stage and has a name instead of a number.
        return s != 0 ? sformat("Запуск стадии %d циклограммы", s) : "Запуск стадии \"Ожидание\" циклограммы";
    case 13: return models::usb_error_text(s);
    case 14: return "Включение звуковой сигнализации";
    case 15: return "Отключение звуковой сигнализации";
    // Besides codes 0-6 this takes those above 15, which basic_system_text passes on to the shared
    // error text.
    default: return orvan45::basic_system_text(code);
    }
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t code, std::uint8_t s) const {
    switch (category) {
    case 0:
    case 1: return sformat("%s: срабатывание", input_name(code));
    case 2: return sformat("%s: возврат в нормальное состояние", input_name(code));
    // The sub-code holds the priority from zero, so s = 0 reads as priority 1.
    case 3: return sformat("%s: срабатывание блокировки. Приоритет %d", output_name(code), s + 1);
    case 4: return sformat("%s: отключение", output_name(code));
    case 5:
    // The empty text makes decode skip these categories, whereas an unknown category still gets an
    // error text through the default branch.
    case 6: return {};
    case 7: return system_text(code, s);
    case 8: return sformat("%s: обрыв датчика", input_name(code));
    case 9: return sformat("%s: восстановление датчика", input_name(code));
    case 10:
    case 11: return sformat("%s связи с модулем %d", category == 10 ? "Ошибка" : "Восстановление", code);
    case 12: return sformat("Системная ошибка, код: %02d", code + 1);
    case 14:
        // Code 0 is a board test with the board's number, from zero, in the sub-code; other codes
        // of this category are reported as archive errors with both raw values.
        if (code != 0)
            return sformat("Ошибка архива, code: TECHNOLOGY info: %02u, data: %02u", static_cast<unsigned>(code),
                           static_cast<unsigned>(s));
        return sformat("Проверка табло %02u", s + 1u);
    case 16: return sformat("%s %s", input_name(code), s != 0 ? "выключен из логики" : "включен в логику");
    default: return models::archive_error_text(category, code);
    }
}

}  // namespace orvan45c

// ---- orvan45uk

namespace orvan45uk {

models::ring_map event_log::map() const { return {154, 156, 158, 550, 7}; }

orvan45::record_fields event_log::fields(const byte_view& rec) const { return {rec.u8(0), rec.u8(1), rec.u8(2), 3}; }

std::string event_log::valve_name(std::uint16_t k) const {
    // The kind is the valve's channel number in the configuration, 0-5. A kind beyond it finds no
    // channel and is shown by number, so k = 6 gives "№7".
    std::string name = user_name(k);
    return name.empty() ? sformat("№%d", k + 1) : name;
}

std::string event_log::valve_text(std::uint16_t k, std::uint8_t v) const {
    static const char* const commands[] = {"ЗАКРЫТЬ", "ОТКРЫТЬ", "СТОП"};
    const std::string valve = valve_name(k);
    switch (v) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        // Values 0-2 are local commands and 3-5 the same three sent remotely, so v % 3 picks the
        // command: v = 4 is a remote "ОТКРЫТЬ".
        return sformat("Получена %s команда %s для клапана %s", v < 3 ? "местная" : "дистанционная", commands[v % 3],
                       valve);
    case 6:
    case 7: return sformat("Сработал концевик %s клапана %s", v == 6 ? "открытия" : "закрытия", valve);
    case 8:
    case 9:
        return sformat("Выполнена команда %s реле %s", v == 8 ? "ЗАМКНУТЬ КАТУШКУ" : "РАЗОМКНУТЬ КАТУШКУ", valve);
    case 10: return sformat("Превышен таймаут ожидания концевика клапана %s", valve);
    case 11:
    case 12: return sformat("%s сигнал АВАРИЯ от клапана %s", v == 11 ? "Пришел" : "Перестал приходить", valve);
    case 13:
    case 14: return sformat("Пришел сигнал на блокировку клапана %s (%s)", valve, v == 13 ? "ЗАКРЫТЬ" : "ОТКРЫТЬ");
    case 15:
    case 16: return sformat("Получена автоматическая команда %s для клапана %s", v == 15 ? "ЗАКРЫТЬ" : "ОТКРЫТЬ", valve);
    case 17: return sformat("Перестал приходить сигнал на блокировку клапана %s", valve);
    default:
        // A value above 17 keeps the raw kind and value in the text, without the valve's name.
        return sformat("Ошибка архива, code: OUTPUT_EVENT info: %02u data: %02u", static_cast<unsigned>(k),
                       static_cast<unsigned>(v));
    }
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t k, std::uint8_t v) const {
    switch (category) {
    case 0: {
        static const char* const texts[] = {"Включение контроллера", "Отключение контроллера", "Очистка архива",
                                            "Изменение даты и времени", "Загрузка конфигурации"};
        // The codes are not those of basic_system_text: clearing the archive is 2 here and 4
        // there, so the tables can't be shared.
        return k < std::size(texts) ? texts[k] : models::system_archive_error_text(k);
    }
    case 1: {
        static const char* const modes[] = {"МЕСТНЫЙ", "ДИСТАНЦИОННЫЙ", "АВТОМАТИЧЕСКИЙ"};
        // An unlisted mode is shown as its number in quotes, so k = 3 ends the text with "3" in
        // quotation marks.
        return "Переход в режим " + (k < std::size(modes) ? std::string(modes[k]) : sformat("\"%d\"", k));
    }
    case 2: return "Потеряна связь с контроллером, управляющим сетью";
    case 3: return "Восстановлена связь с контроллером, управляющим сетью";
    case 4: return valve_text(k, v);
    default: return orvan45::class_error_text(category, k, v);
    }
}

}  // namespace orvan45uk
