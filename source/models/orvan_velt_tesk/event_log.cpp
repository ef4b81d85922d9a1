// The event log the sampling controllers share and the orvan_velt_tesk
// differences.

#include <stdexcept>

#include "core/translate.h"
#include "models/orvan_velt_tesk/orvan_velt_tesk.h"

namespace orvan_velt_tesk {

namespace {

// sampler_event_log in the header repeats both numbers in max_records() and record_size(), so a
// change here must be made there too.
constexpr std::uint32_t record_bytes = 8, capacity = 400;

// The shared table is asked first, so code 7 gets the text below only when that table has none for
// it. Codes unknown to both fall through to the archive error text.
std::string system_text(std::uint16_t c, std::uint8_t s) {
    if (std::optional<std::string> common = orvan_velt::common_system_text(c, s, 1)) return *common;
    if (c == 7) return "Сбой питания";
    return models::system_archive_error_text(c);
}

std::string own_module_link_text(const char* event) {
    return sformat("%s связи с %s", event, "собственным входным модулем");
}

// What each input of the sampler is wired to.
const char* input_purpose(std::int32_t n) {
    switch (n) {
    case 0: return "Оконечный выключатель привода редуктора вала";
    case 1: return "Предупредительный уровень в накопителе проб";
    case 2: return "Аварийный уровень в накопителе проб";
    case 3: return "Максимальное давление в выходной линии";
    default: return "";
    }
}

}  // namespace

event_list sampler_event_log::read(protocol& p) {
    models::show_stage(p, translate(context(), "Events archive reading"));
    // The answer must come before the ring is read, because addresses() picks the ring's place
    // from its mod bytes.
    const byte_vector answer = orvan_velt::identify_as(p, family());
    const orvan_velt::ring_bytes ring = orvan_velt::read_ring(p, addresses(answer), record_bytes, capacity);
    return decode(ring.bytes, ring.head, ring.count);
}

event_list sampler_event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    // The decoder takes the device by reference, so a null owner has to be stopped before it is
    // dereferenced.
    if (!owner) throw std::logic_error("event log without a device");
    return models::ring_event_decoder(
        *owner, bytes, head, count, record_bytes, capacity, false,
        [this](std::uint8_t c, std::uint16_t code, std::uint8_t s) { return event_text(c, code, s); });
}

std::string sampler_event_log::input_name(std::int32_t n) const {
    // A name from the configuration wins. Otherwise the number shown is two above the index: input
    // 0 becomes "Вход 2" with the gearbox limit switch in brackets.
    std::string name = orvan_velt::configured_name(owner, n);
    if (!name.empty()) return name;
    return sformat("%s (%s)", "Вход " + std::to_string(n + 2), input_purpose(n));
}

std::string sampler_event_log::event_text(std::uint8_t category, std::uint16_t c, std::uint8_t s) const {
    switch (category) {
    case 0: return system_text(c, s);
    case 1: return own_module_link_text("Потеря");
    case 2: return own_module_link_text("Восстановление");
    // The stored code is zero-based and shown from one with at least two digits: code 0 gives
    // "01".
    case 3: return sformat("Системная ошибка, код: %02u", c + 1u);
    case 4: return "Переход в ручной режим работы";
    case 5: return "Переход в автоматический режим работы";
    case 8: return "Запуск программы отбора";
    case 9: return "Завершение программы отбора";
    case 10: return "Единичный отбор пробы";
    // For categories 11 and 12 the event code is the input's index, not an error code.
    case 11: return sformat("%s: включение", input_name(c));
    case 12: return sformat("%s: отключение", input_name(c));
    case 13: return s != 0 ? "Включение устройства перемешивания" : "Отключение устройства перемешивания";
    case 14:
    case 15: return category_14_15_text(category, c);
    default: return models::archive_error_text(category, c);
    }
}

orvan_velt::ring_addresses event_log::addresses(const byte_vector& mod) const {
    // The size is tested before byte 2 is read, so an answer of two bytes or fewer gets the lower
    // addresses.
    if (mod.size() > 2 && mod[2] >= 4) return {110, 112, 114};
    return {70, 72, 74};
}

std::string event_log::category_14_15_text(std::uint8_t category, std::uint16_t) const {
    // The code plays no part, and category 15 gives an empty text.
    return category == 14 ? "Таймаут оконечного выключателя привода редуктора вала" : std::string();
}

}  // namespace orvan_velt_tesk
