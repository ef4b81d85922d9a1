// Gives 'Q' devices their orvan27_3 parts.

#include <memory>

#include "models/orvan27_3/orvan27_3.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan27_3::configuration>(&owner);
    parts.events = std::make_shared<orvan27_3::event_log>(&owner);
    // Both logs share their decoding and texts; this one differs in reading the system ring.
    parts.system_events = std::make_shared<orvan27_3::system_event_log>(&owner);
    parts.stats = std::make_shared<orvan27_3::statistics>(&owner);
    parts.trends = std::make_shared<orvan27_3::trend_groups>(&owner);
}

// Evaluated during static initialisation; the comma operator makes the constant true whatever the
// call gives.
const bool registered = (register_family_parts(model_family::orvan27_3, create_parts), true);

}  // namespace
