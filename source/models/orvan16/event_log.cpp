/*
 * Turns the 7-byte records of the orvan16 event ring into dated events with Russian texts.
 * Decoding checks the ring header, finds the oldest record and walks on from there, and the
 * category of a record selects its text. Channel and output names come from the device's
 * configuration when it has them, otherwise from the default designations. The system, module and
 * loop texts are free functions that need no log object.
 */
#include "models/orvan16/orvan16.h"

namespace orvan16 {

std::string system_text(std::uint16_t c, std::uint8_t s) {
    switch (c) {
    case 6: return "Загрузка конфигурации";
    // The shared texts also cover code 7, so this family's own wording has to be chosen before
    // they are asked.
    case 7: return "Ошибка трендов";
    case 12: return s == 0 ? "Запуск стадии \"Ожидание\" циклограммы" : sformat("Запуск стадии %d циклограммы", s);
    default:
        // A shared text may be present but empty, for an unknown sub-code; it is returned as it is
        // and the record is dropped.
        if (std::optional<std::string> shared = models::shared_system_text(c, s)) return *shared;
        return models::system_archive_error_text(c);
    }
}

std::string module_name(std::int32_t m) {
    if (m == 0) return "собственным модулем";
    // The network address counts from 0 within each module range: 8 gives address 1 here, and 16
    // gives address 1 below.
    if (m == 7 || m == 8) return sformat("ОРВАН-71 (сет. адрес №%d)", m - 7);
    if (m >= 15 && m <= 18) return sformat("ОРВАН-72 (сет. адрес №%d)", m - 15);
    return sformat("модулем %d", m);
}

std::string loop_text(std::uint8_t c, std::uint8_t s) {
    // Tested first because 13 would also split into mode 1 and source 3. Loops are stored from 0
    // and shown from 1.
    if (c == 13) return sformat("Обрыв контура %u", s + 1u);
    // Each of these texts ends with a blank.
    static const models::loop_mode_formats modes = {
        "Перевод контура %u в режим РУЧНОЙ %s ",
        "Перевод контура %u в режим АВТОМАТИЧЕСКИЙ %s ",
        "Перевод контура %u в режим КАСКАД %s ",
        "Перевод контура %u в режим ПРОГРАММНОЕ ЗАДАНИЕ %s ",
    };
    return models::loop_mode_text(c, s + 1u, modes);
}

models::ring_map event_log::map() const {
    const std::uint32_t head = map_of(*owner).event_head;
    return {static_cast<std::int32_t>(head), static_cast<std::int32_t>(head + 2),
            static_cast<std::int32_t>(event_archive), static_cast<std::int32_t>(event_capacity),
            static_cast<std::int32_t>(event_record_size)};
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // An empty log returns before the header check, so its head index may hold anything.
    if (count == 0) return {};
    models::check_ring_header(head, count, event_capacity, true);
    const models::byte_view ring(bytes);
    std::uint32_t start = head;
    if (head == 0xFFFF) {
        // No stored head: the record after the one marked newest is the oldest.
        std::uint32_t marked = 0;
        while (marked < count && !(ring.u8(static_cast<std::size_t>(marked) * event_record_size) & 0x80)) ++marked;
        // Without a mark the order of the records is unknown, and no events are given.
        if (marked == count) return {};
        // This may equal count when the last record is the marked one; walk_ring takes the index
        // modulo count and so begins at record 0.
        start = marked + 1;
    }
    return models::walk_ring(ring, start, count, event_record_size, [this](const models::byte_view& rec) {
        event_record e;
        // Bit 7 is the newest-record mark. Left in, it would turn category 3 into 131.
        e.category = rec.u8(0) & 0x7F;
        e.code = rec.u8(1);
        e.subcode = rec.u8(2);
        e.text = from_utf8(event_text(e.category, rec.u8(1), e.subcode));
        e.time = owner->decode_time(rec.ptr(3, 4));
        return e;
    });
}

std::string event_log::channel_name(std::int32_t n) const {
    bool found = false;
    // The flag, not an empty caption, tells that the channel is missing, so a configured channel
    // with a blank caption keeps it.
    std::string caption = models::configured_caption(owner, n, &found);
    return found ? caption : channel_designation(map_of(*owner), n);
}

std::string event_log::output_name(std::int32_t i) const {
    const memory_map& m = map_of(*owner);
    bool found = false;
    // Output indices start at 0 in the records, while the configuration numbers outputs after the
    // inputs and the six calculated places.
    std::string caption = models::configured_caption(owner, m.n_in + calculated_span + i, &found);
    return found ? caption : output_designation(submodel(*owner), i);
}

std::string event_log::output_trip_text(std::int32_t o, std::uint8_t e) const {
    if (e == 255) return sformat("%s: срабатывание", output_name(o));
    const memory_map& m = map_of(*owner);
    // Cause bytes run through consecutive ranges. For sub-model 0, 0-29 are channels, 30-52
    // outputs, 53-62 timers 01-10, and from 63 on network parameters starting at 01. The value 255
    // is taken out beforehand, as it would otherwise read as a network parameter.
    const std::int32_t channels = m.n_in + calculated_span, outputs = channels + m.n_out;
    std::string cause;
    if (e < channels)
        cause = channel_name(e);
    else if (e < outputs)
        cause = output_name(e - channels);
    else if (e < outputs + 10)
        cause = sformat("Таймер %02u", static_cast<unsigned>(e - outputs + 1));
    else
        cause = sformat("Сетевой параметр %02u", static_cast<unsigned>(e - outputs - 9));
    return sformat("%s: срабатывание блокировки. Первопричина %s", output_name(o), cause);
}

std::string event_log::event_text(std::uint8_t category, std::uint8_t c, std::uint8_t s) const {
    switch (category) {
    case 0:
    case 1:
        return sformat("%s: выход за границы %s %s уставки", channel_name(c), s != 0 ? "верхней" : "нижней",
                       category == 0 ? "предупредительной" : "аварийной");
    case 2: return sformat("%s: возврат в нормальное состояние", channel_name(c));
    case 3: return output_trip_text(c, s);
    case 4: return sformat("%s: возврат в нормальное состояние", output_name(c));
    case 7: return system_text(c, s);
    case 8: return sformat("%s: обрыв датчика", channel_name(c));
    case 9: return sformat("%s: восстановление датчика", channel_name(c));
    case 10: return sformat("%s связи с %s", "Ошибка", module_name(c));
    case 11: return sformat("%s связи с %s", "Восстановление", module_name(c));
    case 12: return sformat("Системная ошибка, код: %02u", c + 1u);
    case 13: return loop_text(c, s);
    // The empty text makes the ring walk drop records of this category.
    case 14: return {};
    case 15: return sformat("%s %s", channel_name(c), s != 0 ? "выключен из логики" : "включен в логику");
    default: return models::archive_error_text(category, c);
    }
}

}  // namespace orvan16
