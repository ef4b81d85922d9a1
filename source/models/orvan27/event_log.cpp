/*
 * Turns the raw event archive into a list of dated Russian texts. The firmware version picks the
 * archive address, and the ring map built from it describes the block that decode later receives
 * as bytes. The archive is not a row of whole records: kind bytes come first, then date and value
 * pairs, so decode joins the two parts by slot number. Each used slot is split into an index, a
 * class and a value, and event_text routes these to the input, output or system wording. Numbers
 * are kept from 0 and mostly shown from 1.
 */
#include <array>

#include "models/orvan27/orvan27.h"

namespace orvan27 {

namespace {

struct version_row {
    std::uint8_t major;
    char minor;
    memory_map map;
};

// The firmware that moved the blocks; every other version keeps them at
// the first one's addresses.
constexpr memory_map first_map = {.event_archive = 6575, .trend_descriptors = 4335};
// Only versions listed here differ from first_map. A row must match both major and minor, so a new
// firmware with other addresses needs its own row.
constexpr std::array<version_row, 3> moved = {{
    {2, 'B', {.event_archive = 5375, .trend_descriptors = 3135}},
    {2, 'C', {.event_archive = 6582, .trend_descriptors = 4342}},
    {2, 'D', {.event_archive = 6582, .trend_descriptors = 4342}},
}};

// Kind bytes fill offsets 0-249. Then come five bytes per slot, four of date and one of value, so
// slot 2 has its date at 260-263 and its value at 264.
constexpr std::uint32_t times_at = event_slots, values_at = event_slots + 4;

// n counts from 0. Class 0 is a plain trigger; the others are limit crossings, where a non-zero
// value means the upper limit and class 6 the alarm one rather than the warning one.
std::string input_event(unsigned event_class, unsigned n, std::uint8_t value) {
    if (event_class == 0) return sformat("Вход %02u: срабатывание", n + 1);
    return sformat("Вход %02u: выход за границы %s %s уставки", n + 1, value != 0 ? "верхней" : "нижней",
                   event_class == 6 ? "аварийной" : "предупредительной");
}

// The value byte carries either a state or the cause of an interlock. 254 is the return to normal
// and other values from 143 up are a plain trigger. Below that, ranges name the source: 0-47
// inputs, 48-67 outputs, 68-77 timers, 78-142 network parameters, each numbered from 1. Value 50
// is therefore output 3. The comparisons run from the highest range down, so their order matters.
std::string output_event(unsigned o, std::uint8_t v) {
    if (v == 254) return sformat("Выход %02u: возврат в нормальное состояние", o + 1);
    if (v >= 143) return sformat("Выход %02u: срабатывание", o + 1);
    const char* source = v >= 78 ? "Сетевой параметр" : v >= 68 ? "Таймер" : v >= 48 ? "Выход" : "Вход";
    const unsigned number = v >= 78 ? v - 77u : v >= 68 ? v - 67u : v >= 48 ? v - 47u : v + 1u;
    return sformat("Выход %02u: срабатывание блокировки. Первопричина %s %02u", o + 1, source, number);
}

std::string system_event(unsigned code, std::uint8_t value) {
    static const char* const controller_events[] = {
        "Включение контроллера",
        "Очистка архива событий",
        "Изменение конфигурации контроллера",
        "Отключение блокировок",
        "Включение блокировок",
        "Отключение контроллера",
        "Изменение времени контроллера",
        "Загрузка конфигурации контроллера",
        "Ошибка ввода пароля",
        "Ошибка тренда",
        "Ошибка конфигурации",
        "Ошибка дублирования",
    };
    switch (code) {
    case 1: return sformat("Ошибка опроса контроллера %02u", static_cast<unsigned>(value));
    case 2: return sformat("Обрыв датчика на входе %02u", value + 1u);
    case 3:
        if (value >= 1 && value <= std::size(controller_events)) return controller_events[value - 1];
        return sformat("Неизвестная системная ошибка: %02u", static_cast<unsigned>(value));
    case 4: return sformat("Восстановление датчика на входе %02u", value + 1u);
    case 5: return sformat("Вход %02u: возврат в нормальное состояние", value + 1u);
    // Reached with code 6 from event_text. Bit 0x40 is tested first and wins when both bits are
    // set. The low bits give the module: 0x42 is external input module 3.
    default: {
        const char* kind = value & 0x40   ? "внешнего входного"
                           : value & 0x80 ? "внешнего выходного"
                                          : "внутреннего входного";
        return sformat("Ошибка опроса %s модуля %u", kind, (value + 1u) & 7);
    }
    }
}

}  // namespace

// Returns a reference into one of the constant tables, so it stays valid and needs no copy.
const memory_map& map_of(const device& d) {
    const std::uint8_t major = d.version_major(), minor = d.version_minor();
    for (const version_row& r : moved)
        if (r.major == major && static_cast<std::uint8_t>(r.minor) == minor) return r.map;
    return first_map;
}

models::ring_map event_log::map() const {
    // No count word: the ring is always full.
    return {event_head, 0, static_cast<std::int32_t>(map_of(*owner).event_archive), event_capacity, event_record_size};
}

// Indexes 0-23 are the input or output number itself. Index 24 means the number did not fit and
// stands in the value byte, so value 30 with class 0 is input 31. From 25 up the class is ignored
// and index - 24 becomes the system code, 1 to 6.
std::string event_text(unsigned index, unsigned event_class, std::uint8_t value) {
    if (index >= 25) return system_event(index - 24, value);
    const unsigned n = index == 24 ? value : index;
    return event_class == 7 ? output_event(n, value) : input_event(event_class, n, value);
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t) {
    event_list result;
    // The count is not stored: only the head can be wrong.
    models::check_ring_header(head, event_slots, event_slots, false);
    const models::byte_view archive(bytes);
    // 300 records of 5 bytes are the same 1500 bytes as 250 kind bytes plus 250 five-byte pairs.
    // The ring map counts in the first way and the loop in the second.
    archive.ptr(0, static_cast<std::size_t>(event_capacity) * event_record_size);
    for (std::uint32_t i = 0; i < event_slots; ++i) {
        // Starts at the head and wraps, so head 248 visits 248, 249, 0 and on to 247, each slot
        // once.
        const std::uint32_t s = (head + i) % event_slots;
        const std::uint8_t b = archive.u8(s);
        // The low five bits hold the kind plus one, so 0 marks an empty slot, and the top three
        // hold the class. Byte 0xE3 gives category 2 and class 7, an event of output 3.
        if ((b & 0x1F) == 0) continue;
        event_record e;
        e.category = static_cast<std::uint8_t>((b & 0x1F) - 1);
        e.code = b >> 5;
        e.subcode = archive.u8(values_at + 5 * s);
        const std::string text = event_text(e.category, e.code, e.subcode);
        if (text.empty()) continue;
        e.text = from_utf8(text);
        e.time = owner->decode_time(archive.ptr(times_at + 5 * s, 4));
        result.push_back(std::move(e));
    }
    return result;
}

}  // namespace orvan27
