// Gives 'v' devices their orvan_kumr parts.

#include <memory>

#include "models/orvan_kumr/orvan_kumr.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan_kumr::configuration>(&owner);
    parts.events = std::make_shared<orvan_kumr::event_log>(&owner);
    parts.trends = std::make_shared<orvan_kumr::trend_groups>(&owner);
    parts.stats = std::make_shared<orvan_kumr::statistics>(&owner);
}

// Initialising this constant registers create_parts as a side effect. The value is true once the
// call has returned and says nothing about what the call itself reported.
const bool registered = (register_family_parts(model_family::orvan_kumr, create_parts), true);

}  // namespace
