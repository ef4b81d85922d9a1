#pragma once
// The event archives of the devices: what the database's event operations
// (read_events, write_events, delete_events_before) work on.

#include "core/event_log.h"
#include "database/database.h"
