/*
 * Words the events of an orvan18 device in Russian from a category, a code c and a subcode s.
 * event_text switches on the category and draws on the free functions, which need no event log
 * object, and on the name methods, which look into the device's configuration. Names therefore
 * depend on what the configuration holds: channels and outputs fall back to their designations,
 * commands and stages to an empty string. map tells the base class where the ring lies and how
 * long its records are.
 */
#include "models/orvan18/orvan18.h"

namespace orvan18 {

std::string setpoint_text(const device* d, std::uint16_t c, std::uint8_t s, bool tripped) {
    const ::configuration* conf = d ? d->get_configuration().get() : nullptr;
    // For a discrete input with flag bit 3 or 4 set, the text names an external panel, and neither
    // s nor tripped matters: flags 0x10 give panel 2. Without a configuration or a matching
    // channel the setpoint wording below is used.
    if (const ::configuration::channel* ch = conf ? conf->channel_by_num(c) : nullptr)
        if (ch->type == ::configuration::channel::input && ch->subtype == 0 && (ch->flags & 0x18) != 0)
            return sformat("квитирование внешнего табло %d", (ch->flags >> 3) & 3);
    static const char* const setpoints[] = {
        " нижней аварийной уставки",          " нижней предупредительной уставки",
        " нижней технологической уставки",    " верхней технологической уставки",
        " верхней предупредительной уставки", " верхней аварийной уставки",
        " уставки по скорости убывания уставки", " уставки по скорости возрастания",
    };
    std::string t = tripped ? "срабатывание" : "отключение";
    // A subcode of 8 or more has no setpoint name, so the text stays the bare verb.
    if (s < std::size(setpoints)) t += setpoints[s];
    return t;
}

std::string loop_text(std::uint16_t c, std::uint8_t s) {
    if (c == 13) return "Обрыв контура";
    return models::loop_mode_text(c, s + 1u);
}

std::string link_partner_text(std::int32_t m) {
    // Devices count from 41: m = 45 is device 5.
    if (m >= 41) return sformat("устройством %d", m - 40);
    switch (m) {
    case 1: return "аналоговым входным модулем";
    case 11: return "дискретным входным модулем";
    case 21: return "дискретным выходным модулем";
    case 31: return "устройством на шине";
    default: return sformat("модулем %d", m);
    }
}

std::int32_t channel_class(std::int32_t n, std::int32_t calculated) {
    // Every number below 22 except 8 and 9 is class 0. With 4 calculated channels, 30 to 33 are
    // class 3 and anything from 34 on, outputs included, is class 4.
    if (n < 22) return n == 8 || n == 9 ? 2 : 0;
    if (n < 30) return 1;
    return n < 30 + calculated ? 3 : 4;
}

models::ring_map event_log::map() const {
    const memory_map& m = family_->map(*owner);
    // Records are 12 bytes long when the device has event codes and 8 otherwise; a wrong size
    // would misplace every record after the first.
    const std::int32_t size = owner->has_event_codes() ? 12 : 8;
    return {static_cast<std::int32_t>(m.event_head), static_cast<std::int32_t>(m.event_count),
            static_cast<std::int32_t>(m.event_archive), 1000, size};
}

const variant_sizes& event_log::sizes() const { return family_->sizes(*owner); }

std::int32_t event_log::first_cause_channels() const {
    const variant_sizes& s = sizes();
    return s.external + s.calculated + s.cause_inputs;
}

std::string event_log::channel_name(std::int32_t n) const {
    bool found = false;
    std::string caption = models::configured_caption(owner, n, &found);
    return "Канал " + (found ? caption : input_channel_name(*owner, n));
}

std::string event_log::output_name(std::int32_t i) const {
    const variant_sizes& s = sizes();
    bool found = false;
    // The number must match the one read_channels gives output i: with 4 calculated and 4 external
    // channels, output 0 is channel 38.
    std::string caption = models::configured_caption(owner, 30 + s.calculated + s.external + i, &found);
    return "Канал " + (found ? caption : output_designation(i));
}

std::string event_log::first_cause(std::uint16_t v) const {
    // Both special values must be tested first, as they lie above the channel and output ranges
    // and would otherwise end as "Алгоблок РЕЗ".
    if (v == 0xFFFF) return {};
    if (v == 0xFF00) return "циклограмма";
    const std::int32_t channels = first_cause_channels();
    if (v < channels) return channel_name(v);
    // What is left after the channels counts outputs, then algorithm blocks. In the smallest
    // variant 16 channels come first, so v = 16 is output 0, v = 24 is block 01, v = 122 is block
    // 99 and v = 123 is "РЕЗ".
    const std::int32_t w = v - channels, outputs = sizes().outputs;
    if (w < outputs) return output_name(w);
    if (w - outputs >= 99) return "Алгоблок РЕЗ";
    return sformat("Алгоблок %02d", w - outputs + 1);
}

std::string event_log::command_name(std::size_t s) const {
    // The cast gives null for a missing configuration or one without named lists, and the name is
    // then empty, as it is for an index past the list.
    auto* conf = dynamic_cast<const models::named_configuration*>(owner->get_configuration().get());
    return conf && s < command_records ? conf->command_name(s) : std::string();
}

std::string event_log::stage_name(std::size_t s) const {
    auto* conf = dynamic_cast<const models::named_configuration*>(owner->get_configuration().get());
    return conf && s < stage_records ? conf->stage_name(s) : std::string();
}

std::string event_log::system_text(std::uint16_t c, std::uint8_t s) const {
    static const char* const stage_texts[] = {
        "Запуск стадии %d %s циклограммы",
        "Останов стадии %d %s циклограммы",
        "Пауза в работе стадии %d %s циклограммы",
        "Возобновление работы стадии %d %s циклограммы",
    };
    // Shared texts take precedence: a code answered here never reaches the switch below.
    if (std::optional<std::string> shared = models::shared_system_text(c, s)) return *shared;
    switch (c) {
    case 6: return s != 0 ? "Ошибка загрузки конфигурации" : "Загрузка конфигурации";
    case 12:
    case 13:
    case 14:
    // The code picks the action and s the stage, counted from zero: c = 13 with s = 2 reports the
    // stop of stage 3 with the name at index 2.
    case 15: return sformat(stage_texts[c - 12], s + 1, stage_name(s));
    case 16: return models::usb_error_text(s);
    case 17: return "Включение звуковой сигнализации";
    case 18: return "Отключение звуковой сигнализации";
    case 19: return "Переполнение архива";
    case 20: return "Очистка трендов";
    default: return models::system_archive_error_text(c);
    }
}

// The meaning of c and s changes with the category. In most channel events c is the channel
// number, but in categories 3 and 4 s is the output index, and in 3 c holds the first cause.
std::string event_log::event_text(std::uint8_t category, std::uint16_t c, std::uint8_t s) const {
    switch (category) {
    case 0: return sformat("%s: %s", channel_name(c), setpoint_text(owner, c, s, true));
    case 2: return sformat("%s: %s", channel_name(c), setpoint_text(owner, c, s, false));
    case 3: {
        std::string t = sformat("%s: срабатывание", output_name(s));
        // A code of 0xFFFF gives an empty cause, and the text then ends at the plain trip message.
        if (std::string cause = first_cause(c); !cause.empty()) t += sformat(" блокировки. Первопричина %s", cause);
        return t;
    }
    case 4: return sformat("%s: отключение", output_name(s));
    case 5:
    case 6: return {};
    case 7: return system_text(c, s);
    case 8: {
        const std::string name = channel_name(c);
        // The class decides how s is read: s = 2 is a short circuit on channels 22 to 29 but plain
        // invalid data on class 0.
        switch (channel_class(c, sizes().calculated)) {
        case 0:
            if (s == 1) return sformat("%s: %s", name, "Выход за шкалу вниз");
            if (s == 3) return sformat("%s: %s", name, "Выход за шкалу вверх");
            return sformat("%s: Недостоверное значение", name);
        case 1:
            if (s == 2) return sformat("%s: КЗ", name);
            if (s == 1 || s == 3) return sformat("%s: Недостоверное значение", name);
            return sformat("%s: Обрыв", name);
        default:  // inputs 8 and 9, calculated and higher channels alike
            return sformat("%s: недостоверное значение", name);
        }
    }
    case 9: return sformat("%s: восстановление", channel_name(c));
    case 10: return sformat("%s связи с %s", "Ошибка", link_partner_text(c));
    case 11: return sformat("%s связи с %s", "Восстановление", link_partner_text(c));
    case 12: return sformat("Системная ошибка, код: %02d", c + 1);
    case 13: return loop_text(c, s);
    case 14:
        // Code 0 is a panel check with s as the zero-based panel number; any other code is an
        // archive error that shows both values.
        if (c != 0)
            return sformat("Ошибка архива, code: TECHNOLOGY info: %02u, data: %02u", static_cast<unsigned>(c),
                           static_cast<unsigned>(s));
        return sformat("Проверка табло %02u", static_cast<unsigned>(s + 1));
    case 15: {
        static const char* const states[] = {"выключен из логики", "включен в логику", "отключен опрос",
                                             "включен опрос",      "отключена формула", "включена  формула"};
        // An s of 6 or more leaves the state blank, so the channel name is still shown.
        return sformat("%s %s", channel_name(c), s < std::size(states) ? states[s] : "");
    }
    case 16: return sformat("Запуск команды %d %s", s + 1, command_name(s));
    default: return models::archive_error_text(category, c);
    }
}

}  // namespace orvan18
