// Gives 'J', 'R' and 0x86 devices their parts. An orvan45uk of the first
// firmware release keeps no event log: the factory clears the one made here.

#include <memory>

#include "models/orvan45/orvan45.h"

namespace {

void create_orvan45(device& owner, device_parts& parts) { parts.events = std::make_shared<orvan45::event_log>(&owner); }

void create_orvan45c(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan45c::configuration>(&owner);
    parts.events = std::make_shared<orvan45c::event_log>(&owner);
}

void create_orvan45uk(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan45uk::configuration>(&owner);
    parts.events = std::make_shared<orvan45uk::event_log>(&owner);
}

const bool registered = (register_family_parts(model_family::orvan45, create_orvan45),
                         register_family_parts(model_family::orvan45c, create_orvan45c),
                         register_family_parts(model_family::orvan45uk, create_orvan45uk), true);

}  // namespace
