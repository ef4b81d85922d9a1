// Gives the 'q' modules their orvan300 parts.

#include <memory>

#include "models/orvan300/orvan300.h"

namespace {

// Sets only the channel set and the event log; parts.stats and parts.trends stay as the caller
// passed them.
void create_processor(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan300::processor::configuration>(&owner);
    parts.events = std::make_shared<orvan300::processor::event_log>(&owner);
}

// Shares the fixed channel set of the plain processor but gets two logs. Both use 12-byte records;
// the second overrides system_ring() and has a capacity of 2000 instead of 10000.
void create_processor_321(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan300::processor::configuration>(&owner);
    parts.events = std::make_shared<orvan300::processor_321::event_log>(&owner);
    parts.system_events = std::make_shared<orvan300::processor_321::system_event_log>(&owner);
}

void create_panel(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan300::panel::configuration>(&owner);
    parts.events = std::make_shared<orvan300::panel::event_log>(&owner);
    parts.stats = std::make_shared<orvan300::panel::statistics>(&owner);
    parts.trends = std::make_shared<orvan300::panel::trend_groups>(&owner);
}

void create_panel_big(device& owner, device_parts& parts) {
    parts.config = std::make_shared<orvan300::panel_big::configuration>(&owner);
    parts.events = std::make_shared<orvan300::panel_big::event_log>(&owner);
    parts.stats = std::make_shared<orvan300::panel_big::statistics>(&owner);
    parts.trends = std::make_shared<orvan300::panel_big::trend_groups>(&owner);
}

// The comma expression runs the four registrations in order during static initialization and ends
// in true only to give the constant a value. Nothing here refers to it by name, so the file must
// be linked in for the registrations to happen.
const bool registered = (register_family_parts(model_family::orvan300_processor, create_processor),
                         register_family_parts(model_family::orvan300_processor_321, create_processor_321),
                         register_family_parts(model_family::orvan300_panel, create_panel),
                         register_family_parts(model_family::orvan300_panel_big, create_panel_big), true);

}  // namespace
