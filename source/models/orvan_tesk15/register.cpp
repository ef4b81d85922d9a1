// Gives orvan_tesk15 devices their parts.

#include <memory>

#include "models/orvan_tesk15/orvan_tesk15.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan_tesk15::configuration>(&owner);
    parts.events = std::make_shared<orvan_tesk15::event_log>(&owner);
}

// Static initialisation of this constant makes the registration call; the comma operator then
// supplies true as its value.
const bool registered = (register_family_parts(model_family::orvan_tesk15, create_parts), true);

}  // namespace
