/*
 * Decodes the event ring of an orvan16p controller into events with Russian texts. map gives the
 * ring's addresses and record layout, decode checks the ring header and walks the records, and
 * event_text words each one from its category and code, borrowing system texts and module names
 * from orvan16.
 */
#include "models/orvan16p/orvan16p.h"

#include "models/orvan16/orvan16.h"

namespace orvan16p {

models::ring_map event_log::map() const {
    return {event_head, event_count, event_archive, static_cast<std::int32_t>(event_capacity),
            static_cast<std::int32_t>(event_record_size)};
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // An empty log must return here, since the walk takes the head modulo count.
    if (count == 0) return {};
    // An erased head (FFFF) has no rule of its own here: the walk starts at
    // FFFF mod count like any other head.
    models::check_ring_header(head, count, event_capacity, true);
    return models::walk_ring(bytes, head, count, event_record_size, [this](const models::byte_view& rec) {
        event_record e;
        e.category = rec.u8(0);
        e.code = rec.u16(1);
        // The subcode is stored with the event but has no part in its text. Byte 4 is not read,
        // and the time fills bytes 5 to 8, the end of the 9-byte record.
        e.subcode = rec.u8(3);
        e.text = from_utf8(event_text(e.category, e.code));
        e.time = owner->decode_time(rec.ptr(5, 4));
        return e;
    });
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t c) const {
    switch (category) {
    case 0: return orvan16::system_text(c, 0);
    case 1: return sformat("%s связи с %s", "Ошибка", orvan16::module_name(c));
    case 2: return sformat("%s связи с %s", "Восстановление", orvan16::module_name(c));
    // Codes count from zero but are shown from one: c = 0 prints 01.
    case 3: return sformat("Системная ошибка, код: %02u", c + 1u);
    case 4: return "Переключение в ручной режим";
    case 5: return "Переключение в автоматический режим";
    case 6:
        switch (c) {
        case 1: return "Переполнение";
        case 2: return "Нет циркуляции";
        case 3: return "Сбой клапана";
        default: return sformat("Ошибка архива, code: ALARM_MODE info: %02u", static_cast<unsigned>(c));
        }
    case 7: return "Снятие аварии";
    case 8: return "СТАРТ цикла";
    case 9: return "СТОП цикла";
    case 10: return "Ручной отбор";
    case 11: return {};
    default: return models::archive_error_text(category, c);
    }
}

}  // namespace orvan16p
