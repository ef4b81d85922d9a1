// orvan_kumr ('v') statistics and trends, and whole reads of the sample
// controllers through dump files and over the bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "core/datfile.h"
#include "core/orvbus.h"
#include "core/tcp_link.h"
#include "models/orvan18_rig.h"
#include "models/orvan_kumr/orvan_kumr.h"
#include "support/dump_files.h"
#include "support/orvan_kumr_image.h"
#include "support/sim_server.h"
#include "support/simulator.h"
#include "support/stat_page_image.h"
#include "support/test_family.h"

namespace {

// 5 March 2025 10:30, shift 2 of three 8-hour shifts (offset byte 72: 00:00).
const std::vector<std::uint8_t> position = support::stat_position_block(2, 5, 1, 3, 1, 2025, 10, 30, 8 * 3600);
// Every slot filled: hours 3 x 24 + 10; shifts of February's third decade
// (21-28: 8 x 3) and of this decade (4 x 3 + 2); days 28 + 5; months 12 + 3.
constexpr std::size_t full_channel = 82 + 24 + 14 + 28 + 5 + 12 + 3;

orvan18_image::channel analog(const std::string& name, std::uint8_t stat_kind, bool active = true) {
    orvan18_image::channel c{name, "м3/ч", active};
    c.stat_kind = stat_kind;
    return c;
}

// Statistics on input 3 (position 3) and calculated channel 30 (position 16).
orvan_kumr_image stats_image(int variant, char minor, bool input_active = true) {
    orvan_kumr_image img(variant, minor, 66, 1);
    img.put_input_a(3, analog("Расход", 1, input_active));
    img.put_calculated(0, analog("Сумма", 5));
    img.set_stat_position(position, 72);
    support::stat_channel_pages pages;
    pages.fill(0x64);
    for (int k : {3, 16}) img.put_stat_pages(k, pages);
    return img;
}

using kumr_rig = orvan18_rig<orvan_kumr_image, orvan_kumr::configuration, orvan_kumr::event_log,
                             orvan_kumr::statistics, orvan_kumr::trend_groups>;
using v18_rig = orvan18_rig<orvan18_image, orvan18::configuration, orvan18::event_log, orvan18::statistics,
                            orvan18::trend_groups>;


// ---- statistics

TEST(orvan_kumr_statistics, name_codes_and_positions) {
    kumr_rig r(stats_image(1, 'D'));
    const std::pair<const char*, int> codes[] = {{"frac", 6},     {"bounds", 5}, {"hour", 6},      {"shift", 7},
                                                 {"stat_day", 7}, {"day", 6},    {"decade", 7},    {"stat_month", 7},
                                                 {"month", 8},    {"quart", 8},  {"stat_year", 9}};
    for (auto [name, code] : codes) EXPECT_EQ(r.stats().code_by_name(name), code) << name;

    const std::pair<std::int32_t, std::int32_t> v1[] = {{0, 0},  {3, 3},   {7, 7},   {8, -1},  {17, -1},
                                                        {18, 8}, {25, 15}, {26, -1}, {30, 16}, {45, 31},
                                                        {46, -1}, {-1, -1}};
    for (auto [n, k] : v1) EXPECT_EQ(orvan_kumr::stat_position(r.dev, n), k) << n;
    kumr_rig v0(stats_image(0, 'B'));
    EXPECT_EQ(orvan_kumr::stat_position(v0.dev, 33), 19);
    EXPECT_EQ(orvan_kumr::stat_position(v0.dev, 34), -1);
}

TEST(orvan_kumr_statistics, reads_each_channel_from_its_two_pages) {
    for (const auto& [variant, minor] : {std::make_pair(1, 'D'), std::make_pair(0, 'A')}) {
        SCOPED_TRACE(testing::Message() << variant << minor);
        kumr_rig r(stats_image(variant, minor));
        r.read_configuration();
        auto& s = r.stats();
        ASSERT_EQ(s.size(), 2u);
        s[0].id = 11;
        s[1].id = 12;
        r.hook = {};
        r.p.memory_reads.clear();
        const std::vector<stat_value> values = s.read(r.p);

        // Input 3: pages 54/55; calculated channel 30: pages 80/81.
        EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{54, 55, 80, 81}));
        ASSERT_EQ(r.p.memory_reads.size(), 2u);
        EXPECT_EQ(r.p.memory_reads[0].address, r.img.map().stat_position);
        EXPECT_EQ(r.p.memory_reads[0].length, 13u);
        EXPECT_EQ(r.p.memory_reads[1].address, 17u);
        EXPECT_EQ(r.hook.totals, std::vector<unsigned>{4});
        EXPECT_EQ(r.hook.position, 4u);
        EXPECT_EQ(r.hook.statuses, (std::vector<std::string>{"Statistics reading", "Channel Расход (Вход i04)",
                                                             "Channel Сумма (P01)"}));
        ASSERT_EQ(values.size(), 2 * full_channel);
        for (std::size_t k = 0; k < 2; ++k) {
            const auto first = values.begin() + static_cast<std::ptrdiff_t>(k * full_channel);
            EXPECT_TRUE(std::all_of(first, first + full_channel, [&](auto& v) { return v.id == s[k].id; }));
            EXPECT_EQ(first->period, statistics::hour);
            EXPECT_EQ(first->time, timestamp(2025, 3, 2));
            EXPECT_EQ((first + 82)->period, statistics::shift);
            EXPECT_EQ((first + 82)->time, timestamp(2025, 2, 21));
            EXPECT_EQ((first + 82 + 38)->period, statistics::day);
            EXPECT_EQ((first + 82 + 38)->time, timestamp(2025, 2, 1));
            EXPECT_EQ((first + 82 + 38 + 33)->period, statistics::month);
            EXPECT_EQ((first + full_channel - 1)->time, timestamp(2025, 3, 1));
            EXPECT_EQ(first->rel, 1.f);
        }
        EXPECT_EQ(s.position.time, timestamp(2025, 3, 5, 10, 30));
        EXPECT_EQ(s.position.shifts_per_day, 3u);
    }
}

TEST(orvan_kumr_statistics, position_block) {
    // Bytes 0-4 zero, year E9 07: the first shift of 1 January 2025.
    orvan_kumr_image img = stats_image(0, 'B');
    img.set_stat_position(support::stat_position_block(1, 1, 1, 1, 1, 2025, 0, 0, 12 * 3600), 72);
    kumr_rig r(std::move(img));
    r.stats().read_position(r.p);
    const stat_calendar& c = r.stats().position;
    EXPECT_EQ(std::make_tuple(c.shift, c.day, c.decade, c.month, c.quarter, c.year),
              std::make_tuple(std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{1}, std::uint8_t{1},
                              std::uint16_t{2025}));
    EXPECT_EQ(c.shift_offset, duration(0));
    EXPECT_EQ(c.shift_length, duration(0, 12, 0, 0));
    ASSERT_FALSE(r.p.memory_reads.empty());
    EXPECT_EQ(r.p.memory_reads[0].address, 46940u);

    kumr_rig v1(stats_image(1, 'D'));
    v1.stats().read_position(v1.p);
    EXPECT_EQ(v1.p.memory_reads[0].address, 124796u);
}

TEST(orvan_kumr_statistics, channels_without_pages_read_nothing_and_advance) {
    kumr_rig r(stats_image(1, 'C', false));  // input 3 inactive
    r.read_configuration();
    auto& s = r.stats();
    s.add_channel(0, 9, stat_type_average);    // input 9: no position (it would be pages 46/47)
    s.add_channel(0, 200, stat_type_average);  // no such channel in the configuration
    s.add_channel(0, 31, stat_type_none);      // kind 0
    r.hook = {};
    const auto values = s.read(r.p);
    EXPECT_EQ(r.p.page_reads, (std::vector<std::uint32_t>{80, 81}));
    EXPECT_EQ(values.size(), full_channel);
    EXPECT_EQ(r.hook.totals, std::vector<unsigned>{10});
    EXPECT_EQ(r.hook.position, 10u);
}

TEST(orvan_kumr_statistics, bad_calendar_or_short_pages_fail_the_step) {
    struct row {
        const char* name;
        std::vector<std::uint8_t> position;
        std::uint32_t page_size;
    };
    const row rows[] = {
        {"month 13", support::stat_position_block(2, 5, 1, 13, 1, 2025, 10, 30, 8 * 3600), 1056},
        {"day 0", support::stat_position_block(2, 0, 1, 3, 1, 2025, 10, 30, 8 * 3600), 1056},
        {"erased shift length", support::stat_position_block(2, 5, 1, 3, 1, 2025, 10, 30, 0xFFFFFFFF), 1056},
        {"pages under 926 bytes", position, 925},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        orvan_kumr_image img = stats_image(0, 'B');
        img.set_stat_position(x.position, 72);
        img.page_size = x.page_size;
        kumr_rig r(std::move(img));
        r.read_configuration();
        EXPECT_THROW(r.stats().read(r.p), exception);
        EXPECT_EQ(r.stats().position, stat_calendar());
    }
}

// ---- trends

orvan_kumr_image trends_image(int variant, char minor) {
    orvan_kumr_image img(variant, minor, 66, 1);
    img.put_input_a(3, analog("Расход", 0));
    img.put(img.map().base + 2, "\x7F", 1);  // whatever the header holds
    for (int i = 0; i < 8; ++i) img.put_trend_position(i, 0xFFFF, 0xFFFF, 0, 0);
    img.put_trend(0, {true, 3, false, 3, 6, 3, -1.f, 250.f, "Давление"});
    img.put_trend(1, {true, 0, false, 0, 7, 9, 0, 50, "Клапан"});  // source: discrete input 9
    img.put_trend(2, {false, 0, false, 0, 0, 0, 0, 1, "Выкл"});
    img.put_trend(3, {true, 1, true, 9, 12, 500, 0, 1, "Коды"});  // codes past the tables
    img.put_trend(4, {true, 2, false, 7, 3, 0, 0, 1, ""});
    img.put_trend_position(4, 1, 3, 2, 10);
    return img;
}

TEST(orvan_kumr_trends, header_and_addresses) {
    const std::pair<int, char> versions[] = {{0, 'A'}, {0, 'B'}, {1, 'A'}, {1, 'B'}, {1, 'C'}, {1, 'D'}};
    for (auto [variant, minor] : versions) {
        SCOPED_TRACE(testing::Message() << variant << minor);
        kumr_rig r(trends_image(variant, minor));
        auto& t = r.trends();
        t.read(r.p);
        EXPECT_EQ(t.header_address(), 10);
        EXPECT_EQ(std::make_tuple(t.trend_count, t.table_pages, t.first_data_page),
                  std::make_tuple(8u, 6u, variant == 0 ? 96u : 128u));
        EXPECT_EQ(t.descriptors_address(), static_cast<std::int32_t>(r.img.map().trend_descriptors));
        for (int i : {0, 1, 3, 4}) EXPECT_TRUE(r.was_read(r.img.map().trend_positions + 8 * i)) << i;
        EXPECT_EQ(t.records.size(), 4u);
    }
    // Variant 1, 1C: descriptors at 22184, positions at 124732 + 8i.
    kumr_rig c(trends_image(1, 'C'));
    c.trends().read(c.p);
    EXPECT_EQ(c.trends().descriptors_address(), 22184);
    EXPECT_TRUE(c.was_read(124732 + 8 * 4));
}

TEST(orvan_kumr_trends, descriptors) {
    struct row {
        std::int32_t num;
        duration period, length;
        bool discrete;
        std::wstring eu;
    };
    const row rows[] = {
        {0, duration(0, 0, 0, 5), duration(365, 0, 0, 0), false, L"м3/ч"},  // byte 1 = 0x63; unit of input 3
        {1, duration(0, 0, 0, 0, 500), duration(), true, L""},              // length code 7; input 9 is discrete
        {3, duration(), duration(), true, L""},                             // codes 9 and 12 past the tables; no channel 500
        {4, duration(0, 0, 5, 0), duration(60, 0, 0, 0), false, L""},  // codes 7 and 3: 5 minutes, 60 days
    };
    kumr_rig r(trends_image(1, 'D'));
    r.read_configuration();
    auto& t = r.trends();
    t.read(r.p);
    ASSERT_EQ(t.records.size(), std::size(rows));
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        const trend::information& i = t.records[k].info;
        SCOPED_TRACE(i.num);
        EXPECT_EQ(i.num, rows[k].num);
        EXPECT_EQ(i.period, rows[k].period);
        EXPECT_EQ(i.length, rows[k].length);
        EXPECT_EQ(i.discrete, rows[k].discrete);
        EXPECT_EQ(i.eu, rows[k].eu);
    }
    const trend::information& a = t.records[0].info;
    EXPECT_EQ(std::make_tuple(a.active, a.s_type, a.param, a.low, a.high, a.name, a.last_row),
              std::make_tuple(true, trend::information::average, 3, -1.f, 250.f, std::wstring(L"Давление"),
                              std::uint16_t{0xFFFF}));
    const trend::information& e = t.records[3].info;
    EXPECT_EQ(e.name, L"Тренд 5");
    EXPECT_EQ(std::make_tuple(e.last_row, e.last_entry, e.sect_cnt, e.sect_len),
              std::make_tuple(std::uint16_t{1}, std::uint16_t{3}, std::uint16_t{2}, std::uint16_t{10}));
}

// Trend names keep all 16 characters up to a NUL, trailing blanks included,
// in both families that share the descriptor.
TEST(orvan_kumr_trends, names_are_not_trimmed) {
    struct row {
        const char* name;
        std::string bytes;  // 16 bytes
        std::wstring expected;
    };
    const row rows[] = {
        {"all blanks", std::string(16, ' '), std::wstring(16, L' ')},
        {"trailing blanks", "AB" + std::string(14, ' '), L"AB" + std::wstring(14, L' ')},
        {"cut at a NUL", std::string("AB \0garbage\x01\x02\x03\x04\x05", 16), L"AB "},
        {"sixteen letters", "ABCDEFGHIJKLMNOP", L"ABCDEFGHIJKLMNOP"},
    };
    for (const row& x : rows) {
        SCOPED_TRACE(x.name);
        orvan_kumr_image k = trends_image(1, 'D');
        k.put(k.map().trend_descriptors + 12, x.bytes.data(), 16);
        kumr_rig rk(std::move(k));
        rk.trends().read(rk.p);
        ASSERT_FALSE(rk.trends().records.empty());
        EXPECT_EQ(rk.trends().records[0].info.name, x.expected);

        orvan18_image v(0, orvan18_image::newer);
        v.put_trend(0, {true, 0, false, 1, 0, 0, 0, 1, "x"});
        for (int i = 0; i < 8; ++i) v.put_trend_position(i, 0xFFFF, 0xFFFF, 0, 0);
        v.put(v.map().trend_descriptors + 12, x.bytes.data(), 16);
        v18_rig rv(std::move(v));
        rv.trends().read(rv.p);
        ASSERT_FALSE(rv.trends().records.empty());
        EXPECT_EQ(rv.trends().records[0].info.name, x.expected);
    }
}

// Group records of trends_image, which records trends 0, 1, 3 and 4.
struct group_record {
    std::string name;  // the 16 bytes as stored (shorter: NUL padded)
    std::array<std::uint8_t, 4> members, colours;
};

struct groups_case {
    const char* name;
    std::vector<group_record> records;
    std::vector<std::wstring> names;
    std::vector<std::vector<std::int32_t>> members;
    std::vector<std::int32_t> ungrouped;
    // (group, slot or trend for group -1, palette index)
    std::vector<std::tuple<std::int32_t, std::uint32_t, std::uint32_t>> colours;
};

TEST(orvan_kumr_trends, groups_members_and_colours) {
    const groups_case cases[] = {
        {"no groups: every trend ungrouped in its own colour",
         {},
         {},
         {},
         {0, 1, 3, 4},
         {{-1, 0, 0}, {-1, 1, 1}, {-1, 3, 3}, {-1, 4, 4}}},
        {"a slot naming no recorded trend adds nothing",
         {{"A", {9, 3, 2, 0}, {5, 6, 7, 0}}},
         {L"A"},
         {{1}},
         {0, 3, 4},
         {{0, 0, 7}, {-1, 1, 7}, {-1, 0, 0}}},
        {"a trend in two groups keeps the colour of its first placement",
         {{"A", {1, 4, 0, 0}, {2, 3, 0, 0}}, {"B", {4, 1, 0, 0}, {5, 6, 0, 0}}},
         {L"A", L"B"},
         {{0, 3}, {3, 0}},
         {1, 4},
         {{0, 0, 2}, {0, 1, 3}, {1, 0, 5}, {1, 1, 6}, {-1, 0, 2}, {-1, 3, 3}, {-1, 1, 1}}},
        {"names: blanks kept, cut at a NUL, all NUL empty and never the default",
         {{std::string(16, ' '), {}, {}},
          {std::string("AB \0garbage\x01", 12), {}, {}},
          {std::string(16, '\0'), {}, {}},
          {"ABCDEFGHIJKLMNOP", {}, {}}},
         {std::wstring(16, L' '), L"AB ", L"", L"ABCDEFGHIJKLMNOP"},
         {{}, {}, {}, {}},
         {0, 1, 3, 4},
         {}},
    };
    for (const groups_case& x : cases) {
        SCOPED_TRACE(x.name);
        orvan_kumr_image img = trends_image(1, 'D');
        img.set_group_count(static_cast<std::uint8_t>(x.records.size()));
        for (std::size_t g = 0; g < x.records.size(); ++g)
            img.put_group(static_cast<int>(g), x.records[g].name, x.records[g].members, x.records[g].colours);
        kumr_rig r(std::move(img));
        r.read_configuration();
        auto& t = r.trends();
        t.read(r.p);

        EXPECT_EQ(r.hook.statuses.back(), "Trends groups reading");
        EXPECT_EQ(r.was_read(r.img.map().trend_groups), !x.records.empty());
        std::vector<std::wstring> names;
        std::vector<std::vector<std::int32_t>> members;
        for (const auto& g : t.groups) {
            names.push_back(g.group_name);
            members.emplace_back();
            for (const auto& u : g) members.back().push_back(u.number);
        }
        EXPECT_EQ(names, x.names);
        EXPECT_EQ(members, x.members);
        std::vector<std::int32_t> ungrouped;
        for (const auto& u : t.ungrouped) ungrouped.push_back(u.number);
        EXPECT_EQ(ungrouped, x.ungrouped);
        for (const auto& [group, at, palette] : x.colours)
            EXPECT_EQ(t.colors.color(group, at), default_trend_color(palette)) << group << " " << at;
    }
}

// ---- whole reads of the sample controllers

struct whole_read {
    std::deque<configuration::channel> channels;
    std::deque<std::string> commands;
    event_list events;
    std::vector<stat_value> stats;
    std::vector<trend::information> trends;
    std::vector<std::wstring> groups;
};

whole_read read_everything(protocol& p) {
    device d{5};
    d.set_mod(p.identify(), true);
    whole_read w;
    d.get_configuration()->read(p);
    w.channels = d.get_configuration()->channels;
    w.commands = dynamic_cast<orvan_kumr::configuration&>(*d.get_configuration()).command_names;
    w.events = d.get_event_log()->read(p);
    w.stats = d.get_statistics()->read(p);
    auto& t = *d.get_trend_groups();
    t.read(p);
    for (const auto& r : t.records) w.trends.push_back(r.info);
    for (const auto& g : t.groups) w.groups.push_back(g.group_name);
    return w;
}

class identified_memory : public test_family::memory_protocol {
public:
    explicit identified_memory(const orvan_kumr_image& img) : memory_protocol(nullptr, img.page_size), mod(img.mod) {
        memory = img.memory;
        pages = img.pages;
    }
    byte_vector identify() override { return mod; }
    byte_vector mod;
};

TEST(orvan_kumr_whole_read, through_dump_files_and_the_bus) {
    for (const auto& [variant, minor] : {std::make_pair(0, 'A'), std::make_pair(0, 'B'), std::make_pair(1, 'D')}) {
        SCOPED_TRACE(testing::Message() << variant << minor);
        const orvan_kumr_image img = orvan_kumr_image::sample(variant, minor);
        identified_memory memory(img);
        const whole_read want = read_everything(memory);

        ASSERT_EQ(want.events.size(), variant == 1 ? 4u : 3u);
        EXPECT_EQ(to_utf8(want.events[1].text), "Утечка выходной линии");
        EXPECT_EQ(to_utf8(want.events.back().text), "Канал Вход ф01 - Клапан: недостоверное значение");
        EXPECT_EQ(want.events.subsecond, minor != 'A');
        EXPECT_EQ(want.events[0].time, timestamp(2025, 3, 5, 10, 0, 0, minor == 'A' ? 0 : 100));
        if (variant == 1) {
            EXPECT_EQ(to_utf8(want.events[2].text), "Запуск команды 1 Пуск");
        }
        EXPECT_EQ(want.stats.size(), 2 * full_channel);
        ASSERT_EQ(want.trends.size(), 2u);
        EXPECT_EQ(want.trends[0].name, L"Давление");
        EXPECT_EQ(want.trends[0].eu, L"МПа");
        EXPECT_EQ(want.groups, std::vector<std::wstring>{L"Насосная"});

        support::temp_dir dir("orvan_kumr");
        const auto eepr = support::write_dump_files(dir.path(), "0042", img.dump());
        comm::datfile file(eepr, nullptr, nullptr);
        const whole_read from_file = read_everything(file);
        EXPECT_EQ(from_file.channels, want.channels);
        EXPECT_EQ(from_file.commands, want.commands);
        EXPECT_EQ(from_file.events, want.events);
        EXPECT_EQ(from_file.stats, want.stats);
        EXPECT_EQ(from_file.trends, want.trends);
        EXPECT_EQ(from_file.groups, want.groups);

        support::controller_sim controller(img.dump(), 5, comm::framing::tcp);
        controller.inject({support::fault_kind::bad_crc});
        support::sim_server server(controller);
        server.start();
        comm::orvbus bus(std::make_unique<comm::tcp_link>("127.0.0.1", server.port(), nullptr, nullptr), 5, nullptr,
                         nullptr);
        const whole_read from_bus = read_everything(bus);
        server.stop();
        EXPECT_EQ(from_bus.channels, want.channels);
        EXPECT_EQ(from_bus.events, want.events);
        EXPECT_EQ(from_bus.stats, want.stats);
        EXPECT_EQ(from_bus.trends, want.trends);
        EXPECT_EQ(from_bus.groups, want.groups);
    }
}

}  // namespace
