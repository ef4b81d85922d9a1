// Statistics read from a controller, stored in an archive file and read back
// through the statistics store after the file is opened again.

#include <gtest/gtest.h>

#include <vector>

#include "core/statistics.h"
#include "database/database.h"
#include "database/stat_store.h"
#include "support/dump_files.h"
#include "support/orvan27c_image.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

// Takes one device's statistics along the whole path: a memory image, the protocol that serves it,
// the configuration, the statistics read, the archive, and a second opening of that archive. The
// device is written before its values, and its statistics object must have a non-zero id by then.
// What comes back is compared with the values kept from the first read.
TEST(stat_store_models, values_read_from_a_controller_come_back_from_the_archive) {
    orvan27c_image img = flow_statistics_image();
    support::stat_channel_pages pages;
    pages.fill(0x32);
    pages.day(true, 4, 2.5f, -1.f, 7.f, 0x64);
    img.put_stat_pages(3, pages);
    test_family::memory_protocol p(nullptr, img.page_size);
    p.memory = img.memory;
    p.pages = img.pages;

    support::temp_dir dir("stat_store_models");
    const auto file = dir.path() / "archive.tdb";
    database& db = database::instance();
    db.create(file, nullptr);
    device* d = db.add_device(L"K1");
    ASSERT_NE(d, nullptr);
    d->set_mod(img.mod, true);
    d->get_configuration()->read(p);
    db.write_device(*d);
    ASSERT_EQ(d->get_statistics()->size(), 1u);
    ASSERT_NE((*d->get_statistics())[0].id, 0);
    const std::vector<stat_value> values = d->get_statistics()->read(p);
    // The four counts add up to 185 values; a short read stops the test before any are written.
    ASSERT_EQ(values.size(), 82u + 44 + 44 + 15);
    db.write_statistics(*d->get_statistics(), values);
    // Copied before the close: d was handed out by the database and is not used after it.
    const stat_calendar position = d->get_statistics()->position;
    db.close();

    db.open(file, nullptr);
    ASSERT_EQ(db.devices().size(), 1u);
    const auto stats = db.devices()[0].get_statistics();
    ASSERT_TRUE(stats);
    ASSERT_EQ(stats->size(), 1u);
    EXPECT_EQ(stats->position.time, position.time);
    EXPECT_EQ(stats->position.shift_length, position.shift_length);
    EXPECT_EQ(stats->position.shift_offset, position.shift_offset);
    for (const stat_value& v : values) {
        const stat_value back = db.read_stat_value((*stats)[0], v.time, v.period, false);
        EXPECT_EQ(back, v) << v.period << " " << v.time.ticks();
    }
    db.close();
}

}  // namespace
