// Gives 'I' devices their orvan27 event log and trends.

#include <memory>

#include "models/orvan27/orvan27.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.events = std::make_shared<orvan27::event_log>(&owner);
    parts.trends = std::make_shared<orvan27::trend_groups>(&owner);
}

const bool registered = (register_family_parts(model_family::orvan27, create_parts), true);

}  // namespace
