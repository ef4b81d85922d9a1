#pragma once
// The archive of the chart benches: one device with `series` trends of
// `samples` stored samples each, 1 s apart, from a time on the page grid.

// First: its page type has a member named like Qt's "slots" keyword.
#include "database/trend_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"

namespace bench_trends {

inline const duration second(0, 0, 0, 1);
// On the page grid of a 1 s trend.
inline const timestamp T0(timestamp(2024, 1, 1).ticks() / (128 * second.ticks()) * (128 * second.ticks()));

// A wave with noise, so that thinning has extremes to keep.
inline float value_at(int series, int i) {
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(series) * 40503u;
    x ^= x >> 13;
    const double noise = (x % 1000) / 100.0 - 5;
    return static_cast<float>(50 + 35 * std::sin(i / (700.0 + 90 * series)) + noise);
}

// Creates the file and leaves it open.
inline void make_archive(const std::filesystem::path& file, int series, int samples) {
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(L"bench");
    d->set_mod({'V', 1, 1, 'B', 0, 0, 0}, true);
    auto part = d->get_trend_groups();
    for (int n = 0; n < series; ++n) {
        trend_record r(d, 0);
        r.info.num = n;
        r.info.active = true;
        r.info.period = second;
        r.info.length = duration(30, 0, 0, 0);
        r.info.low = 0;
        r.info.high = 100;
        r.info.name = L"trend " + std::to_wstring(n + 1);
        part->records.items.push_back(r);
    }
    part->reset_groups();
    db.write_device(*d);
    database::trend_page_writer writer(db);
    std::vector<trend_sample> chunk;
    for (int n = 0; n < series; ++n) {
        trend_record& r = part->records[static_cast<std::size_t>(n)];
        for (int i = 0; i < samples; i += 65536) {
            chunk.clear();
            for (int k = i; k < std::min(i + 65536, samples); ++k)
                chunk.push_back({T0 + duration(second.ticks() * k), value_at(n, k)});
            writer.write(r, chunk.data(), static_cast<int>(chunk.size()));
        }
    }
}

}  // namespace bench_trends
