// orvan18 ('V') statistics and trends, read from memory images and flash
// pages laid out by tests/support/orvan18_image and stat_page_image.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "database/database.h"
#include "models/orvan18/orvan18.h"
#include "models/orvan18_rig.h"
#include "support/dump_files.h"
#include "support/orvan18_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

using gen = orvan18_image::generation;

// 15 March 2024 10:30, shift 2 of three 8-hour shifts, offset 0.
const std::vector<std::uint8_t> position = support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 8 * 3600);
// Values of one channel with every slot filled at that position:
// hours 3 x 24 + 10, shifts 10 x 3 + (4 x 3 + 2), days 29 + 15, months 12 + 3.
constexpr std::size_t full_channel = 82 + 44 + 44 + 15;

// The unit "м3/ч" given here comes back in the statistics dump header and as the unit of trend 0.
// Trends take their unit from the configured channel, not from their own descriptor.
orvan18_image::channel analog(const std::string& name, std::uint8_t stat_kind, bool active = true) {
    orvan18_image::channel c{name, "м3/ч", active};
    c.stat_kind = stat_kind;
    return c;
}

// Variant 1 with statistics on input 3 (index 3), input 20 (index 10) and
// calculated channel 30 (index 16).
orvan18_image stats_image() {
    orvan18_image img(1, gen::newer, 48, 1, 48);
    img.put_input_a(3, analog("Расход", 1));
    img.put_input_a(10, analog("Давление", 4));
    img.put_calculated(0, analog("Сумма", 5));
    img.set_stat_position(position, 72);
    // The three channels get identical page contents, so their values can be told apart by channel
    // id alone. The tests that check routing therefore rely on ids and on the recorded page
    // numbers.
    support::stat_channel_pages pages;
    pages.fill(0x64);
    for (int k : {3, 10, 16}) img.put_stat_pages(k, pages);
    return img;
}

using rig = orvan18_rig<orvan18_image, orvan18::configuration, orvan18::event_log, orvan18::statistics,
                        orvan18::trend_groups>;

// ---- statistics

TEST(orvan18_statistics, factory_gives_statistics_and_trends) {
    rig r(stats_image());
    EXPECT_NE(dynamic_cast<orvan18::statistics*>(r.dev.get_statistics().get()), nullptr);
    EXPECT_NE(dynamic_cast<orvan18::trend_groups*>(r.dev.get_trend_groups().get()), nullptr);
    // stats() casts to a reference, so a wrong type throws here instead of giving null as the
    // pointer casts above do.
    const auto& s = r.stats();
    const std::pair<const char*, int> codes[] = {{"frac", 6},     {"bounds", 5}, {"hour", 6},   {"shift", 7},
                                                 {"stat_day", 7}, {"day", 6},    {"decade", 7}, {"stat_month", 7},
                                                 {"month", 8},    {"quart", 8},  {"stat_year", 9}, {"other", 6}};
    for (auto [name, code] : codes) EXPECT_EQ(s.code_by_name(name), code) << name;
}

TEST(orvan18_statistics, channel_indexes) {
    rig r(orvan18_image(1, gen::newer, 48, 1, 48));
    struct row {
        std::int32_t num;
        int page;  // -1: none
    };
    // A channel with statistics index k starts at page 48 + 2k. The index runs on across gaps in
    // the numbering: numbers 0 to 7 give 0 to 7, 18 to 25 give 8 to 15, and 30 to 45 give 16 to
    // 31. Input 20 is thus index 10 and page 68. The rows sit on both sides of each gap to catch
    // an off-by-one.
    for (const row x : {row{0, 48}, row{3, 54}, row{7, 62}, row{8, -1}, row{17, -1}, row{18, 64}, row{20, 68},
                        row{25, 78}, row{26, -1}, row{30, 80}, row{45, 110}, row{46, -1}}) {
        // The lookup needs nothing but the number. No configuration has been read here, and the
        // image holds no channels.
        configuration::channel c;
        c.num = x.num;
        const auto page = r.stats().first_page(c);
        EXPECT_EQ(page ? static_cast<int>(*page) : -1, x.page) << x.num;
    }
    // Variant 0 has four calculated channels.
    rig v0(orvan18_image(0, gen::newer));
    configuration::channel c;
    // Numbers 30 to 33 take indexes 16 to 19, so 33 starts at 48 + 2 x 19 = 86, and 34 is the
    // first number past the end.
    c.num = 33;
    EXPECT_EQ(v0.stats().first_page(c), 86u);
    c.num = 34;
    EXPECT_FALSE(v0.stats().first_page(c));
}

TEST(orvan18_statistics, reads_each_channel_from_its_pages) {
    rig r(stats_image());
    // Reading the configuration is what fills the statistics channel list. Without this step the
    // list is empty and the read returns nothing.
    r.read_configuration();
    auto& s = r.stats();
    ASSERT_EQ(s.size(), 3u);
    s[0].id = 11;
    s[1].id = 12;
    s[2].id = 13;
    // Drops the progress recorded while the configuration was read, so the totals and statuses
    // below belong to the statistics read alone. Assigning in place keeps the hook's address,
    // which the protocol holds.
    r.hook = {};
    const std::vector<stat_value> values = s.read(r.p);

    // Two consecutive pages per channel, in list order: indexes 3, 10 and 16 give 48 + 2k = 54, 68
    // and 80, each followed by the next page.
    EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{54, 55, 68, 69, 80, 81}));
    ASSERT_EQ(values.size(), 3 * full_channel);
    // Progress is counted in pages: 3 channels x 2 pages = 6, announced once as a single total.
    EXPECT_EQ(r.hook.totals, std::vector<unsigned>{6});
    EXPECT_EQ(r.hook.position, 6u);
    EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Statistics reading", "Channel Расход (Вход i04)",
                                                         "Channel Давление ()", "Channel Сумма (P01)"}));
    // Per channel: hours, shifts, days, months.
    for (std::size_t k = 0; k < 3; ++k) {
        // Within a channel's 185 values the hours start at offset 0, shifts at 82, days at 126 and
        // months at 170. Values run from oldest to newest, so the last one, at 184, is the current
        // month.
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(k * full_channel);
        EXPECT_TRUE(std::all_of(first, first + full_channel, [&](auto& v) { return v.id == s[k].id; }));
        EXPECT_EQ(first->period, statistics::hour);
        // Times are counted back from the stored position, 15 March 2024. Three whole days before
        // it give 12 March for hours, the current month's start gives 1 March for shifts, and the
        // previous month's start gives 1 February for days.
        EXPECT_EQ(first->time, timestamp(2024, 3, 12));
        EXPECT_EQ((first + 82)->period, statistics::shift);
        EXPECT_EQ((first + 82)->time, timestamp(2024, 3, 1));
        EXPECT_EQ((first + 82 + 44)->period, statistics::day);
        EXPECT_EQ((first + 82 + 44)->time, timestamp(2024, 2, 1));
        EXPECT_EQ((first + 82 + 88)->period, statistics::month);
        EXPECT_EQ((first + full_channel - 1)->time, timestamp(2024, 3, 1));
    }
    EXPECT_EQ(s.position.time, timestamp(2024, 3, 15, 10, 30));
    EXPECT_EQ(s.position.shift_offset, duration(0));
    // The count follows from the shift length: 8 x 3600 = 28800 seconds goes three times into a
    // day of 86400.
    EXPECT_EQ(s.position.shifts_per_day, 3u);
}

TEST(orvan18_statistics, channels_without_pages_add_nothing_and_advance) {
    orvan18_image img = stats_image();
    // Overwrites the active input 3 from stats_image(). The channel stays in the statistics list
    // but its pages 54 and 55 are not read.
    img.put_input_a(3, analog("Расход", 1, false));  // inactive
    rig r(std::move(img));
    r.read_configuration();
    auto& s = r.stats();
    s.add_channel(0, 9, stat_type_average);    // input 9: no statistics index
    s.add_channel(0, 200, stat_type_average);  // no such channel in the configuration
    s.add_channel(0, 30, stat_type_none);      // kind 0
    r.hook = {};
    const auto values = s.read(r.p);
    EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{68, 69, 80, 81}));
    EXPECT_EQ(values.size(), 2 * full_channel);
    // Six list entries, three from the configuration and three added above, at two pages each.
    // Skipped channels count in the total and still advance the position by two, so progress ends
    // at 12 although four pages were read. Number 30 is listed twice and read once, for the entry
    // that has a kind.
    EXPECT_EQ(r.hook.totals, std::vector<unsigned>{12});
    EXPECT_EQ(r.hook.position, 12u);
}

TEST(orvan18_statistics, no_channels_reads_nothing) {
    rig r(stats_image());
    // The configuration is deliberately left unread, so the channel list is empty although the
    // image holds statistics. The read must return before it fetches the position block or reports
    // a status.
    EXPECT_TRUE(r.stats().read(r.p).empty());
    EXPECT_TRUE(r.p.memory_reads.empty());
    EXPECT_TRUE(r.hook.statuses.empty());
}

TEST(orvan18_statistics, calendar_is_kept_only_after_a_whole_read) {
    struct row {
        const char* name;
        std::vector<std::uint8_t> position;
        std::uint32_t page_size;
    };
    const row rows[] = {
        {"month 13", support::stat_position_block(2, 15, 2, 13, 1, 2024, 10, 30, 8 * 3600), 1056},
        {"shift length 0", support::stat_position_block(2, 15, 2, 3, 1, 2024, 10, 30, 0), 1056},
        {"pages too short for the layout", position, 900},
    };
    // The first two rows fail on the position block itself. The third has a valid block and fails
    // on the pages, so it shows that a calendar that could be decoded is still not stored when a
    // later step throws.
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        orvan18_image img = stats_image();
        img.set_stat_position(x.position, 72);
        // Must be set before the rig is built, because the rig's constructor hands the page size
        // to the protocol.
        img.page_size = x.page_size;
        rig r(std::move(img));
        r.read_configuration();
        EXPECT_THROW(r.stats().read(r.p), exception);
        EXPECT_EQ(r.stats().position, stat_calendar());
    }
}

TEST(orvan18_statistics, dump_files_next_to_the_archive) {
    support::temp_dir dir("orvan18_stat");
    // The dump files land in the directory of the open database, so one has to be open before the
    // read.
    database::instance().create(dir.path() / "a.tdb", nullptr);
    rig r(stats_image());
    r.read_configuration();
    r.p.dump = true;
    r.stats().read(r.p);
    // The database is a process-wide instance, so left open it would carry over into later tests.
    database::instance().close();

    std::ifstream in(dir.path() / "stat-P01.dump.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Compares the first line with its newline. If the file is missing the text is empty, find
    // gives npos, and npos + 1 wraps to 0, so the check fails on an empty string instead of
    // throwing.
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "channel: P01 num: 30 name: Сумма eu: м3/ч stat: нарастающий low: 0.000000 high: 100.000000\n");
    EXPECT_NE(text.find("cur_time: 15.03.2024 10:30:00\ncur_decade: 2\ncur_kvartal: 1\ncur_shift: 2\n"
                        "shift_len: 08:00\nshift_off: 00:00\n\nnHoz_Page1.Hoz_Hour\nDay -3 (12.03.2024)\n"
                        "\t12.03.2024 00:00:00 - 300.000 100% "),
              std::string::npos);
    EXPECT_NE(text.find("\nnHoz_Page2.Hoz_Month.cur_year\n01.01.2024 -  0.000 100%\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "stat-Вход i04.dump.txt"));
}

TEST(orvan18_statistics, through_dump_files_and_the_bus) {
    const orvan18_image img = stats_image();
    rig expected(img);
    expected.read_configuration();
    // The in-memory read is the reference. The dump files and the bus must yield exactly the same
    // values from the same image.
    const auto want = expected.stats().read(expected.p);

    support::temp_dir dir("orvan18_stat");
    const auto eepr = support::write_dump_files(dir.path(), "0042", img.dump());
    comm::datfile file(eepr, nullptr, nullptr);
    device from_file{2};
    from_file.set_mod(file.identify(), true);
    from_file.get_configuration()->read(file);
    EXPECT_EQ(from_file.get_statistics()->read(file), want);

    support::controller_sim controller(img.dump(), 5, comm::framing::tcp);
    // Queued before the server starts, so the damaged reply falls within the bus session. The
    // session has to recover from it, since the values must still match.
    controller.inject({support::fault_kind::bad_crc});
    support::sim_server server(controller);
    server.start();
    comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), nullptr, nullptr), 5, nullptr,
                     nullptr);
    device from_bus{3};
    from_bus.set_mod(bus.identify(), true);
    from_bus.get_configuration()->read(bus);
    const auto got = from_bus.get_statistics()->read(bus);
    server.stop();
    EXPECT_EQ(got, want);
}

// ---- trends

orvan18_image trends_image(int variant) {
    orvan18_image img(variant, gen::newer, 48, 1, 48);
    img.put_input_a(3, analog("Расход", 0));
    img.put(img.map().base + 2, "\x00", 1);
    // Gives all eight trends the same starting position. Trend 4 gets its own further down, which
    // has to come after this loop or it would be overwritten.
    for (int i = 0; i < 8; ++i) img.put_trend_position(i, 0xFFFF, 0xFFFF, 0, 0);
    // The two numbers after the discrete flag are the period code and the length code, followed by
    // the source channel: here 5 is 30 seconds, 6 is 365 days, and the source is input 3.
    img.put_trend(0, {true, 3, false, 5, 6, 3, -1.f, 250.f, "Давление"});
    img.put_trend(1, {true, 0, false, 0, 7, 9, 0, 50, "Клапан"});   // source: discrete input 9
    img.put_trend(2, {false, 0, false, 0, 0, 0, 0, 1, "Выкл"});
    img.put_trend(3, {true, 1, true, 9, 12, 500, 0, 1, "Коды"});     // codes past the tables
    img.put_trend(4, {true, 2, false, 7, 3, 0, 0, 1, ""});
    img.put_trend_position(4, 1, 3, 2, 10);
    return img;
}

TEST(orvan18_trends, header_and_descriptors) {
    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        rig r(trends_image(variant));
        // Has to precede the trends read, which takes units and the discrete flag from the
        // configured channels.
        r.read_configuration();
        auto& t = r.trends();
        t.read(r.p);
        EXPECT_EQ(t.trend_count, 8u);
        EXPECT_EQ(t.table_pages, 6u);
        EXPECT_EQ(t.first_data_page, variant == 0 ? 96u : 128u);
        EXPECT_EQ(t.header_address(), 10);
        // Inactive trends get no record, so a record's index is not its trend number: trends 0, 1,
        // 3 and 4 become records 0 to 3.
        ASSERT_EQ(t.records.size(), 4u);

        const auto& a = t.records[0].info;
        EXPECT_EQ(a.num, 0);
        EXPECT_TRUE(a.active);
        EXPECT_EQ(a.s_type, trend::information::average);
        EXPECT_EQ(a.period, duration(0, 0, 0, 30));
        EXPECT_EQ(a.length, duration(365, 0, 0, 0));
        EXPECT_EQ(a.param, 3);
        EXPECT_EQ(std::make_pair(a.low, a.high), std::make_pair(-1.f, 250.f));
        EXPECT_EQ(a.name, L"Давление");
        EXPECT_EQ(a.eu, L"м3/ч");
        EXPECT_FALSE(a.discrete);

        const auto& b = t.records[1].info;
        EXPECT_EQ(b.period, duration(0, 0, 0, 0, 500));
        EXPECT_EQ(b.length, duration());  // length code 7: 0 days
        EXPECT_TRUE(b.discrete);          // from the configuration
        // A discrete source forces the range to 0 to 1; the descriptor itself says 0 to 50.
        EXPECT_EQ(std::make_pair(b.low, b.high), std::make_pair(0.f, 1.f));

        const auto& c = t.records[2].info;
        EXPECT_EQ(c.num, 3);
        // Codes 9 and 12 lie beyond the period and length tables and must give an empty duration,
        // not an out-of-range lookup.
        EXPECT_EQ(c.period, duration());
        EXPECT_EQ(c.length, duration());
        EXPECT_TRUE(c.discrete);  // no channel 500: the descriptor's bit stays

        const auto& d = t.records[3].info;
        // The default name counts from one, so trend 4 is shown as 5.
        EXPECT_EQ(d.name, L"Тренд 5");
        EXPECT_EQ(d.period, duration(0, 0, 5, 0));
        EXPECT_EQ(d.length, duration(60, 0, 0, 0));
        EXPECT_EQ(std::make_tuple(d.last_row, d.last_entry, d.sect_cnt, d.sect_len),
                  std::make_tuple(std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{2}, std::uint16_t{10}));
        EXPECT_EQ(a.last_row, 0xFFFF);
    }
}

TEST(orvan18_trends, groups_and_colours) {
    orvan18_image img = trends_image(1);
    img.set_group_count(4);
    // Members are stored counting from one, with 0 for an unused slot: {1, 4, 0, 0} means trends 0
    // and 3. The second list holds the colour of the member in the same slot.
    img.put_group(0, orvan18_image::cp1251("Насосы"), {1, 4, 0, 0}, {2, 3, 0, 0});
    img.put_group(1, std::string(16, '\0'), {4, 1, 9, 3}, {5, 6, 7, 8});
    img.put_group(2, "ABCDEFGHIJKLMNOP", {0, 0, 0, 0}, {0, 0, 0, 0});
    // The explicit length of 12 keeps the NUL and the bytes after it; without it the string would
    // end at the NUL and the leftover bytes would not be tested.
    img.put_group(3, std::string("AB \0garbage\x01", 12), {0, 0, 0, 0}, {0, 0, 0, 0});
    rig r(std::move(img));
    r.read_configuration();
    auto& t = r.trends();
    t.read(r.p);

    // Names end at their first NUL and are not trimmed; an all-zero name is
    // empty and does not become the default name.
    ASSERT_EQ(t.groups.size(), 4u);
    EXPECT_EQ(t.groups[0].group_name, L"Насосы");
    EXPECT_EQ(t.groups[1].group_name, L"");
    EXPECT_EQ(t.groups[2].group_name, L"ABCDEFGHIJKLMNOP");
    EXPECT_EQ(t.groups[3].group_name, L"AB ");
    auto members = [&](std::size_t g) {
        std::vector<std::int32_t> n;
        for (const auto& u : t.groups[g]) n.push_back(u.number);
        return n;
    };
    EXPECT_EQ(members(0), (std::vector<std::int32_t>{0, 3}));
    // Trend 8 does not exist and trend 2 is not recorded: both skipped.
    EXPECT_EQ(members(1), (std::vector<std::int32_t>{3, 0}));
    EXPECT_TRUE(members(2).empty());
    std::vector<std::int32_t> ungrouped;
    for (const auto& u : t.ungrouped) ungrouped.push_back(u.number);
    // Recorded trends that no group lists: 0, 1, 3 and 4 less 0 and 3.
    EXPECT_EQ(ungrouped, (std::vector<std::int32_t>{1, 4}));

    const auto& c = t.colors;
    EXPECT_EQ(c.color(0, 0), default_trend_color(2));
    EXPECT_EQ(c.color(0, 1), default_trend_color(3));
    // Within a group the second argument is the member's place, not its trend number. Place 0 of
    // group 1 is trend 3, with stored colour 5. Skipped members leave no place behind, so place 2
    // has no colour.
    EXPECT_EQ(c.color(1, 0), default_trend_color(5));
    EXPECT_EQ(c.color(1, 1), default_trend_color(6));
    EXPECT_FALSE(c.color(1, 2).isValid());
    // A trend's own colour is that of its first occurrence.
    EXPECT_EQ(c.color(-1, 0), default_trend_color(2));
    // With group -1 the second argument is the trend number. Trend 3 has colour 3 in group 0 and 5
    // in group 1, and the first wins. Ungrouped trends 1 and 4 fall back to the default colour of
    // their own number.
    EXPECT_EQ(c.color(-1, 3), default_trend_color(3));
    EXPECT_EQ(c.color(-1, 1), default_trend_color(1));
    EXPECT_EQ(c.color(-1, 4), default_trend_color(4));
    EXPECT_EQ(t.groups[0].parent, &t);
    EXPECT_EQ(t.ungrouped[0].parent, &t);
}

TEST(orvan18_trends, stored_colours_are_kept_and_no_groups_leaves_all_ungrouped) {
    orvan18_image img = trends_image(0);
    img.set_group_count(0);
    rig r(std::move(img));
    // Set before the read, which must fill in colours only where none is stored: trend 1 keeps
    // this one while trend 3 gets its default.
    r.trends().colors.set_color(-1, 1, QColor(1, 2, 3), true);
    r.trends().read(r.p);
    const auto& t = r.trends();
    EXPECT_TRUE(t.groups.empty());
    ASSERT_EQ(t.ungrouped.size(), 4u);
    EXPECT_EQ(t.colors.color(-1, 1), QColor(1, 2, 3));
    EXPECT_EQ(t.colors.color(-1, 3), default_trend_color(3));
    EXPECT_EQ(r.hook.statuses.back(), "Trends groups reading");
}

}  // namespace
