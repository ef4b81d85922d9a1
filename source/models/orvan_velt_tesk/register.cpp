// Gives orvan_velt_tesk devices their parts.

#include <memory>

#include "models/orvan_velt_tesk/orvan_velt_tesk.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan_velt_tesk::configuration>(&owner);
    parts.events = std::make_shared<orvan_velt_tesk::event_log>(&owner);
}

// The comma expression calls register_family_parts for its effect and yields true, so initializing
// this constant is what registers create_parts.
const bool registered = (register_family_parts(model_family::orvan_velt_tesk, create_parts), true);

}  // namespace
