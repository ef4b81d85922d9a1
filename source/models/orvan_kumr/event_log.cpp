/*
 * Checks the ring header against max_records before orvan18 decodes the records, and words system
 * code 21 itself while leaving the other codes to the base class.
 */
#include "models/orvan_kumr/orvan_kumr.h"

namespace orvan_kumr {

event_list event_log::decode(const std::vector<std::uint8_t>& bytes, std::uint32_t head, std::uint32_t count) {
    models::check_ring_header(head, count, static_cast<std::uint32_t>(max_records()), true);
    return orvan18::event_log::decode(bytes, head, count);
}

std::string event_log::system_text(std::uint16_t c, std::uint8_t s) const {
    if (c == 21) return s != 0 ? "Утечка выходной линии" : "Устранение утечки выходной линии";
    return orvan18::event_log::system_text(c, s);
}

}  // namespace orvan_kumr
