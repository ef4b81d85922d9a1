// What orvan_tesk15's events say differently from orvan_velt_tesk's.

#include "models/orvan_tesk15/orvan_tesk15.h"

namespace orvan_tesk15 {

std::string event_log::category_14_15_text(std::uint8_t category, std::uint16_t code) const {
    return category == 15 ? models::archive_error_text(category, code) : std::string();
}

}  // namespace orvan_tesk15
