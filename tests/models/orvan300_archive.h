#pragma once
// What the orvan300 and orvan27_3 reading tests do with the archive: a new
// archive file holding the device just identified and configured, and the
// statistics values read back through the statistics store.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "core/statistics.h"
#include "database/database.h"
#include "database/stat_store.h"

namespace orvan300_archive {

// Creates the archive file with one device named `name`, identified and
// configured through p, and stores the device and its configuration.
inline device* configured_device(const std::filesystem::path& file, protocol& p, const std::wstring& name) {
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(name);
    d->set_mod(p.identify(), false);
    d->get_configuration()->read(p);
    db.write_device(*d);
    return d;
}

// Every value comes back from the open archive under its own stat channel.
inline void expect_values_stored(const statistics& stats, const std::vector<stat_value>& values) {
    for (const stat_value& v : values) {
        const stat_channel* sc = nullptr;
        for (const auto& c : stats)
            if (c.id == v.id) sc = &c;
        ASSERT_NE(sc, nullptr) << v.id;
        EXPECT_EQ(database::instance().read_stat_value(*sc, v.time, v.period, false), v);
    }
}

}  // namespace orvan300_archive
