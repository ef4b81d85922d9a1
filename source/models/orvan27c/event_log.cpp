// orvan27c event texts: one 8-byte ring whose category 7 holds the system
// events.

#include "models/orvan27c/orvan27c.h"

namespace orvan27c {

namespace {

// Timers of the function blocks that the first cause of a blocking can name.
std::int32_t timer_count(const device& d) {
    // The result moves the border between timers and function blocks in object_text. Upper-case
    // 'M' has timers just with major 0, and lower-case 'm' falls to the default of none, while 'n'
    // and 'o' count like their upper-case letters.
    switch (d.mod_letter()) {
    case 'M': return d.version_major() == 0 ? 10 : 0;
    case 'N':
    case 'O':
    case 'n':
    case 'o': return 10;
    default: return 0;
    }
}

}  // namespace

std::string loop_text(const device& d, std::uint16_t code, std::uint8_t sub) {
    // For upper-case 'P' the low bit of sub isn't part of the loop number: sub = 5 becomes 2 and
    // is shown as loop 3. Elsewhere sub = 5 is loop 6.
    if (d.mod_letter() == 'P') sub = static_cast<std::uint8_t>(sub >> 1);
    const unsigned loop = sub + 1u;
    if (code == 13) return sformat("Обрыв контура %u", loop);
    return models::loop_mode_text(code, loop);
}

models::ring_map event_log::map() const {
    const variant& v = variant_of(*owner);
    return {static_cast<std::int32_t>(v.event_count + 2), static_cast<std::int32_t>(v.event_count),
            static_cast<std::int32_t>(v.event_records), 1000, 8};
}

std::string event_log::channel_text(std::int32_t n) const {
    bool found = false;
    std::string caption = models::configured_caption(owner, n, &found);
    return "Канал " + (found ? caption : input_caption(n));
}

std::string event_log::output_text(std::int32_t i) const {
    bool found = false;
    // The event carries an output index, while captions are looked up by channel number, so it is
    // converted first. The fallback caption is built from the index itself.
    std::string caption = models::configured_caption(owner, output_number(variant_of(*owner), i), &found);
    return "Канал " + (found ? caption : output_caption(*owner, i));
}

std::string event_log::object_text(std::uint16_t value) const {
    const unsigned index = submodel(*owner);
    const variant& v = variant_at(index);
    // The value for "no cause" depends on the variant: 0x00FF for index 0, 0xFFFF for the others,
    // where 0x00FF is an ordinary object number. The empty result makes event_text leave the cause
    // out. Both special values are tested before the ranges, since 0xFF00 would otherwise be shown
    // as a function block.
    if (value == (index == 0 ? 0x00FF : 0xFFFF)) return {};
    if (value == 0xFF00) return "циклограмма";
    // Objects are numbered in one run: g channels, h outputs, t timers, then function blocks. If g
    // = 200, h = 32 and t = 10, value 245 leaves w = 13 and is shown as function block 04.
    const std::int32_t g = objects_before_outputs(v), h = static_cast<std::int32_t>(v.outputs + v.extra_outputs),
                       t = timer_count(*owner);
    if (value < g) return channel_text(value);
    if (value - g < h) return output_text(value - g);
    const std::int32_t w = value - g - h;
    if (w < t) return sformat("Таймер %d", w + 1);
    // Past block 99 the text switches to a fixed label, so the two-digit format below is enough.
    if (w - t >= 99) return "Алгоблок РЕЗ";
    return sformat("Алгоблок %02d", w - t + 1);
}

std::string event_log::link_text(std::int32_t d) const {
    const std::uint8_t letter = owner->mod_letter();
    // Codes above this border name controllers and the rest name modules. For 'M' and 'm' it is
    // 20, so the module branches for codes above 20 are reached by other letters alone.
    const std::int32_t c = letter == 'M' || letter == 'm' ? 20 : 40;
    if (d > c) {
        std::int32_t e = d - c;
        // The order of the two corrections matters, as the second tests the result of the first.
        // On variant index 1, e = 1 becomes 10 and then 24; on other variants 7 stays 7 and 8
        // becomes 22.
        if (submodel(*owner) == 1) e += 9;
        if (e > 7) e += 14;
        return sformat("контроллером %d", e);
    }
    // The module number runs in pieces: codes 1 to 15 are shown as they are, 16 to 20 as 21 to 25,
    // 21 to 30 as 31 to 40, and 31 to 40 as W5 to W14.
    if (d > 30) return sformat("модулем W%d", d - 26);
    if (d > 20) return sformat("модулем %d", d + 10);
    if (d > 15) return sformat("модулем %d", d + 5);
    return sformat("модулем %d", d);
}

std::string event_log::setpoint_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const {
    const auto conf = owner->get_configuration();
    // A missing configuration and an unknown channel number both fall through to the limit text.
    // For a known channel, a nonzero digits() is tested before the subtype and so wins over it.
    if (const ::configuration::channel* ch = conf ? conf->channel_by_num(code) : nullptr) {
        if (const std::uint8_t board = ch->digits(); board != 0) return sformat("квитирование внешнего табло %d", board);
        if (ch->subtype != ::configuration::channel::subtype_1) return "срабатывание";
    }
    return sformat("выход за границы %s %s уставки", sub != 0 ? "верхней " : "нижней ",
                   category == 1 ? "аварийной" : "предупредительной");
}

std::string event_log::stage_name(std::size_t k) const {
    const auto* conf = dynamic_cast<const models::named_configuration*>(owner->get_configuration().get());
    return conf && k < stage_records ? conf->stage_name(k) : std::string();
}

std::string event_log::system_text(std::uint16_t code, std::uint8_t sub) const {
    // Shared texts come first, so a case below takes effect for a code only when the shared lookup
    // returns nothing.
    if (std::optional<std::string> shared = models::shared_system_text(code, sub)) return *shared;
    switch (code) {
    case 6: return "Загрузка конфигурации";
    case 12:
        // Stage 0 is the waiting stage and has its own wording, but its name still comes from
        // entry 0 of the stage list.
        if (sub != 0) return sformat("Запуск стадии %d %s циклограммы", sub, stage_name(sub));
        return sformat("Запуск стадии \"Ожидание\" %s циклограммы", stage_name(0));
    case 13: return models::usb_error_text(sub);
    case 14: return "Включение звуковой сигнализации";
    case 15: return "Отключение звуковой сигнализации";
    default: return models::system_archive_error_text(code);
    }
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const {
    switch (category) {
    case 0:
    case 1: return sformat("%s: %s", channel_text(code), setpoint_text(category, code, sub));
    case 2: return sformat("%s: возврат в нормальное состояние", channel_text(code));
    // In this category code is the first cause and sub is the output index, whereas most channel
    // events carry the channel number in code.
    case 3: {
        std::string t = sformat("%s: срабатывание", output_text(sub));
        if (const std::string cause = object_text(code); !cause.empty()) t += sformat(" блокировки. Первопричина %s", cause);
        return t;
    }
    case 4: return sformat("%s: отключение", output_text(sub));
    case 5:
    case 6: return {};
    case 7: return system_text(code, sub);
    case 8: return sformat("%s: обрыв датчика", channel_text(code));
    case 9: return sformat("%s: восстановление датчика", channel_text(code));
    case 10: return sformat("%s связи с %s", "Ошибка", link_text(code));
    case 11: return sformat("%s связи с %s", "Восстановление", link_text(code));
    case 12: return sformat("Системная ошибка, код: %02d", code + 1);
    case 13: return loop_text(*owner, code, sub);
    case 14:
        // Category 14 carries two kinds of event: a nonzero code is an archive error, and code 0
        // is a board check with sub counted from zero.
        if (code != 0)
            return sformat("Ошибка архива, code: TECHNOLOGY info: %02u, data: %02u", static_cast<unsigned>(code),
                           static_cast<unsigned>(sub));
        return sformat("Проверка табло %02u", sub + 1u);
    case 16: {
        // code is an object number as in object_text: below g it is a channel, from g on an output
        // index once g is subtracted. Bit 7 of sub tells where the command came from and the other
        // seven bits whether it switches off, so 0x81 means off, from the upper level.
        const std::int32_t g = objects_before_outputs(variant_of(*owner));
        const bool off = (sub & 0x7F) != 0;
        const char* source = (sub & 0x80) ? "с верхнего уровня" : "";
        if (code < g) return sformat("%s %s %s", channel_text(code), off ? "выключен из логики" : "включен в логику", source);
        return sformat("%s %s %s", output_text(code - g), off ? "отключена формула" : "включена формула", source);
    }
    // sub supplies bits 16 to 23 of the number: sub = 1 and code = 5 give 65541.
    case 17: return sformat("Номер постановления %d", (static_cast<std::int32_t>(sub) << 16) + code);
    default: return models::archive_error_text(category, code);
    }
}

}  // namespace orvan27c
