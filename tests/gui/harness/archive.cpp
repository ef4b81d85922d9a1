/*
 * Fills device objects in memory and writes them through the database singleton, or, for event
 * archives, makes the rows by SQL alone. build_archive closes its file when done, whereas
 * write_sine_trends writes to the archive the singleton has open, so a caller opens the built file
 * in between. Trend numbers tie the two together: they count from 0 with the grouped trends first,
 * and each sine takes its shift from them.
 */
#include "harness/archive.h"
#include "harness/archive_copy.h"

#include "core/configuration.h"
#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "database/schema.h"
#include "support/old_archives.h"
#include "support/orvan18_image.h"

#include <QString>

#include <cmath>

namespace {

const byte_vector built_device_mod{'V', 1, 1, 'B', 0, 0, 0};

// Numbers count from 0 but names from 1, so num 0 is named "Тренд 1". The period equals the
// ten-second step of write_sine_trends.
trend_record make_trend(device& d, std::int32_t num) {
    trend_record r(&d, 0);
    r.info.num = num;
    r.info.active = true;
    r.info.period = duration(0, 0, 0, 10);
    r.info.length = duration(7, 0, 0, 0);
    r.info.low = 0;
    r.info.high = 100;
    r.info.name = L"Тренд " + std::to_wstring(num + 1);
    return r;
}

}  // namespace

void build_archive(const std::filesystem::path& file, const std::vector<test_device>& devices) {
    database& db = database::instance();
    db.close();
    db.create(file, nullptr);
    for (const test_device& spec : devices) {
        device* d = db.add_device(spec.name);
        d->set_mod(built_device_mod, true);
        auto trends = d->get_trend_groups();
        const int count = 2 * spec.groups + spec.ungrouped;
        for (int i = 0; i < count; ++i) trends->records.items.push_back(make_trend(*d, i));
        trends->reset_groups();
        for (int g = 0; g < spec.groups; ++g) {
            trends->add_group(g);
            trends->groups[static_cast<std::size_t>(g)].set_name(L"Группа " + std::to_wstring(g + 1));
            trends->add_to_group(g, 2 * g);
            trends->add_to_group(g, 2 * g + 1);
        }
        // Grouped trends have the lowest numbers, so dropping the first 2 * groups entries leaves
        // the rest: with one group and one ungrouped trend, 0 and 1 go and 2 stays. This relies on
        // the list holding the trends in number order here.
        trends->ungrouped.items.erase(trends->ungrouped.items.begin(),
                                      trends->ungrouped.items.begin() + 2 * spec.groups);
        auto config = d->get_configuration();
        auto stats = d->get_statistics();
        for (int c = 0; c < spec.stat_channels; ++c) {
            configuration::channel ch;
            ch.num = c;
            ch.active = true;
            ch.type = configuration::channel::input;
            ch.name = L"P0" + std::to_wstring(c);
            ch.descr = L"Канал давления " + std::to_wstring(c + 1);
            config->channels.push_back(ch);
            stats->add_channel(0, c, stat_type_average);
        }
        db.write_device(*d);
    }
    db.close();
}

void copy_archive(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove(to);
    // SQLite looks for its logs under the database's name plus these suffixes, so a stale one
    // could be taken for the new file's own. Removing an absent file is no error.
    for (const char* log : {"-wal", "-shm", "-journal"}) std::filesystem::remove(std::filesystem::path(to).concat(log));
    std::filesystem::copy_file(from, to);
}

void write_sine_trends(device& d, const timestamp& from, const timestamp& to) {
    for (trend_record& r : d.get_trend_groups()->records) {
        std::vector<trend_sample> samples;
        // The size before the push is the sample's index, so trend 0 starts at 50 and trend 1 at
        // about 83.7. Values stay within 10 to 90, inside the 0 to 100 scale of make_trend.
        for (timestamp t = from; t < to; t += duration(0, 0, 0, 10))
            samples.push_back(
                {t, static_cast<float>(50 + 40 * std::sin(static_cast<double>(samples.size()) / 50 + r.info.num))});
        database::instance().write_trend_page(r, samples.data(), static_cast<int>(samples.size()));
    }
}

void build_event_devices(const std::filesystem::path& file, long events, bool second) {
    const auto mod = orvan18_image(0, orvan18_image::newer).mod;
    std::string mod_hex;
    for (const std::uint8_t b : mod) mod_hex += QString::asprintf("%02X", b).toStdString();
    old_archives::build(file, current_schema_version, events, mod_hex);
    // The second device copies the rows of device 1, model and event numbers included, so it must
    // run after the build.
    if (second)
        old_archives::exec(file, "INSERT INTO device(id, name, mod) SELECT 2, 'K2', mod FROM device WHERE id = 1;"
                                 "INSERT INTO device_conn(device_id, type) VALUES(2, 1);"
                                 "INSERT INTO event(device_id, num, time, str) SELECT 2, num, time, str FROM event "
                                 "WHERE device_id = 1;");
}
