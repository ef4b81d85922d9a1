#pragma once
// The statistics values of the devices' statistics channels in the archive:
// what the database's statistics operations (write_statistics, read_stat_value,
// clear_stat_data) work on.

#include "core/statistics.h"
#include "database/database.h"
