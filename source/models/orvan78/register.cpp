// Gives 'G' and 'H' devices their orvan78 event log.

#include <memory>

#include "models/orvan78/orvan78.h"

namespace {

void create_parts(device& owner, device_parts& parts) { parts.events = std::make_shared<orvan78::event_log>(&owner); }

const bool registered = (register_family_parts(model_family::orvan78, create_parts), true);

}  // namespace
