/*
 * Checks the trend model without reading any device data: the display texts, the sorting of the
 * page table, and the tree of groups and trends. Records hold the data, while groups and the
 * ungrouped list hold only trend numbers that are looked up among the records of the enclosing
 * device. Most group tests therefore add records first and then the units that refer to them. The
 * last tests cover the operations that must keep both sides in step: refresh, reset, applying the
 * channel configuration, and copying.
 */
#include "core/trend.h"

#include <gtest/gtest.h>

#include "support/test_family.h"

namespace {

// A tick is 100 ns, so 10,000,000 ticks are one second. The largest unit that fits is used and the
// rest is cut, not rounded: 599,999,999 ticks give 59 s and 90 seconds give 1 minute. Minutes are
// the top unit, so an hour reads as 60, and a negative period stays in milliseconds.
TEST(TrendTexts, Interval) {
    const struct {
        std::int64_t ticks;
        const wchar_t* text;
    } cases[] = {
        {5'000'000, L"500 мс"},      {10'000'000, L"1 с"},     {9'999'999, L"999 мс"},
        {900'000'000, L"1 мин"},     {599'999'999, L"59 с"},   {36'000'000'000, L"60 мин"},
        {-50'000, L"-5 мс"},         {0, L"0 мс"},
    };
    for (const auto& k : cases) {
        trend::information i;
        i.period = duration(k.ticks);
        EXPECT_EQ(i.interval_text(), k.text) << k.ticks;
    }
}

// A year counts as 365 days and a month as 30, so 400 = 365 + 30 + 5. The space after the year or
// month part stays even when no days follow. The noun changes with the number, as in 1 год, 2
// года, 5 лет, and 21 takes the same form as 1.
TEST(TrendTexts, Length) {
    const struct {
        std::int64_t days;
        const wchar_t* text;
    } cases[] = {
        {400, L"1 год 1 месяц 5 суток"}, {365, L"1 год "},          {61, L"2 месяца 1 сутки"},
        {0, L""},                        {-3, L""},                  {30, L"1 месяц "},
        {730, L"2 года "},               {1, L"1 сутки"},            {1825 + 150 + 21, L"5 лет 5 месяцев 21 сутки"},
    };
    for (const auto& k : cases) {
        trend::information i;
        i.length = duration(k.days * duration::ticks_per_day);
        EXPECT_EQ(i.length_text(), k.text) << k.days;
    }
    trend::information i;
    i.length = duration(duration::ticks_per_day - 1);
    EXPECT_EQ(i.length_text(), L"") << "less than a whole day";
}

TEST(TrendTexts, SampleType) {
    const struct {
        int type, interval;
        const wchar_t* text;
    } cases[] = {
        {3, 2, L"среднее в аварийной зоне"},
        {0, 0, L"выборка постоянно"},
        {1, 1, L"минимум в предупредительной зоне"},
        {2, 5, L"максимум"},
        {7, 1, L" в предупредительной зоне"},
    };
    for (const auto& k : cases) {
        trend::information i;
        // The casts let values outside the enumerations in. Unknown type 7 leaves the first part
        // empty but keeps the space before the second; unknown interval 5 adds nothing, not even a
        // space.
        i.s_type = static_cast<trend::sample_type>(k.type);
        i.s_int = static_cast<trend::sample_interval>(k.interval);
        EXPECT_EQ(i.sample_type_text(), k.text);
    }
}

TEST(TrendTexts, SourceAndCaption) {
    auto d = test_family::make_device();
    configuration::channel c;
    c.num = 12;
    c.descr = L"Вход 13";
    c.name = L"Насос";
    d->get_configuration()->channels.push_back(c);

    trend_record r(d.get(), 0);
    // The high 16 bits of param name the device and the low 16 the channel. A nonzero device gives
    // only the two numbers, although channel 12 exists here as well. For the own device the
    // channel's texts are used, and a name of blanks still counts as a name. Channel 7 is not
    // configured, so its bare number is shown.
    const struct {
        std::int32_t param;
        const wchar_t* name;
        const wchar_t* text;
    } cases[] = {
        {(3 << 16) | 12, L"Насос", L"12 на устройстве 3"},
        {12, L"Насос", L"Вход 13 - Насос"},
        {12, L"  ", L"Вход 13 -   "},
        {12, L"", L"Вход 13"},
        {7, L"Насос", L"7"},
    };
    for (const auto& k : cases) {
        r.info.param = k.param;
        d->get_configuration()->channels[0].name = k.name;
        EXPECT_EQ(trend_source_text(r), k.text);
    }
    trend_record loose;
    loose.info.param = 12;
    EXPECT_EQ(trend_source_text(loose), L"12") << "no device";

    r.info.name = L"T1";
    EXPECT_EQ(r.caption(), L"T1");
    // A description, once set, takes the place of the name in the caption.
    r.descr = L"Давление";
    EXPECT_EQ(r.caption(), L"Давление");
}

TEST(TrendFAT, SortKeepsTheLaterOfEqualTimes) {
    trend::FAT f;
    const timestamp t1(2023, 1, 1, 10, 0), t2(2023, 1, 1, 11, 0), t3(2023, 1, 1, 12, 0);
    // t1 occurs with pages 2 and 5, and t2 with 1 and 3; the entry further back in the list wins,
    // so the sort must not lose the original order of equal times.
    f.entries = {{t2, 1}, {t1, 2}, {t2, 3}, {t3, 4}, {t1, 5}};
    f.sort();
    ASSERT_EQ(f.entries.size(), 3u);
    EXPECT_EQ(f.entries[0], (trend::FAT::entry{t1, 5}));
    EXPECT_EQ(f.entries[1], (trend::FAT::entry{t2, 3}));
    EXPECT_EQ(f.entries[2], (trend::FAT::entry{t3, 4}));
}

TEST(TrendFAT, ErrorTexts) {
    EXPECT_STREQ(trend::FAT::size_error(L"Т1", 4, 3).what(),
                 "Ошибка таблицы размещения тренда Т1: размер таблицы 4 превышает максимальный 3");
    // The trend that meets the conflict comes first, then the one that already holds the page.
    EXPECT_STREQ(trend::FAT::crossover_error(L"B", L"A", 300).what(),
                 "Ошибка таблицы размещения тренда B: страница данных 300 уже используется трендом A");
}

struct TrendGroups : ::testing::Test {
    std::unique_ptr<device> dev = test_family::make_device();
    trend_groups& tg = *dev->get_trend_groups();

    // Fills only the record list; groups and the ungrouped list stay as they are, so a test that
    // needs units adds them itself or calls reset_groups().
    void add_records(std::initializer_list<std::int32_t> nums) {
        for (auto n : nums) {
            trend_record r(dev.get(), 0);
            r.info.num = n;
            r.info.name = L"T" + std::to_wstring(n);
            tg.records.items.push_back(r);
        }
    }
};

TEST_F(TrendGroups, GroupsAndTrends) {
    EXPECT_EQ(tg.add_group(0), 0u);
    EXPECT_EQ(tg.add_group(4), 1u);
    // A third group is appended at index 2 all the same; the returned index is that of the first
    // group numbered 0.
    EXPECT_EQ(tg.add_group(0), 0u) << "the first group with that number";
    EXPECT_EQ(tg.groups.size(), 3u);
    // An empty name falls back to a text with the group's number plus one, and a description takes
    // precedence over any name.
    tg.groups[0].set_name(L"");
    EXPECT_EQ(tg.groups[0].name(), L"Группа трендов 1");
    tg.groups[1].set_name(L"");
    EXPECT_EQ(tg.groups[1].group_name, L"Группа трендов 5");
    tg.groups[1].set_name(L"Котёл");
    EXPECT_EQ(tg.groups[1].name(), L"Котёл");
    tg.groups[1].descr = L"Описание";
    EXPECT_EQ(tg.groups[1].name(), L"Описание");

    // The first argument is a group's number, not its index, so 4 reaches groups[1]. A negative
    // trend number and the unknown group 9 are ignored without an error.
    tg.add_to_group(4, 2);
    tg.add_to_group(4, -1);
    tg.add_to_group(9, 1);
    tg.add_to_group(0, 1);
    EXPECT_EQ(tg.groups[1].size(), 1u);
    EXPECT_EQ(tg.groups[0].size(), 1u);
    EXPECT_EQ(tg.groups[2].size(), 0u) << "only the first group with the number";
    EXPECT_EQ(tg.groups[1][0].parent, &tg.groups[1]);
    EXPECT_EQ(tg.groups[1].parent, &tg);
    EXPECT_EQ(tg.groups[1].kind(), 2);
    EXPECT_EQ(tg.groups[1][0].kind(), 3);
}

TEST_F(TrendGroups, ChildrenAreGroupsThenUngrouped) {
    tg.add_group(1);
    tg.add_group(2);
    add_records({0, 1, 2});
    for (auto n : {0, 1, 2}) tg.ungrouped.items.emplace_back(n);
    EXPECT_EQ(tg.child_count(), 5u);
    EXPECT_EQ(&tg.child(1), &tg.groups[1]);
    // Child indexes run through the groups first: with two groups, child 2 is ungrouped trend 2 -
    // 2 = 0.
    EXPECT_EQ(&tg.child(2), &tg.ungrouped[0]);
    EXPECT_THROW(tg.child(5), std::out_of_range);
    EXPECT_EQ(tg.kind(), 1);
    EXPECT_EQ(tg.name(), L"Trends");
}

TEST_F(TrendGroups, TrendUnitsFindTheirRecords) {
    add_records({0, 3});
    tg.records[1].descr = L"Уровень";
    tg.add_group(0);
    tg.add_to_group(0, 0);
    tg.add_to_group(0, 3);
    tg.add_to_group(0, 5);
    const trend_group& g = tg.groups[0];
    EXPECT_EQ(g[0].name(), L"T0");
    // Trend 3 sits at index 1 of the records, so this lookup works by info.num and not by
    // position.
    EXPECT_EQ(g[1].name(), L"Уровень");
    EXPECT_EQ(g[2].name(), L"") << "no record";
    ASSERT_NE(g[1].information(), nullptr);
    EXPECT_EQ(g[1].information()->num, 3);
    EXPECT_EQ(g[2].information(), nullptr);
    trend_unit loose(0);
    EXPECT_EQ(loose.information(), nullptr) << "outside any device";
    EXPECT_EQ(loose.name(), L"");
}

TEST_F(TrendGroups, ResetAndRefresh) {
    add_records({4, 2, 7});
    tg.add_group(0);
    for (auto n : {7, 1, 2, 9, 4}) tg.add_to_group(0, n);
    // Drops the units whose number has no record, here 1 and 9. The others keep their order, and
    // trend 4 moves from index 4 to index 2.
    tg.refresh();
    ASSERT_EQ(tg.groups[0].size(), 3u);
    EXPECT_EQ(tg.groups[0][0].number, 7);
    EXPECT_EQ(tg.groups[0][1].number, 2);
    EXPECT_EQ(tg.groups[0][2].number, 4);
    EXPECT_EQ(tg.groups[0][2].index_in_parent(), 2);

    tg.reset_groups();
    EXPECT_TRUE(tg.groups.empty());
    ASSERT_EQ(tg.ungrouped.size(), 3u);
    // The ungrouped list follows the order of the records, 4, 2, 7, not that of the numbers or of
    // the former group.
    EXPECT_EQ(tg.ungrouped[0].number, 4);
    EXPECT_EQ(tg.ungrouped[2].number, 7);
    EXPECT_EQ(tg.ungrouped[2].parent, &tg);
    EXPECT_EQ(tg.ungrouped[2].name(), L"T7");
}

TEST_F(TrendGroups, ApplyConfiguration) {
    add_records({0, 1, 2});
    tg.records[0].info.param = 5;
    tg.records[1].info.param = 6;
    // The low half matches channel 5, but the high half names device 1, so this record must be
    // left alone.
    tg.records[2].info.param = (1 << 16) | 5;
    tg.records[2].info.eu = L"keep";
    configuration::channel out;
    out.num = 5;
    out.type = configuration::channel::output;
    out.eu = L"кг";
    configuration::channel analog;
    analog.num = 6;
    analog.subtype = configuration::channel::subtype_1;
    analog.eu = L"м3";
    dev->get_configuration()->channels = {out, analog};
    // Set to the opposite of the expected value, to show that the flag is cleared as well as set.
    tg.records[1].info.discrete = true;
    tg.apply_configuration();
    EXPECT_TRUE(tg.records[0].info.discrete);
    EXPECT_EQ(tg.records[0].info.eu, L"кг");
    EXPECT_FALSE(tg.records[1].info.discrete);
    EXPECT_EQ(tg.records[1].info.eu, L"м3");
    EXPECT_EQ(tg.records[2].info.eu, L"keep") << "another device's channel";
}

TEST_F(TrendGroups, FindAndCopy) {
    add_records({3, 8});
    ASSERT_NE(tg.records.find(8), nullptr);
    EXPECT_EQ(tg.find_record(8)->info.name, L"T8");
    EXPECT_EQ(tg.find_record(4), nullptr);
    tg.add_group(0);
    tg.add_to_group(0, 3);
    tg.ungrouped.items.emplace_back(8);
    tg.colors.set_color(-1, 8, Qt::red, false);

    test_family::trend_groups copy(dynamic_cast<test_family::trend_groups&>(tg));
    // Equality looks past the parent pointers, which have to differ: each copied unit must point
    // into the copy.
    EXPECT_EQ(copy, tg);
    EXPECT_EQ(copy.groups[0].parent, &copy);
    EXPECT_EQ(copy.groups[0][0].parent, &copy.groups[0]);
    EXPECT_EQ(copy.ungrouped[0].parent, &copy);
    EXPECT_EQ(tg.groups[0].parent, &tg);

    auto other = test_family::make_device();
    copy.set_owner(other.get());
    EXPECT_EQ(copy.records[0].owner, other.get());
    copy.records[0].descr = L"changed";
    // Were the records shared between the two, the change would show in both and they would still
    // be equal.
    EXPECT_FALSE(copy == tg);
}

}  // namespace
