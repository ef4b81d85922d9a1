/*
 * Words the events of orvan45cs, replacing those orvan18 texts that depend on this family's
 * channel numbering. decode checks the ring header and leaves the walk to orvan18's log;
 * event_text handles the categories that differ and passes the rest to the base. The helpers name
 * channels, outputs, causes and link partners, preferring the user's caption from the device's
 * configuration to the built-in designation.
 */
#include "models/orvan45cs/orvan45cs.h"

namespace orvan45cs {

namespace {

std::string with_caption(const device* d, std::int32_t num, const std::string& designation) {
    bool found = false;
    // The found flag decides, not whether the caption is empty.
    std::string caption = models::configured_caption(d, num, &found);
    return "Канал " + (found ? caption : designation);
}

}  // namespace

std::string channel_text(const device* d, std::int32_t n) { return with_caption(d, n, input_name(n)); }

std::string output_text(const device* d, std::int32_t i) { return with_caption(d, outputs_from + i, output_name(i)); }

std::string first_cause_text(const device* d, std::uint16_t o) {
    constexpr std::int32_t channels = 110, first_block = channels + 48, last_block = first_block + 99;
    // The two special values come first, as the range tests would otherwise let them fall through
    // to the last line. Below them, 0-109 are channels, 110-157 outputs and 158-256 blocks 01-99,
    // so 158 is "Алгоблок 01"; 257 and up are the reserve block.
    if (o == 0xFFFF) return {};
    if (o == 0xFF00) return "циклограмма";
    if (o < channels) return channel_text(d, o);
    if (o < first_block) return output_text(d, o - channels);
    if (o < last_block) return sformat("Алгоблок %02d", o - first_block + 1);
    return "Алгоблок РЕЗ";
}

std::string setpoint_text(const device* d, std::int32_t n, std::uint8_t s, bool triggered) {
    const ::configuration* conf = d ? d->get_configuration().get() : nullptr;
    // An input of subtype 0 with a board number in its low four flag bits gets the acknowledgement
    // text, whatever s and triggered say: flags 0x23 name board 3.
    if (const ::configuration::channel* ch = conf ? conf->channel_by_num(n) : nullptr)
        if (ch->type == ::configuration::channel::input && ch->subtype == 0 && (ch->flags & 0x0F) != 0)
            return sformat("квитирование внешнего табло %d", ch->flags & 0x0F);
    // orvan18 keeps its display board in other flag bits: without a device its
    // text is the setpoint kind's alone.
    return orvan18::setpoint_text(nullptr, static_cast<std::uint16_t>(n), s, triggered);
}

std::string link_partner_text(std::int32_t n) {
    // Tested first, so 31 is device 1. Numbers in the gaps between the ranges, such as 5 or 14,
    // reach the generic module text.
    if (n > 30) return sformat("устройством %d", n - 30);
    if (n >= 1 && n <= 4) return sformat("дискретным входным модулем %d", n);
    if (n >= 11 && n <= 13) return sformat("устройством на шине %d", n - 11);
    if (n == 21) return "дискретным выходным модулем";
    return sformat("модулем %d", n);
}

std::string lamp_name(std::int32_t n) { return n == 24 ? "Звук" : sformat("Лампа%02u", static_cast<unsigned>(n + 1)); }

// Repeats the letter, so 2 gives "II"; 0 and values above 3 give an empty string.
std::string priority_text(unsigned v) { return v <= 3 ? std::string(v, 'I') : std::string(); }

models::ring_map event_log::map() const {
    // The minor version is compared as a letter: with major 1, 'C' still counts as the small ring
    // and 'D' does not.
    const bool small_ring = owner->version_major() <= 1 && owner->version_minor() <= 'C';
    return {static_cast<std::int32_t>(event_head_at), static_cast<std::int32_t>(event_count_at),
            static_cast<std::int32_t>(event_archive_at), capacity_by_version(!small_ring),
            owner->has_event_codes() ? 12 : 8};
}

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // Skipped without an owner because map() dereferences it.
    if (owner) models::check_ring_header(head, count, static_cast<std::uint32_t>(map().capacity), true);
    return orvan18::event_log::decode(bytes, head, count);
}

std::string event_log::event_text(std::uint8_t category, std::uint16_t n, std::uint8_t s) const {
    switch (category) {
    case 0:
    case 2: return sformat("%s: %s", channel_text(owner, n), setpoint_text(owner, n, s, category == 0));
    case 3: {
        // In categories 3 and 4 the output index is in s; for 3, n carries the first cause, and
        // 0xFFFF there leaves the cause out of the text.
        std::string t = sformat("%s: срабатывание", output_text(owner, s));
        if (std::string cause = first_cause_text(owner, n); !cause.empty())
            t += sformat(" блокировки. Первопричина %s", cause);
        return t;
    }
    case 4: return sformat("%s: отключение", output_text(owner, s));
    case 8: return sformat("%s: недостоверное значение", channel_text(owner, n));
    case 9: return sformat("%s: восстановление", channel_text(owner, n));
    case 10: return sformat("%s связи с %s", "Ошибка", link_partner_text(n));
    case 11: return sformat("%s связи с %s", "Восстановление", link_partner_text(n));
    case 15: {
        static const char* const states[] = {"выключен из логики", "включен в логику", "отключен опрос",
                                             "включен опрос",      "отключена формула", "включена  формула"};
        // A state above 5 leaves just the channel's name and a trailing space.
        return sformat("%s %s", channel_text(owner, n), s < std::size(states) ? states[s] : "");
    }
    case 17:
    case 18:
        // The priority is stored from zero: s = 0 shows "I", s = 2 shows "III", and from 3 on the
        // numeral is blank.
        return sformat("%s - Приоритет %s: %s", lamp_name(n), priority_text(s + 1u),
                       category == 17 ? "Включение" : "Отключение");
    default: return orvan18::event_log::event_text(category, n, s);
    }
}

}  // namespace orvan45cs
