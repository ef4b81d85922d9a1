// orvan300 ('q') panel statistics: the calendar, the page and block
// layouts, and values read through dump files and over the bus into the
// archive, from images laid out by tests/support/orvan300_image.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/statistics.h"
#include "database/database.h"
#include "models/orvan300/orvan300.h"
#include "models/orvan300_archive.h"
#include "support/dump_files.h"
#include "support/orvan300_image.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

using values = orvan300_image::stat_values;

// 15 March 2024 10:30, shift 2 of three 8-hour shifts, decade 2, offset 0.
std::vector<std::uint8_t> position(bool sixteen = false, int hour = 10, int day = 15, int decade = 2, int month = 3) {
    // Shift number, year, minute and shift length stay fixed, so the expected counts below can
    // rest on shift 2 of eight-hour shifts; only the defaulted arguments vary between cases.
    return support::stat_position_block(2, day, decade, month, 1, 2024, hour, 30, 8 * 3600, sixteen);
}

// Stat channels on AI01.01 (average), AI01.02 (hour sums) and DI01.01, each
// with its own values.
orvan300_image stats_image(std::uint16_t code, std::uint8_t major, std::uint8_t minor) {
    orvan300_image img(code, major, minor);
    // The large panel never counts as old, even at minor 'A'; of the other codes used here only
    // minor 'A' does. The position block and the values must be built with the same flag, or they
    // would follow different layouts.
    const bool old = code != 0x0641 && minor < 'B';
    img.put_analog_input(0, {"Щит", "м3/ч", true});
    img.put_analog_input(1, {"Шлюз", "кг/ч", true});
    img.put_discrete_input(0, {"Щит", "", true});
    // The channel in a setup record is one-based: 641 means number 640, AI01.01. Record order
    // becomes the order of the statistics list, so DI01.01 comes third although its number is 0.
    img.put_stat_setup(0, 641, 1);
    img.put_stat_setup(1, 642, 4);
    img.put_stat_setup(2, 1, 5);
    img.set_stat_position(position(old), 72);
    for (int k = 0; k < 3; ++k) {
        values v(old);
        // Bases of 1000, 2000 and 3000 make a value taken from another channel's pages or block
        // visible. Status 0x64 is 100 and reads back as a rel of 1.
        v.fill(1000.f * static_cast<float>(k + 1), 0x64);
        img.put_stat_values(k, v);
    }
    return img;
}

struct rig {
    // The body uses the member img because the parameter has already been moved from; img is
    // declared before p so that its page size exists when p is built.
    explicit rig(orvan300_image image) : img(std::move(image)), p(&hook, img.page_size) {
        dev.set_mod(img.mod, true);
        p.memory = img.memory;
        p.pages = img.pages;
    }
    models::paged_statistics& stats() { return dynamic_cast<models::paged_statistics&>(*dev.get_statistics()); }
    // Must run before stats().read(): the statistics list is filled from the setup records during
    // the configuration read.
    void read_configuration() { dev.get_configuration()->read(p); }

    orvan300_image img;
    device dev{1};
    test_family::recording_hook hook;
    test_family::memory_protocol p;
};

// A period without values gets no entry, so at() throws for it, and an empty map means that the
// channel gave no value of any kind.
std::map<statistics::period_t, int> count_by_period(const std::vector<stat_value>& vs, std::int64_t id) {
    std::map<statistics::period_t, int> n;
    for (const auto& v : vs)
        if (v.id == id) ++n[v.period];
    return n;
}

TEST(orvan300_statistics, name_codes) {
    rig r(stats_image(0x0611, 1, 'K'));
    const std::pair<const char*, int> codes[] = {
        {"frac", -1},  {"bounds", 5}, {"hour", 6},       {"shift", 8}, {"stat_day", 8}, {"day", 7},
        {"decade", 8}, {"stat_month", 8}, {"month", 8},  {"quart", 8}, {"stat_year", 9}, {"other", 6}};
    for (auto [name, code] : codes) EXPECT_EQ(r.stats().code_by_name(name), code) << name;
}

// The channel passed in stays default-constructed: the place follows from the module and the
// position in the list. Pages come in pairs, so position 5 from page 936 starts at 936 + 2 * 5 =
// 946; blocks lie 2686 bytes apart.
TEST(orvan300_statistics, where_each_channel_lies) {
    configuration::channel c;
    struct source_case {
        std::uint16_t code;
        std::uint8_t major, minor;
        std::size_t position;
        models::paged_statistics::source::kind_t kind;
        std::uint32_t where;
    };
    const source_case cases[] = {
        {0x0611, 1, 'F', 0, models::paged_statistics::source::pages, 504},
        {0x0611, 1, 'G', 0, models::paged_statistics::source::pages, 936},
        {0x0631, 1, 'K', 5, models::paged_statistics::source::pages, 946},
        {0x0641, 2, 'A', 3, models::paged_statistics::source::memory_block, 0x180000 + 0x24000 + 3 * 2686},
        {0x0641, 1, 'H', 1, models::paged_statistics::source::memory_block, 0x80000 + 0x24000 + 2686},
    };
    for (const auto& sc : cases) {
        device d{1};
        d.set_mod({'q', static_cast<std::uint8_t>(sc.code >> 8), sc.major, sc.minor, 0,
                   static_cast<std::uint8_t>(sc.code & 0xFF)},
                  true);
        const auto s = dynamic_cast<models::paged_statistics&>(*d.get_statistics()).channel_source(c, sc.position);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->kind, sc.kind);
        EXPECT_EQ(sc.kind == models::paged_statistics::source::pages ? s->first_page : s->address, sc.where);
        if (sc.kind == models::paged_statistics::source::memory_block) {
            // One block holds both parts that a smaller panel keeps on a pair of pages: the second
            // begins at 1760, which leaves 926 bytes for it.
            EXPECT_EQ(s->size, 2686u);
            EXPECT_EQ(s->second_at, 1760u);
        }
    }
}

struct layout_case {
    const char* name;
    std::uint16_t code;
    std::uint8_t major, minor;
    int hours;  // hour values of one channel at 10:30 on the 15th
};

TEST(orvan300_statistics, every_layout_reads_each_channel_at_its_place_in_the_list) {
    const layout_case cases[] = {
        {"panel K, pages 936 on, 11 days", 0x0611, 1, 'K', 10 * 24 + 10},
        {"panel A, pages 504 on, old layout", 0x0611, 1, 'A', 3 * 24 + 10},
        {"large panel, blocks", 0x0641, 2, 'A', 10 * 24 + 10},
    };
    for (const auto& lc : cases) {
        SCOPED_TRACE(lc.name);
        rig r(stats_image(lc.code, lc.major, lc.minor));
        r.read_configuration();
        auto& stats = r.stats();
        ASSERT_EQ(stats.size(), 3u);
        // No archive has given the channels ids here. Numbering from 1 lets the value check below
        // use the id as the factor of 1000.
        for (std::size_t i = 0; i < stats.size(); ++i) stats[i].id = static_cast<std::int64_t>(i + 1);
        // The configuration read has already reported its own total; clearing leaves that of the
        // statistics read: two steps for each of three channels, even where a channel is one
        // block.
        r.hook.totals.clear();
        const std::vector<stat_value> vs = stats.read(r.p);
        EXPECT_EQ(r.hook.totals, std::vector<unsigned>{6});
        EXPECT_EQ(r.hook.position, 6u);
        EXPECT_EQ(stats.position.time, timestamp(2024, 3, 15, 10, 30, 0));
        EXPECT_EQ(stats.position.shift_length, duration(0, 8, 0, 0));
        for (std::int64_t id = 1; id <= 3; ++id) {
            const auto n = count_by_period(vs, id);
            EXPECT_EQ(n.at(statistics::hour), lc.hours);
            // The previous decade, 1 to 10 March, gives 10 * 3 = 30 shifts; the current one gives
            // four full days and two shifts of the 15th, 4 * 3 + 2 = 14. The days are the 29 of
            // February 2024 plus 15.
            EXPECT_EQ(n.at(statistics::shift), 30 + 14);
            EXPECT_EQ(n.at(statistics::day), 29 + 15);
            EXPECT_EQ(n.at(statistics::month), 12 + 3);
        }
        // The k-th channel's values come from the k-th page pair or block.
        for (const auto& v : vs) {
            // One month is enough to tell the channels apart: February lies one above the filled
            // base, so channel 2 must give 2001.
            if (v.period != statistics::month || v.time != timestamp(2024, 2, 1)) continue;
            EXPECT_EQ(v.val, 1000.f * static_cast<float>(v.id) + 1) << v.id;
            EXPECT_EQ(v.rel, 1.f);
        }
        if (lc.code == 0x0641) {
            EXPECT_TRUE(r.p.page_reads.empty());
        } else {
            const std::uint32_t f = lc.minor == 'K' ? 936 : 504;
            EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{f, f + 1, f + 2, f + 3, f + 4, f + 5}));
        }
    }
}

// Decades start on the 1st, 11th and 21st, and the third runs to the end of its month. For 5 March
// the previous one is 21 to 29 February, 9 days, so the shifts come to 3 * 9 + 3 * 4 + 2 = 41; for
// 5 January it has 11 days and they come to 47.
TEST(orvan300_statistics, calendar_edge_cases) {
    struct calendar_case {
        const char* name;
        int hour, day, decade, month;
        int hours, previous_shift_days, current_shift_days;
        timestamp previous_decade_start;
    };
    const calendar_case cases[] = {
        {"hour 0: today adds no hours", 0, 15, 2, 3, 240, 10, 5, timestamp(2024, 3, 1)},
        {"decade 1: the third decade of February", 10, 5, 1, 3, 250, 9, 5, timestamp(2024, 2, 21)},
        {"January: December of the year before", 10, 5, 1, 1, 250, 11, 5, timestamp(2023, 12, 21)},
        {"decade 3 of a 31-day month, day 25", 10, 25, 3, 3, 250, 10, 5, timestamp(2024, 3, 11)},
    };
    for (const auto& cc : cases) {
        SCOPED_TRACE(cc.name);
        orvan300_image img = stats_image(0x0611, 1, 'K');
        img.set_stat_position(position(false, cc.hour, cc.day, cc.decade, cc.month), 72);
        rig r(std::move(img));
        r.read_configuration();
        r.stats()[0].id = 1;
        const std::vector<stat_value> vs = r.stats().read(r.p);
        int hours = 0, shifts = 0;
        timestamp first_shift;
        for (const auto& v : vs) {
            if (v.id != 1) continue;
            if (v.period == statistics::hour) ++hours;
            if (v.period == statistics::shift) {
                if (shifts == 0) first_shift = v.time;
                ++shifts;
            }
        }
        EXPECT_EQ(hours, cc.hours);
        // Three shifts a day; the current decade's last day up to the current shift (2).
        EXPECT_EQ(shifts, 3 * cc.previous_shift_days + 3 * (cc.current_shift_days - 1) + 2);
        EXPECT_EQ(first_shift, cc.previous_decade_start);
    }
}

TEST(orvan300_statistics, status_bytes_and_inactive_channels) {
    orvan300_image img = stats_image(0x0611, 1, 'K');
    // These values are not filled first: slots left as constructed give no month values, so
    // exactly three come back. The status works as a percentage, 0x32 = 50 giving 0.5, while 0x80
    // gives 0.
    values v(false);
    v.month(true, 0, 5.f, 0x64);
    v.month(true, 1, 6.f, 0x32);
    v.month(true, 2, 7.f, 0x80);
    v.month(true, 3, 8.f, 0xFF);
    img.put_stat_values(0, v);
    // The setup record stays, so the channel keeps its place in the list; only its pages, 938 and
    // 939, go unread.
    img.put_analog_input(1, {"Шлюз", "кг/ч", false});  // the second channel is switched off
    rig r(std::move(img));
    r.read_configuration();
    for (std::size_t i = 0; i < 3; ++i) r.stats()[i].id = static_cast<std::int64_t>(i + 1);
    const std::vector<stat_value> vs = r.stats().read(r.p);
    std::vector<stat_value> months;
    for (const auto& x : vs)
        if (x.id == 1 && x.period == statistics::month) months.push_back(x);
    ASSERT_EQ(months.size(), 3u);
    EXPECT_EQ(months[0].rel, 1.f);
    EXPECT_EQ(months[1].rel, 0.5f);
    EXPECT_EQ(months[2].rel, 0.f);
    EXPECT_TRUE(count_by_period(vs, 2).empty());
    EXPECT_FALSE(count_by_period(vs, 3).empty());
    // The third channel still reads its own (third) page pair.
    EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{936, 937, 940, 941}));
}

TEST(orvan300_statistics, bad_calendars_and_short_pages_fail_the_read) {
    {
        orvan300_image img = stats_image(0x0611, 1, 'K');
        // Month 13 passes the configuration read; it is the statistics read that rejects the
        // calendar.
        img.set_stat_position(position(false, 10, 15, 2, 13), 72);
        rig r(std::move(img));
        r.read_configuration();
        EXPECT_THROW(r.stats().read(r.p), models::calendar_error);
    }
    {
        rig r(stats_image(0x0611, 1, 'K'));
        r.read_configuration();
        r.p.page_bytes = 1759;
        EXPECT_THROW(r.stats().read(r.p), exception);
    }
    {
        rig r(stats_image(0x0611, 1, 'A'));
        r.read_configuration();
        // The old layout needs fewer bytes of a page: 1472 are enough and 1471 are not, while 1759
        // are already too few for minor 'K'.
        r.p.page_bytes = 1472;
        EXPECT_NO_THROW(r.stats().read(r.p));
        r.p.page_bytes = 1471;
        EXPECT_THROW(r.stats().read(r.p), exception);
    }
}

// ---- through dump files and over the bus, into the archive

class orvan300_stats_end_to_end : public testing::TestWithParam<image_transport> {};

TEST_P(orvan300_stats_end_to_end, values_come_back_from_the_archive) {
    const layout_case cases[] = {
        {"panel K", 0x0611, 1, 'K', 250},
        {"panel A", 0x0631, 1, 'A', 82},
        {"large panel", 0x0641, 2, 'A', 250},
    };
    for (const auto& lc : cases) {
        SCOPED_TRACE(lc.name);
        const orvan300_image img = stats_image(lc.code, lc.major, lc.minor);
        support::temp_dir dir("orvan300_stats");
        test_family::recording_hook hook;
        image_link p(img, GetParam(), dir.path(), &hook);
        database& db = database::instance();
        const auto file = dir.path() / "archive.tdb";
        device* d = orvan300_archive::configured_device(file, *p, L"P1");
        const std::vector<stat_value> vs = d->get_statistics()->read(*p);
        p.close();
        // Each channel has its hours, 44 shifts, 44 days and 15 months. With 250 hours that is
        // 353, or 1059 values for three channels; with 82 it is 185, or 555.
        EXPECT_EQ(vs.size(), 3u * (lc.hours + 44 + 44 + 15));
        db.write_statistics(*d->get_statistics(), vs);
        // Closing and reopening makes the checks use what the file holds, not the objects just
        // filled. d belongs to the closed database and is not used past this point.
        db.close();

        db.open(file, nullptr);
        const auto stats = db.devices()[0].get_statistics();
        ASSERT_TRUE(stats);
        ASSERT_EQ(stats->size(), 3u);
        EXPECT_EQ(stats->position.time, timestamp(2024, 3, 15, 10, 30, 0));
        orvan300_archive::expect_values_stored(*stats, vs);
        db.close();
    }
}

INSTANTIATE_TEST_SUITE_P(both, orvan300_stats_end_to_end,
                         testing::Values(image_transport::dump_files, image_transport::tcp),
                         [](const auto& info) { return transport_name(info.param); });

}  // namespace
