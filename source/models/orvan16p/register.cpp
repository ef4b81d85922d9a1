// Gives 'L' and 'l' devices their orvan16p event log.

#include <memory>

#include "models/orvan16p/orvan16p.h"

namespace {

void create_parts(device& owner, device_parts& parts) { parts.events = std::make_shared<orvan16p::event_log>(&owner); }

const bool registered = (register_family_parts(model_family::orvan16p, create_parts), true);

}  // namespace
