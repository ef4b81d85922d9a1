// Gives 'K' and 'k' devices their orvan16 parts.

#include <memory>

#include "models/orvan16/orvan16.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan16::configuration>(&owner);
    parts.events = std::make_shared<orvan16::event_log>(&owner);
    parts.trends = std::make_shared<orvan16::trend_groups>(&owner);
}

const bool registered = (register_family_parts(model_family::orvan16, create_parts), true);

}  // namespace
