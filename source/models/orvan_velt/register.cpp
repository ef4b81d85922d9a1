// Gives orvan_velt devices their parts; the factory keeps the trend part only
// for controllers with the trend option.

#include <memory>

#include "models/orvan_velt/orvan_velt.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan_velt::configuration>(&owner);
    parts.events = std::make_shared<orvan_velt::event_log>(&owner);
    parts.trends = std::make_shared<orvan_velt::trend_groups>(&owner);
}

const bool registered = (register_family_parts(model_family::orvan_velt, create_parts), true);

}  // namespace
