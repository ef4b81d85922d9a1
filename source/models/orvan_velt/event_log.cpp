// The event archives of the 'T' families (read where the controller's own
// answer says) and the orvan_velt event texts.

#include <algorithm>
#include <stdexcept>

#include "core/translate.h"
#include "models/orvan_velt/orvan_velt.h"

namespace orvan_velt {

namespace {

// A ring is read 20 records at a time.
constexpr std::uint32_t piece_records = 20;

std::uint16_t read_word(protocol& p, std::uint32_t address) {
    return models::byte_view(models::read_block(p, address, 2, false)).u16(0);
}

struct ring_layout {
    std::uint32_t record_size, capacity;
};

// A full ring is 12000 bytes in the twelve-byte layout and 3200 in the eight-byte one.
ring_layout layout_of(bool twelve_byte) { return twelve_byte ? ring_layout{12, 1000} : ring_layout{8, 400}; }

}  // namespace

// ---- the archive reader of the 'T' families

ring_bytes read_ring(protocol& p, const ring_addresses& at, std::uint32_t record_size, std::uint32_t capacity) {
    ring_bytes ring;
    ring.head = read_word(p, at.head);
    ring.count = read_word(p, at.count);
    // 0xFFFF: no head stored, the newest record carries a mark.
    models::check_ring_header(ring.head, ring.count, capacity, true);

    // The size is computed only after the header check, so a corrupt count cannot ask for a huge
    // buffer.
    ring.bytes.resize(static_cast<std::size_t>(ring.count) * record_size);
    const std::uint32_t piece = piece_records * record_size;
    // The last piece is cut to what remains: 45 records of 8 bytes make 360 bytes, read as 160,
    // 160 and 40. With a count of 0 the loop makes no read.
    for (std::uint32_t done = 0; done < ring.bytes.size(); done += piece) {
        const std::uint32_t n = std::min<std::uint32_t>(piece, static_cast<std::uint32_t>(ring.bytes.size()) - done);
        const byte_vector bytes = models::read_block(p, at.archive + done, n, false);
        std::copy(bytes.begin(), bytes.end(), ring.bytes.begin() + done);
    }
    return ring;
}

byte_vector identify_as(protocol& p, model_family family) {
    byte_vector answer = p.identify();
    if (identify_family(normalise_mod(answer)) != family) throw device::different_mod(answer);
    return answer;
}

// A missing device, configuration or channel ends in the same empty string as a channel without a
// name, so callers need just one test before falling back to a designation.
std::string configured_name(const device* d, std::int32_t n) {
    const ::configuration* conf = d ? d->get_configuration().get() : nullptr;
    const ::configuration::channel* ch = conf ? conf->channel_by_num(n) : nullptr;
    return ch ? to_utf8(ch->name) : std::string();
}

// An empty string and no value differ. No value lets the caller try its own codes, while an empty
// string is the final answer: with last_password 3, code 2 with sub-code 4 is such a case.
std::optional<std::string> common_system_text(std::uint16_t code, std::uint8_t sub, std::uint8_t last_password) {
    switch (code) {
    case 2:
        if (sub == 0) return "Изменение конфигурации";
        if (sub >= 1 && sub <= last_password) return "Переход в режим программирования";
        if (sub == 255) return "Выход из режима программирования";
        return std::string();
    case 6: return "Загрузка конфигурации";
    case 0:
    case 1:
    case 3:
    case 4:
    case 5: return models::shared_system_text(code, sub);
    default: return std::nullopt;
    }
}

// ---- orvan_velt

std::optional<ring_addresses> archive_of(const byte_vector& mod) {
    // The first matching rule wins, so their order matters. A major number from
    // subsecond_events_major on settles the place whatever the trend bit or letter says. Below
    // that, letter F with major 2 gives count address 378, but with the trend bit and a sub-model
    // up to 2 it gives 470. In each rule the head word lies 2 bytes and the archive 10 bytes after
    // the count word.
    const unsigned s = submodel(mod);
    const std::uint8_t major = mod[2], minor = mod[3];
    const bool trend = (mod[5] & 0x80) != 0;
    if (major >= subsecond_events_major) return ring_addresses{438, 440, 448};
    if (trend && s <= 2) return ring_addresses{470, 472, 480};
    if (s == 3 || s == 4) return ring_addresses{238, 240, 248};
    if (major == 1 && minor == 'A') return ring_addresses{214, 216, 224};
    if (minor == 'F' && major < 3) return ring_addresses{378, 380, 388};
    if (minor == 'F') return ring_addresses{470, 472, 480};
    return std::nullopt;
}

// The stored firmware's layout (the reader takes the controller's own).
bool event_log::twelve_byte_records() const { return owner && owner->has_event_codes(); }

std::int32_t event_log::max_records() const {
    return static_cast<std::int32_t>(layout_of(twelve_byte_records()).capacity);
}

std::int32_t event_log::record_size() const {
    return static_cast<std::int32_t>(layout_of(twelve_byte_records()).record_size);
}

event_list event_log::read(protocol& p) {
    models::show_stage(p, translate("orvan_velt", "Events archive reading"));
    // The family check has to come before archive_of, whose rules are meant for the mod bytes of
    // this family.
    const byte_vector answer = identify_as(p, model_family::orvan_velt);
    // A controller that no rule describes has no archive this system knows.
    const std::optional<ring_addresses> at = archive_of(answer);
    if (!at) return {};
    // This one flag sets both the size of the read and the later decoding. If the two differed,
    // records would be split at the wrong bytes.
    const bool twelve_byte = answer[2] >= subsecond_events_major;
    const ring_layout l = layout_of(twelve_byte);
    const ring_bytes ring = read_ring(p, *at, l.record_size, l.capacity);
    return decode_ring(ring.bytes, ring.head, ring.count, twelve_byte);
}

// Only bytes are given here, without a mod answer, so the record layout follows the stored device.
// Without an owner the flag is false and decode_ring then throws.
event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    return decode_ring(bytes, head, count, twelve_byte_records());
}

event_list event_log::decode_ring(const byte_vector& bytes, std::uint32_t head, std::uint32_t count,
                                  bool twelve_byte) const {
    if (!owner) throw std::logic_error("event log without a device");
    const ring_layout l = layout_of(twelve_byte);
    return models::ring_event_decoder(
        *owner, bytes, head, count, l.record_size, l.capacity, twelve_byte,
        [this](std::uint8_t c, std::uint16_t code, std::uint8_t s) { return event_text(c, code, s); });
}

std::string event_log::input_name(std::int32_t n) const {
    std::string name = configured_name(owner, n);
    return name.empty() ? input_designation(n) : name;
}

// Output 1 is channel 6 in the old generation and channel 5 in the later one. The fallback depends
// on the found flag and not on the caption, so an empty caption with the flag set is returned as
// it is.
std::string event_log::output_name(std::int32_t i) const {
    if (!owner) return output_designation(i);
    bool found = false;
    std::string caption = models::configured_caption(owner, first_output(*owner) + i, &found);
    return found ? caption : output_designation(i);
}

namespace {

std::string loop_text(std::uint16_t c) {
    // This test must come first: the low bits of 13 would otherwise select the automatic mode
    // text.
    if ((c & 0x0F) == 13) return "Обрыв контура";
    static const char* const modes[] = {
        "Перевод контура в режим РУЧНОЙ %s ",
        "Перевод контура в режим АВТОМАТИЧЕСКИЙ %s ",
        "Перевод контура в режим КАСКАД %s ",
        "Перевод контура в режим ПРОГРАММНОЕ ЗАДАНИЕ %s ",
    };
    // Bits 0-1 choose the mode and bits 2-3 the source of the command. Code 6 is cascade mode from
    // the upper level; sources 0 and 3 add no words.
    const unsigned level = (c >> 2) & 3;
    return sformat(modes[c & 3], level == 1 ? "с верхнего уровня" : level == 2 ? "с нижнего уровня" : "");
}

std::string system_text(std::uint16_t c, std::uint8_t s) {
    // The shared codes are answered first, with three password sub-codes. An empty string from
    // there is returned too and does not fall through to the switch.
    if (std::optional<std::string> common = common_system_text(c, s, 3)) return *common;
    switch (c) {
    case 7: return "Ошибка трендов";
    case 8:
    case 9:
    case 10:
    case 11: return *models::shared_system_text(c, s);
    // Adding 0u turns the byte into an unsigned value, as %u expects.
    case 12: return s == 0 ? "Запуск стадии \"Ожидание\" циклограммы" : sformat("Запуск стадии %u циклограммы", s + 0u);
    case 16: return "Очистка тренда";
    default: return models::system_archive_error_text(c);
    }
}

std::string link_text(const char* event, std::uint16_t c) {
    return sformat("%s связи с %s", event, c != 0 ? "дополнительными каналами" : "универсальным каналом");
}

std::string setpoint_text(const std::string& input, std::uint8_t s, const char* level) {
    return sformat("%s: выход за границы %s %s уставки", input, s != 0 ? "верхней" : "нижней", level);
}

}  // namespace

// Categories 0 to 2 concern input 0 whatever the code says; in the others the code picks the
// channel, output or error.
std::string event_log::event_text(std::uint8_t category, std::uint16_t c, std::uint8_t s) const {
    switch (category) {
    case 0: return setpoint_text(input_name(0), s, "предупредительной");
    case 1: return setpoint_text(input_name(0), s, "аварийной");
    case 2: return sformat("%s: возврат в нормальное состояние", input_name(0));
    case 3: return sformat("%s: срабатывание", output_name(c));
    case 4: return sformat("%s: возврат в нормальное состояние", output_name(c));
    case 7: return system_text(c, s);
    // Code 3 has fixed wording, so a name the user gave channel 3 does not appear here; the other
    // codes go through input_name.
    case 8: return c == 3 ? "Обрыв канала термокомпенсации Х.С." : sformat("%s: обрыв датчика", input_name(c));
    case 9:
        return c == 3 ? "Восстановление канала термокомпенсации Х.С."
                      : sformat("%s: восстановление датчика", input_name(c));
    case 10: return link_text("Потеря", c);
    case 11: return link_text("Восстановление", c);
    // The code counts from 0 and the text from 1, so code 0 is shown as 01.
    case 12: return sformat("Системная ошибка, код: %02u", c + 1u);
    case 13: return loop_text(c);
    case 14: return {};
    default: return models::archive_error_text(category, c);
    }
}

}  // namespace orvan_velt
