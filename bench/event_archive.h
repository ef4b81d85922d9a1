#pragma once
// The benches' event archive: one orvan18 device with `count` events,
// numbered 1 (oldest) to count, 7 s apart, written by SQL in one statement,
// their texts taken in turn from TEXTS; and the process's own sizes.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/timestamp.h"
#include "core/device.h"
#include "database/database.h"

namespace bench_events {

inline void make_archive(const std::filesystem::path& file, int count, const std::vector<std::string>& texts) {
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    db.write_device(*d);
    std::string text = "CASE i % " + std::to_string(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) text += " WHEN " + std::to_string(k) + " THEN '" + texts[k] + "'";
    text += " END";
    const std::int64_t t0 = timestamp(2023, 1, 1).ticks();
    db.session() << "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i + 1 < " +
                        std::to_string(count) + ") INSERT INTO event(device_id, num, time, str, code) SELECT " +
                        std::to_string(d->id) + ", i + 1, " + std::to_string(t0) + " + i * 70000000, " + text +
                        " || ' ' || (i % 97) || ', канал P' || (i % 16), i % 13 FROM k";
    db.close();
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
inline long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

}  // namespace bench_events
