#pragma once
// The statistics values of the devices' statistics channels in the archive:
// what the database's statistics operations (write_statistics, read_stat_value,
// clear_stat_data) work on.

#include "core/statistics.h"
#include "database/database.h"

// The values of statistics channels as read_stat_value gives them, with its
// statements prepared once: for a reader that asks for many values (the
// pages of an export). It must end before the open file is closed.
class database::stat_value_lookup {
public:
    explicit stat_value_lookup(database& db);
    stat_value_lookup(const stat_value_lookup&) = delete;
    stat_value_lookup& operator=(const stat_value_lookup&) = delete;

    stat_value read(const stat_channel& channel, timestamp time, std::int32_t period, bool cache);

private:
    database& db_;
    stat_value row_;
    sqlitepp::statement select_, insert_;
};
