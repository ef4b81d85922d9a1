// Gives 'W' devices their orvan45cs parts.

#include <memory>

#include "models/orvan45cs/orvan45cs.h"

namespace {

void create_parts(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan45cs::configuration>(&owner);
    parts.events = std::make_shared<orvan45cs::event_log>(&owner);
}

// The comma operator discards the result of the call and yields true, so the constant exists only
// to run the registration during static initialisation.
const bool registered = (register_family_parts(model_family::orvan45cs, create_parts), true);

}  // namespace
