/*
 * Checks the list of statistics channels that a device holds and the calendar fields computed for
 * a moment in time. Channels are added through the device's statistics object, which makes itself
 * their owner and parent; a channel then looks up its name through that owner in the device's
 * configuration. stat_calendar is built either from a timestamp or from separate controller
 * fields, and both ways must agree on shifts and decades.
 */
#include "core/statistics.h"

#include <gtest/gtest.h>

#include "support/test_family.h"

namespace {

// The reference points into the device's data, so the tests hold the device in a local for as long
// as they use it.
statistics& stats_of(device& d) { return *d.get_statistics(); }

// A repeat of number and type is dropped when its id is 0. With id 7 the same pair is added, so
// the id has to be part of the duplicate check.
TEST(Statistics, AddChannelSkipsUnstoredDuplicates) {
    auto d = test_family::make_device();
    statistics& s = stats_of(*d);
    s.add_channel(0, 3, stat_type_average);
    s.add_channel(0, 3, stat_type_average);
    ASSERT_EQ(s.size(), 1u);
    s.add_channel(7, 3, stat_type_average);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].id, 7);
    s.add_channel(0, 3, stat_type_sum_hour);
    EXPECT_EQ(s.size(), 3u) << "another type is another channel";
    // Checked after the last addition, since links and indexes must still hold once the list has
    // grown.
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].owner, &s);
        EXPECT_EQ(s[i].parent, &s);
        EXPECT_EQ(s[i].index_in_parent(), static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(s.kind(), 4);
    EXPECT_EQ(s[0].kind(), 5);
    EXPECT_EQ(s.name(), L"Statistics");
}

TEST(Statistics, ChannelNameFromConfiguration) {
    auto d = test_family::make_device();
    statistics& s = stats_of(*d);
    s.add_channel(0, 4, stat_type_average);
    EXPECT_EQ(s[0].channel(), nullptr);
    // The fallback counts from one: num 4 is shown as 5.
    EXPECT_EQ(s[0].name(), L"Канал 5");
    configuration::channel c;
    c.num = 4;
    c.descr = L"Расход";
    d->get_configuration()->channels.push_back(c);
    // The channel was added before its configuration existed, so the lookup has to happen on each
    // call and not once in add_channel.
    ASSERT_NE(s[0].channel(), nullptr);
    EXPECT_EQ(s[0].name(), L"Расход");
    stat_channel loose;
    loose.num = 4;
    EXPECT_EQ(loose.channel(), nullptr) << "no owner";
}

TEST(Statistics, CopyTakesItsChannelsOver) {
    auto d = test_family::make_device();
    statistics& s = stats_of(*d);
    s.add_channel(1, 1, stat_type_average);
    s.add_channel(2, 2, stat_type_average);
    // The channels hold a pointer to their owner, so a memberwise copy would leave the new ones
    // tied to s. The cast reaches the family's own type, which is the one being copied.
    test_family::statistics copy(dynamic_cast<test_family::statistics&>(s));
    for (auto& c : copy) {
        EXPECT_EQ(c.owner, &copy);
        EXPECT_EQ(c.parent, &copy);
    }
    EXPECT_EQ(s[0].owner, &s);
}

// Values on both sides of the range 1 to 5 give an empty text instead of reading past a table.
TEST(Statistics, TypeTexts) {
    const struct {
        int type;
        const wchar_t* text;
    } cases[] = {{0, L""}, {1, L"среднее"}, {2, L"сумма, с"}, {3, L"сумма, мин"},
                 {4, L"сумма, ч"}, {5, L"нарастающий"}, {6, L""}, {-1, L""}};
    for (const auto& k : cases) {
        stat_channel c;
        c.type = static_cast<Statistics_Type>(k.type);
        EXPECT_EQ(c.type_text(), k.text) << k.type;
    }
}

TEST(Statistics, CodeByName) {
    auto d = test_family::make_device();
    EXPECT_EQ(stats_of(*d).code_by_name("stat_day"), 2);
    EXPECT_EQ(stats_of(*d).code_by_name("hour"), 0);
    // 6 is the answer for a name that is not found; nothing is thrown.
    EXPECT_EQ(stats_of(*d).code_by_name("unknown"), 6);
    EXPECT_EQ(stats_of(*d).code_by_name(""), 6);
}

// With an offset of -4 hours the first shift starts at 20:00 the day before. 10:30 is 14.5 hours
// later, one whole 8-hour shift and part of the next, hence shift 2.
TEST(StatCalendar, FromStoredTime) {
    const stat_calendar c(timestamp(2023, 2, 25, 10, 30), duration(0, 8, 0, 0), duration(0, -4, 0, 0));
    EXPECT_EQ(c.hour, 10);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.shift, 2);
    EXPECT_EQ(c.day, 25);
    EXPECT_EQ(c.decade, 3);
    EXPECT_EQ(c.day_in_decade, 5);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.quarter, 1);
    EXPECT_EQ(c.year, 2023);
    EXPECT_EQ(c.shifts_per_day, 3u);
    EXPECT_EQ(c.shift_offset, duration(0, -4, 0, 0));
}

// Day 10 still belongs to the first decade and day 20 to the second. Day 31 makes no fourth decade
// but becomes day 11 of the third.
TEST(StatCalendar, DecadesAndQuarters) {
    const struct {
        int month, day;
        int decade, day_in_decade, quarter;
    } cases[] = {
        {1, 1, 1, 1, 1}, {1, 10, 1, 10, 1}, {3, 11, 2, 1, 1}, {4, 20, 2, 10, 2},
        {7, 21, 3, 1, 3}, {12, 31, 3, 11, 4},
    };
    for (const auto& k : cases) {
        const stat_calendar c(timestamp(2024, k.month, k.day, 0, 0), duration(0, 12, 0, 0), duration());
        EXPECT_EQ(c.decade, k.decade) << k.month << "-" << k.day;
        EXPECT_EQ(c.day_in_decade, k.day_in_decade) << k.month << "-" << k.day;
        EXPECT_EQ(c.quarter, k.quarter) << k.month << "-" << k.day;
        EXPECT_EQ(c.shift, 1);
        EXPECT_EQ(c.shifts_per_day, 2u);
    }
}

TEST(StatCalendar, FromControllerFields) {
    // Shift 2 of day 31 (third decade), 10:30, 8-hour shifts starting at 04:00
    // the day before (48 ten-minute steps after 12:00).
    const stat_calendar c(2, 31, 3, 1, 1, 2023, 10, 30, 8 * 3600, 48);
    EXPECT_EQ(c.day_in_decade, 11);
    EXPECT_EQ(c.shift, 2);
    EXPECT_EQ(c.time, timestamp(2023, 1, 31, 10, 30));
    EXPECT_EQ(c.shift_offset, duration(0, -4, 0, 0));
    EXPECT_EQ(c.shift_length, duration(0, 8, 0, 0));
    EXPECT_EQ(c.shifts_per_day, 3u);
}

// A zero or negative shift length must not reach a division; both counts become 0 instead.
TEST(StatCalendar, NoShiftLengthGivesZeroShifts) {
    for (std::int64_t ticks : {0LL, -1LL, -36'000'000'000LL}) {
        const stat_calendar c(timestamp(2023, 2, 25, 10, 30), duration(ticks), duration());
        EXPECT_EQ(c.shifts_per_day, 0u);
        EXPECT_EQ(c.shift, 0);
    }
    // 72 ten-minute steps after 12:00 are midnight, so the offset is zero, and it is computed even
    // without a shift length.
    const stat_calendar c(1, 1, 1, 1, 1, 2023, 0, 0, 0, 72);
    EXPECT_EQ(c.shifts_per_day, 0u);
    EXPECT_EQ(c.shift_offset, duration());
}

}  // namespace
