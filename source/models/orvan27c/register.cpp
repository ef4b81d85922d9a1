// Gives 'M', 'N', 'O', 'P', 'm', 'n', 'o' and 'p' devices their orvan27c
// parts; 'P' and 'p' keep no statistics.

#include <memory>

#include "models/orvan27c/orvan27c.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan27c::configuration>(&owner);
    parts.events = std::make_shared<orvan27c::event_log>(&owner);
    parts.trends = std::make_shared<orvan27c::trend_groups>(&owner);
    const std::uint8_t letter = owner.mod_letter();
    if (letter != 'P' && letter != 'p') parts.stats = std::make_shared<orvan27c::statistics>(&owner);
}

const bool registered = (register_family_parts(model_family::orvan27c, create_parts), true);

}  // namespace
