// orvan27_3 event and system event logs: two rings of 12-byte records and
// the texts both share.

#include "models/orvan18/orvan18.h"
#include "models/orvan27_3/orvan27_3.h"
#include "models/orvan300/orvan300.h"

namespace orvan27_3 {

namespace {

constexpr std::int32_t event_capacity = 5000, system_capacity = 1000, record_bytes = 12;
// 727 is the last external channel, 600 + 128 - 1, and follows the channel blocks of the
// configuration.
constexpr std::int32_t last_object_channel = 727, first_command_object = 1096, last_command_object = 1296;

// Null when the device is null, has no configuration, or has one of another class. Callers must
// test the result before asking for names.
const configuration* configuration_of(const device* d) {
    return d ? dynamic_cast<const configuration*>(d->get_configuration().get()) : nullptr;
}

// Stages are numbered from 0, and 40 is the number of stage records in the configuration. A number
// past it, or no configuration, gives an empty name.
std::string stage_name(const device* d, std::uint8_t s) {
    const configuration* c = configuration_of(d);
    return c && s < 40 ? c->stage_name(s) : std::string();
}

// The same state number means different things by channel kind. Below 80, the analog inputs, 1 is
// under the scale and 3 over it. From 80 to 279, the discrete inputs, 2 is a short circuit, 1 and
// 3 are an unreliable value, and the rest, 0 included, is a broken line. Later channels have a
// single text for every state.
std::string channel_state_text(const device* d, std::uint16_t c, std::uint8_t s) {
    const std::string name = channel_text(d, c);
    if (c < 80) {
        if (s == 1) return sformat("%s: %s", name, "Выход за шкалу вниз");
        if (s == 3) return sformat("%s: %s", name, "Выход за шкалу вверх");
        return sformat("%s: Недостоверное значение", name);
    }
    if (c < 280) {
        if (s == 2) return sformat("%s: КЗ", name);
        if (s == 1 || s == 3) return sformat("%s: Недостоверное значение", name);
        return sformat("%s: Обрыв", name);
    }
    return sformat("%s: недостоверное значение", name);
}

}  // namespace

// ---- texts

std::string channel_text(const device* d, std::int32_t n) { return "Канал " + models::configured_caption(d, n); }

// i counts outputs from 0, and their channels start at 440, so output 5 is looked up as channel
// 445. The bare output number is used only if the lookup finds no such channel.
std::string output_text(const device& d, std::int32_t i) {
    // Called only for its check: it throws invalid_mod unless the device is a 'Q'.
    map_of(d);
    bool found = false;
    const std::string caption = models::configured_caption(&d, 440 + i, &found);
    return "Канал " + (found ? caption : sformat("Выход %02d", i));
}

// Names the cause of an interlock: a channel up to 727 or a command from 1096, so 1100 is command
// 5. The two marker values and numbers outside both ranges give an empty string, which event_text
// takes as no known cause.
std::string object_text(const device& d, std::uint16_t v) {
    map_of(d);
    if (v == 0xFFFF || v == 0xFF00) return {};
    if (v <= last_object_channel) return models::configured_caption(&d, v);
    // The command number as the command events count it (1-200).
    if (v >= first_command_object && v <= last_command_object)
        return sformat("Команда %02d", v - first_command_object + 1);
    return {};
}

// One number covers three kinds of partner: 0-9 are modules, 10-73 are devices 1-64, and anything
// higher is a discrete output.
std::string link_text(std::uint16_t d) {
    if (d <= 9) return sformat("модулем %d", d);
    if (d > 73) return "дискретным выходом";
    return sformat("устройством %d", d - 9);
}

std::string setpoint_text(const device* d, std::uint16_t c, std::uint8_t s, bool tripped) {
    const ::configuration* conf = d ? d->get_configuration().get() : nullptr;
    if (const auto* ch = conf ? conf->channel_by_num(c) : nullptr)
        if (ch->type == ::configuration::channel::input && ch->subtype == 0 && ch->board != 0)
            return sformat("квитирование внешнего табло %d", ch->board);
    // The limits as orvan18 names them; no channel here has its board flags.
    return orvan18::setpoint_text(nullptr, c, s, tripped);
}

// s is the position in the table, so the order is part of the format: 11-16 change a limit, 17-22
// activate it and 23-28 deactivate it, each run going from LL to HH. Numbers from 29 up give an
// empty string.
std::string state_text(std::uint8_t s) {
    static const char* const states[] = {
        "выключен из логики", "включен в логику",  "отключен опрос",    "включен опрос",     "отключена формула",
        "включена  формула",  "Изменение m/n",     "Подмена значений",  "Реальные значения", "Активация канала",
        "Деактивация канала", "Изменение LL",      "Изменение L",       "Изменение LT",      "Изменение HT",
        "Изменение H",        "Изменение HH",      "Активация LL",      "Активация L",       "Активация LT",
        "Активация HT",       "Активация H",       "Активация HH",      "Деактивация LL",    "Деактивация L",
        "Деактивация LT",     "Деактивация HT",    "Деактивация H",     "Деактивация HH",
    };
    return s < std::size(states) ? states[s] : std::string();
}

// c selects the kind of event and s refines it: a mode, a stage, a user or a position in one of
// the tables. d may be null, in which case names are left out or replaced by the fallback.
std::string system_text(const device* d, std::uint16_t c, std::uint8_t s) {
    static const char* const stage_texts[] = {
        "Запуск стадии %d %s циклограммы",
        "Останов стадии %d %s циклограммы",
        "Пауза в работе стадии %d %s циклограммы",
        "Возобновление работы стадии %d %s циклограммы",
    };
    static const char* const temperatures[] = {
        "Температура ЦПУ превышена",
        "Температура ЦПУ перешла из превышенной в норму",
        "Температура ЦПУ очень низкая",
        "Температура ЦПУ перешла из низкой в норму",
        "Температура корзины превышена",
        "Температура корзины перешла из превышенной в норму",
        "Температура корзины очень низкая",
        "Температура корзины перешла из низкой в норму",
    };
    static const char* const power[] = {
        "Восстановление линии питания ~220 В",
        "Обрыв линии питания ~220 В",
        "Восстановление линии питания =24 В",
        "Обрыв линии питания =24 В",
    };
    switch (c) {
    case 0: return "Включение контроллера";
    case 1: return "Отключение контроллера";
    case 2:
        if (s == 0) return "Изменение конфигурации";
        if (s >= 1 && s <= 3) return "Переход в режим администрирования";
        if (s == 255) return "Выход из режима администрирования";
        return {};
    case 6: return s == 0 ? "Загрузка конфигурации" : "Ошибка загрузки конфигурации";
    case 8: return "Сбой питания";
    case 12:
    case 13:
    case 14:
    // The four stage codes follow the order of stage_texts. Code 13 with s = 4 is the stop of
    // stage 5, while the name is looked up with the unshifted 4.
    case 15: return sformat(stage_texts[c - 12], s + 1, stage_name(d, s));
    case 16:
        // Latin B and O begin these two, as the controller's own texts do.
        if (s == 5) return "Ошибка USB: Bключение USB";
        if (s == 6) return "Ошибка USB: Oтключение USB";
        return models::usb_error_text(s);
    case 17: return "Включение звуковой сигнализации";
    case 18: return "Отключение звуковой сигнализации";
    case 19: return "Переполнение архива";
    case 20: return "Очистка трендов";
    case 21: {
        // 255 means logout and has to be tested before s is used as a user index.
        if (s == 255) return "Выход пользователя";
        const configuration* conf = configuration_of(d);
        return sformat("Вход пользователя №%d %s", s + 1, conf ? conf->user_name(s) : std::string("Неизвестный"));
    }
    // Temperature codes count from 1 and power codes from 0, hence the different bounds and the s
    // - 1 here.
    case 22: return s >= 1 && s <= std::size(temperatures) ? temperatures[s - 1] : std::string();
    case 23: return s < std::size(power) ? power[s] : std::string();
    default:
        // Shared texts are asked only for the codes below 12 that have no case above, such as 3 or
        // 7. If there is none, the archive error text is used.
        if (c < 12)
            if (std::optional<std::string> shared = models::shared_system_text(c, s)) return *shared;
        return models::system_archive_error_text(c);
    }
}

// The category decides what c and s mean: c is mostly a channel, but a link partner in 10 and 11
// and a system code in 7. Categories 3 and 4 dereference d, so it must not be null for them.
std::string event_text(const device* d, std::uint8_t category, std::uint16_t c, std::uint8_t s) {
    switch (category) {
    case 0:
    // Category 0 is the limit being tripped and 2 the return from it; they differ only in the flag
    // passed on.
    case 2: return sformat("%s: %s", channel_text(d, c), setpoint_text(d, c, s, category == 0));
    case 3: {
        // Here s is the output and c the cause. With c = 0xFFFF the text stops after the trigger;
        // with c = 12 the caption of channel 12 is added as the root cause.
        std::string t = sformat("%s: срабатывание", output_text(*d, s));
        if (std::string cause = object_text(*d, c); !cause.empty()) t += sformat(" блокировки. Первопричина %s", cause);
        return t;
    }
    case 4: return sformat("%s: отключение", output_text(*d, s));
    case 5:
    case 6: return {};
    case 7: return system_text(d, c, s);
    case 8: return channel_state_text(d, c, s);
    case 9: return sformat("%s: восстановление", channel_text(d, c));
    case 10: return sformat("%s связи с %s", "Ошибка", link_text(c));
    case 11: return sformat("%s связи с %s", "Восстановление", link_text(c));
    case 12: return sformat("Системная ошибка, код: %02d", c + 1);
    case 13: return orvan18::loop_text(c, s);
    case 14:
        if (c != 0)
            return sformat("Ошибка архива, code: TECHNOLOGY info: %02u, data: %02u", static_cast<unsigned>(c),
                           static_cast<unsigned>(s));
        return sformat("Проверка табло %02u", s + 1u);
    case 15: return sformat("%s %s", channel_text(d, c), state_text(s));
    case 16: {
        const configuration* conf = configuration_of(d);
        // 200 is the number of command records. A higher number is still shown, but without a
        // name.
        return sformat("Запуск команды %d %s", s + 1, conf && s < 200 ? conf->command_name(s) : std::string());
    }
    default: return models::archive_error_text(category, c);
    }
}

// ---- the logs

models::ring_map event_log::map() const {
    const memory_map& m = map_of(*owner);
    const std::uint32_t count = system_ring() ? m.system_count : m.event_count;
    return {static_cast<std::int32_t>(count + 2), static_cast<std::int32_t>(count), static_cast<std::int32_t>(count + 4),
            system_ring() ? system_capacity : event_capacity, record_bytes};
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // The head is checked against the ring size before the base class uses it to walk the records.
    orvan300::check_ring_head(head, max_records());
    return ring_event_log::decode(bytes, head, count);
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t code, std::uint8_t sub) const {
    // The namespace must be spelled out, because inside the class the plain name finds this
    // three-argument member.
    return orvan27_3::event_text(owner, category, code, sub);
}

}  // namespace orvan27_3
