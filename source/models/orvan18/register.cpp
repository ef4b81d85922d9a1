// Gives 'V' devices their orvan18 parts.

#include <memory>

#include "models/orvan18/orvan18.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan18::configuration>(&owner);
    parts.events = std::make_shared<orvan18::event_log>(&owner);
    parts.trends = std::make_shared<orvan18::trend_groups>(&owner);
    parts.stats = std::make_shared<orvan18::statistics>(&owner);
}

// Namespace-scope initialiser: the registration runs during static initialisation, with no
// explicit call. The comma operator drops the call's own result, so the constant is true.
const bool registered = (register_family_parts(model_family::orvan18, create_parts), true);

}  // namespace
