#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "database/stat_store.h"
#include "store_fixture.h"

using store_test::StoreTest;

namespace {

timestamp day_start(int day) { return timestamp(2024, 3, day); }
timestamp hour_of(int day, int hour) { return timestamp(2024, 3, day, hour); }

class StatStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        d = &add_test_device();
        stats = d->get_statistics().get();
        stats->add_channel(0, 1, stat_type_average);
        stats->add_channel(0, 2, stat_type_sum_hour);
        db().write_stat_channels(*stats);
        avg = &(*stats)[0];
        sum = &(*stats)[1];
        set_now(hour_of(5, 9) + duration(0, 0, 30, 0));  // in the 10th hour of 5 March
    }
    void set_now(timestamp r) { stats->position = stat_calendar(r, duration(0, 8, 0, 0), duration()); }

    stat_value value(const stat_channel& c, timestamp t, statistics::period_t p, float v, float rel = 1,
                     float mn = 0, float mx = 0) {
        stat_value s;
        s.id = c.id;
        s.time = t;
        s.period = p;
        s.val = v;
        s.min = mn;
        s.max = mx;
        s.rel = rel;
        return s;
    }
    std::string stored(statistics::period_t p) {
        return sql("SELECT COUNT(*) FROM stat_data WHERE period = " + std::to_string(p) + ";");
    }

    device* d = nullptr;
    statistics* stats = nullptr;
    stat_channel* avg = nullptr;
    stat_channel* sum = nullptr;
};

TEST_F(StatStoreTest, WriteReplacesAndStoresTheCalendar) {
    db().write_statistics(*stats, {value(*avg, hour_of(5, 1), statistics::hour, 3)});
    db().write_statistics(*stats, {value(*avg, hour_of(5, 1), statistics::hour, 4)});
    EXPECT_EQ(sql("SELECT val FROM stat_data;"), "4.0");
    EXPECT_EQ(sql("SELECT shift_len, hoz_time FROM device;"),
              "288000000000|" + std::to_string(stats->position.time.ticks()));
    EXPECT_EQ(db().read_stat_value(*avg, hour_of(5, 1), statistics::hour, false).val, 4.0f);
}

TEST_F(StatStoreTest, StoredValueWithReliabilityIsReturnedAsItIs) {
    db().write_statistics(*stats, {value(*avg, day_start(5), statistics::day, 7, 0.5f, 1, 9),
                                   value(*avg, hour_of(5, 0), statistics::hour, 100)});
    const stat_value v = db().read_stat_value(*avg, day_start(5), statistics::day, true);
    EXPECT_EQ(v, value(*avg, day_start(5), statistics::day, 7, 0.5f, 1, 9));
}

TEST_F(StatStoreTest, RunningDayIsComputedFromItsHoursButNotCached) {
    std::vector<stat_value> hours;
    for (int h = 0; h < 10; ++h)
        hours.push_back(value(*avg, hour_of(5, h), statistics::hour, 10.0f * (h + 1), 1, h, 50.0f + h));
    db().write_statistics(*stats, hours);
    const stat_value v = db().read_stat_value(*avg, day_start(5), statistics::day, true);
    EXPECT_FLOAT_EQ(v.val, 55.0f);
    EXPECT_EQ(v.min, 0.0f);
    EXPECT_EQ(v.max, 59.0f);
    EXPECT_EQ(v.rel, 1.0f);
    EXPECT_EQ(v.period, statistics::day);
    // The day is still running: its value is computed again at every read.
    EXPECT_EQ(stored(statistics::day), "0");
}

TEST_F(StatStoreTest, DayThatIsOverIsNotComputed) {
    db().write_statistics(*stats, {value(*avg, hour_of(3, 1), statistics::hour, 10)});
    const stat_value v = db().read_stat_value(*avg, day_start(3), statistics::day, true);
    EXPECT_EQ(v, value(*avg, day_start(3), statistics::day, 0, 0));
    EXPECT_EQ(stored(statistics::day), "0");
}

TEST_F(StatStoreTest, DecadeThatIsOverIsComputedFromItsDaysAndCached) {
    set_now(hour_of(15, 12));
    std::vector<stat_value> days;
    for (int day = 1; day <= 10; ++day)
        days.push_back(value(*sum, day_start(day), statistics::day, static_cast<float>(day), day % 2 ? 1.0f : 0.5f));
    db().write_statistics(*stats, days);
    const stat_value v = db().read_stat_value(*sum, day_start(1), statistics::decade, true);
    EXPECT_EQ(v.val, 55.0f);
    EXPECT_FLOAT_EQ(v.rel, 0.75f);
    EXPECT_EQ(sql("SELECT val, rel FROM stat_data WHERE period = 4;"), "55.0|0.75");
    // A running decade is computed, never cached.
    db().read_stat_value(*sum, day_start(11), statistics::decade, true);
    EXPECT_EQ(stored(statistics::decade), "1");
}

// A user who may read the archive but not write it (its owner's, in a
// shared folder) is given the computed value; nothing is kept, and nothing
// is left beside the file.
TEST_F(StatStoreTest, ValueComputedForAUserWhoMayOnlyReadIsNotKept) {
    set_now(hour_of(15, 12));
    std::vector<stat_value> days;
    for (int day = 1; day <= 10; ++day) days.push_back(value(*sum, day_start(day), statistics::day, 1.0f));
    db().write_statistics(*stats, days);
    // The device goes with the close.
    const stat_calendar position = stats->position;
    db().close();
    const std::filesystem::path shared = dir / "shared", copy = shared / "archive.tdb";
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared, std::filesystem::perms(01777));
    std::filesystem::copy_file(file, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0644));
    const std::string before = db_test::read_file(copy);

    const int status = db_test::run_child(
        [&] {
            db().open(copy, nullptr);
            statistics& read = *db().devices().items.front().get_statistics();
            read.position = position;
            const float v = db().read_stat_value(read[1], day_start(1), statistics::decade, true).val;
            return v == 10.0f ? 0 : 1;
        },
        true);
    if (status == 10) GTEST_SKIP() << "cannot take another user's identity (not root)";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(db_test::read_file(copy) == before);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(shared)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"archive.tdb"});
}

TEST_F(StatStoreTest, SummingDayCountsMissingHoursAsUnreliable) {
    set_now(hour_of(5, 3) + duration(0, 0, 10, 0));
    db().write_statistics(*stats, {value(*sum, hour_of(5, 0), statistics::hour, 5),
                                   value(*sum, hour_of(5, 1), statistics::hour, 7)});
    const stat_value v = db().read_stat_value(*sum, day_start(5), statistics::day, false);
    EXPECT_EQ(v.val, 12.0f);
    EXPECT_EQ(v.rel, 0.5f);
}

TEST_F(StatStoreTest, ExtremesComeFromTheFirstSubPeriodWithAValue) {
    db().write_statistics(*stats, {value(*avg, hour_of(5, 2), statistics::hour, 5, 1, 3, 8),
                                   value(*avg, hour_of(5, 4), statistics::hour, 6, 1, 4, 7)});
    const stat_value v = db().read_stat_value(*avg, day_start(5), statistics::day, false);
    EXPECT_EQ(v.min, 3.0f);
    EXPECT_EQ(v.max, 8.0f);
    EXPECT_FLOAT_EQ(v.val, 5.5f);
    EXPECT_EQ(v.rel, 0.2f);  // 2 of 10 hours
}

TEST_F(StatStoreTest, YearsAndQuartersFromMonthsCachedOnlyWhenOver) {
    set_now(timestamp(2024, 5, 10, 9));
    db().write_statistics(*stats, {value(*sum, timestamp(2024, 1, 1), statistics::month, 1),
                                   value(*sum, timestamp(2024, 2, 1), statistics::month, 2),
                                   value(*sum, timestamp(2024, 3, 1), statistics::month, 3),
                                   value(*sum, timestamp(2024, 4, 1), statistics::month, 4)});
    const stat_value q1 = db().read_stat_value(*sum, timestamp(2024, 1, 1), statistics::quarter, true);
    EXPECT_EQ(q1.val, 6.0f);
    EXPECT_EQ(q1.rel, 1.0f);
    EXPECT_EQ(stored(statistics::quarter), "1");
    const stat_value year = db().read_stat_value(*sum, timestamp(2024, 1, 1), statistics::year, true);
    EXPECT_EQ(year.val, 10.0f);
    EXPECT_EQ(year.rel, 0.8f);  // four of five months so far
    EXPECT_EQ(stored(statistics::year), "0");
}

TEST_F(StatStoreTest, DamagedValuesAndCalendarsAreReadWithoutFault) {
    db().write_statistics(*stats, {value(*sum, hour_of(5, 0), statistics::hour, 5, 1e30f),
                                   value(*sum, hour_of(5, 1), statistics::hour, 7)});
    struct case_t {
        const char* what;
        duration shift_length;
        timestamp now, time;
        statistics::period_t period;
        float val, rel;
    };
    const std::vector<case_t> cases{
        {"a reliability far above 1 counts as 100 per cent", duration(0, 8, 0, 0), hour_of(5, 1), day_start(5),
         statistics::day, 12, 1},
        {"a shift longer than a day has at most 24 hours", duration(0, 1000, 0, 0), hour_of(6, 6), day_start(5),
         statistics::shift, 0, 0},
        {"a time far before the calendar gives nothing", duration(0, 8, 0, 0), hour_of(5, 1),
         timestamp(std::numeric_limits<std::int64_t>::min() + 1), statistics::day, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        stats->position = stat_calendar(c.now, c.shift_length, duration());
        const stat_value v = db().read_stat_value(*sum, c.time, c.period, false);
        EXPECT_EQ(v.val, c.val);
        EXPECT_EQ(v.rel, c.rel);
    }
}

TEST_F(StatStoreTest, ClearFilters) {
    device& other = add_test_device(L"other");
    auto other_stats = other.get_statistics();
    other_stats->add_channel(0, 1, stat_type_average);
    db().write_stat_channels(*other_stats);
    other_stats->position = stats->position;
    db().write_statistics(*other_stats, {value((*other_stats)[0], day_start(2), statistics::day, 1)});
    db().write_statistics(*stats, {value(*avg, day_start(1), statistics::day, 1),
                                   value(*avg, day_start(2), statistics::day, 2),
                                   value(*avg, day_start(3), statistics::day, 3),
                                   value(*avg, day_start(2), statistics::hour, 4),
                                   value(*sum, day_start(2), statistics::day, 5)});

    db().clear_stat_data(*avg, avg->id, day_start(2), day_start(3), statistics::day);
    EXPECT_EQ(sql("SELECT val FROM stat_data ORDER BY val;"), "1.0\n1.0\n4.0\n5.0");
    db().clear_stat_data(*stats, -1, timestamp(), timestamp(), -1);
    EXPECT_EQ(sql("SELECT val FROM stat_data;"), "1.0");
}

TEST_F(StatStoreTest, ClosedDatabaseGivesZero) {
    const stat_channel c = *avg;
    db().close();
    EXPECT_EQ(db().read_stat_value(c, day_start(5), statistics::day, true), value(c, day_start(5), statistics::day, 0, 0));
    EXPECT_NO_THROW(db().clear_stat_data(c, 1, timestamp(), timestamp(), -1));
}

}  // namespace

namespace {

struct page_case {
    const char* name;
    statistics::period_t period;
    std::vector<timestamp> times;
    std::vector<statistics::period_t> periods;
};

}  // namespace

// The values a page reads after fetching it in one query are those its
// single reads give: stored ones, stored ones without data (computed anew),
// computed and cached ones, and values outside the page.
TEST_F(StatStoreTest, FetchedPageReadsAsSingleReads) {
    std::vector<stat_value> values;
    for (int h = 0; h < 24 * 5 + 9; ++h)
        values.push_back(value(*avg, timestamp(2024, 3, 1, h), statistics::hour, static_cast<float>(h % 7), 1, 1, 9));
    values.push_back(value(*avg, day_start(2), statistics::day, 5.5f, 1, 2, 8));
    values.push_back(value(*avg, day_start(3), statistics::day, 7, 0));  // stored without data
    values.push_back(value(*avg, timestamp(2024, 2, 1), statistics::month, 4.25f, 0.5f, 1, 7));
    values.push_back(value(*avg, hour_of(4, 3), statistics::shift, 2, 1));
    for (int h = 24; h < 24 * 4; h += 5)
        values.push_back(value(*sum, timestamp(2024, 3, 1, h), statistics::hour, static_cast<float>(h), 1));
    values.push_back(value(*sum, day_start(3), statistics::day, 30, 1));
    db().write_statistics(*stats, values);

    std::vector<timestamp> months, days, hours;
    for (int m = 1; m <= 12; ++m) months.push_back(timestamp(2024, m, 1));
    for (int k = 1; k <= 31; ++k) days.push_back(day_start(k));
    for (int h = 0; h < 26; ++h) hours.push_back(hour_of(4, 0) + duration(0, h, 0, 0));
    const std::vector<page_case> cases = {
        {"year", statistics::year, months, {statistics::month, statistics::quarter, statistics::year, statistics::day}},
        {"month", statistics::month, days, {statistics::day, statistics::decade, statistics::month, statistics::hour}},
        {"day", statistics::day, hours, {statistics::hour, statistics::shift, statistics::day}},
    };
    // One channel's page, or the pages of both fetched together (here or on
    // a thread of their own) and read in turns.
    enum fetch { one, both, both_ahead };
    for (const fetch f : {one, both, both_ahead})
        for (const page_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (f == one ? ", one channel" : f == both ? ", both" : ", both ahead"));
            const std::vector<const stat_channel*> channels =
                f != one ? std::vector<const stat_channel*>{avg, sum} : std::vector<const stat_channel*>{avg};
            std::vector<stat_value> fetched, single;
            {
                database::stat_value_lookup lookup(db());
                if (f == both)
                    lookup.fetch_pages(channels, c.times.front(), c.period);
                else if (f == both_ahead)
                    lookup.fetch_pages_ahead(channels, c.times.front(), c.period);
                else
                    lookup.fetch_page(*avg, c.times.front(), c.period);
                for (timestamp t : c.times)
                    for (statistics::period_t p : c.periods)
                        for (const stat_channel* ch : channels) fetched.push_back(lookup.read(*ch, t, p, true));
            }
            for (timestamp t : c.times)
                for (statistics::period_t p : c.periods)
                    for (const stat_channel* ch : channels) single.push_back(db().read_stat_value(*ch, t, p, true));
            EXPECT_EQ(fetched, single);
        }
}

// Pages fetched together are read in one state of the file, and a later
// fetch of one of them reads nothing again.
TEST_F(StatStoreTest, PagesFetchedTogetherAreReadOnce) {
    db().write_statistics(*stats, {value(*avg, day_start(2), statistics::day, 5, 1),
                                   value(*sum, day_start(2), statistics::day, 6, 1)});
    database::stat_value_lookup lookup(db());
    lookup.fetch_pages({avg, sum}, timestamp(2024, 3, 17), statistics::month);
    // Changed after the fetch: the lookup keeps what it read.
    sql("UPDATE stat_data SET val = 9;");
    lookup.fetch_page(*sum, timestamp(2024, 3, 17), statistics::month);
    EXPECT_EQ(lookup.read(*avg, day_start(2), statistics::day, false).val, 5.0f);
    EXPECT_EQ(lookup.read(*sum, day_start(2), statistics::day, false).val, 6.0f);
    // Another page of the channel is read anew.
    lookup.fetch_page(*sum, timestamp(2024, 3, 2), statistics::day);
    EXPECT_EQ(lookup.read(*sum, day_start(2), statistics::day, false).val, 9.0f);
}

// A long list of channels is read in parts: every page gets its own values,
// a channel listed twice is read once.
TEST_F(StatStoreTest, PagesOfManyChannelsFetchedTogether) {
    for (int n = 3; n <= 1202; ++n) stats->add_channel(0, n, stat_type_average);
    db().write_stat_channels(*stats);
    std::vector<stat_value> values;
    std::vector<const stat_channel*> channels;
    for (const stat_channel& c : *stats) {
        values.push_back(value(c, day_start(2), statistics::day, static_cast<float>(c.id), 1));
        channels.push_back(&c);
    }
    channels.push_back(channels.back());
    db().write_statistics(*stats, values);
    {
        database::stat_value_lookup lookup(db());
        lookup.fetch_pages(channels, timestamp(2024, 3, 17), statistics::month);
        // Changed after the fetch: the reads show what the fetch read.
        sql("UPDATE stat_data SET val = -1;");
        for (const stat_channel& c : *stats)
            ASSERT_EQ(lookup.read(c, day_start(2), statistics::day, false).val, static_cast<float>(c.id)) << c.id;
    }
    // Read ahead while another program changes the file: every page shows
    // the same state of it, and reads of the pages read first do not wait
    // for the last ones.
    database::stat_value_lookup lookup(db());
    lookup.fetch_pages_ahead(channels, timestamp(2024, 3, 17), statistics::month);
    sql("UPDATE stat_data SET val = -2;");
    const float first = lookup.read(*channels.front(), day_start(2), statistics::day, false).val;
    ASSERT_TRUE(first == -1.0f || first == -2.0f) << first;
    for (const stat_channel& c : *stats)
        ASSERT_EQ(lookup.read(c, day_start(2), statistics::day, false).val, first) << c.id;
    EXPECT_NO_THROW(lookup.finish_fetch());
}

// A reading on a thread of its own that fails reaches the reader once: at
// the first read that waits for it (or at finish_fetch), and never again.
TEST_F(StatStoreTest, AFailedReadAheadReachesTheReaderOnce) {
    db().write_statistics(*stats, {value(*avg, day_start(2), statistics::day, 5, 1)});
    for (const bool waited_by_a_read : {true, false}) {
        SCOPED_TRACE(waited_by_a_read ? "a read waits" : "finish_fetch waits");
        database::stat_value_lookup lookup(db());
        // The table the reading needs is gone (another program's schema).
        sql("ALTER TABLE stat_data RENAME TO gone;");
        lookup.fetch_pages_ahead({avg, sum}, timestamp(2024, 3, 17), statistics::month);
        if (waited_by_a_read)
            EXPECT_THROW(lookup.read(*avg, day_start(2), statistics::day, false), std::exception);
        else
            EXPECT_THROW(lookup.finish_fetch(), std::exception);
        EXPECT_NO_THROW(lookup.finish_fetch());
        sql("ALTER TABLE gone RENAME TO stat_data;");
        // The pages not read whole are read value by value.
        EXPECT_EQ(lookup.read(*avg, day_start(2), statistics::day, false).val, 5.0f);
    }
    // A lookup that ends while its reading goes on waits for it.
    {
        database::stat_value_lookup lookup(db());
        lookup.fetch_pages_ahead({avg, sum}, timestamp(2024, 3, 17), statistics::month);
    }
    EXPECT_EQ(db().read_stat_value(*avg, day_start(2), statistics::day, false).val, 5.0f);
}

// Pages read by ranges give what single reads give: channels with values
// missing, channels not asked for beside them (their values are never
// another's), channels without values, a channel object listed twice and a
// copy of it, values at the first time an archive holds, values of periods
// and times the page does not show (a decade or an hour at a month's start, a
// month stored in mid-month, the years before and after).
TEST_F(StatStoreTest, PagesReadByRangesGiveWhatSingleReadsGive) {
    for (int n = 3; n <= 6; ++n) stats->add_channel(0, n, stat_type_average);
    db().write_stat_channels(*stats);
    std::vector<const stat_channel*> c;
    for (const stat_channel& s : *stats) c.push_back(&s);
    const stat_channel copy = *c[0];
    set_now(timestamp(2024, 8, 14, 9));

    const timestamp first_time(1601, 1, 1);
    ASSERT_EQ(first_time.ticks(), 0);
    const auto month = [](int y, int m) { return timestamp(y, m, 1); };
    std::vector<stat_value> values = {
        // c[0]: some months stored, one of them without data, a quarter, and
        // values the year page does not show at its times or near them.
        value(*c[0], month(2024, 1), statistics::month, 10, 1, 1, 20),
        value(*c[0], month(2024, 2), statistics::month, 11, 0, 2, 21),
        value(*c[0], month(2024, 6), statistics::month, 12, 0.5f, 3, 22),
        value(*c[0], month(2024, 7), statistics::quarter, 40, 1, 4, 23),
        value(*c[0], month(2024, 3), statistics::decade, 7, 1),
        value(*c[0], month(2024, 4), statistics::hour, 8, 1),
        value(*c[0], month(2024, 5), statistics::day, 9, 1),
        value(*c[0], timestamp(2024, 2, 15), statistics::month, 99, 1),
        value(*c[0], timestamp(2024, 4, 1, 1), statistics::quarter, 98, 1),
        value(*c[0], month(2023, 12), statistics::month, 97, 1),
        value(*c[0], month(2025, 1), statistics::year, 96, 1),
        value(*c[0], timestamp(2024, 3, 11), statistics::decade, 6, 1),
        value(*c[0], timestamp(2024, 3, 2), statistics::day, 5, 1, 1, 2),
        // c[1] (asked for only in some cases) and c[3] (never): values at
        // the same times.
        value(*c[1], month(2024, 1), statistics::month, 50, 1),
        value(*c[1], month(2024, 1), statistics::year, 51, 1),
        value(*c[1], timestamp(2024, 3, 2), statistics::day, 52, 1),
        value(*c[3], month(2024, 6), statistics::month, 60, 1),
        value(*c[3], month(2024, 4), statistics::quarter, 61, 1),
        // c[4]: the archive's first time and the month after it.
        value(*c[4], first_time, statistics::month, 70, 1, 1, 2),
        value(*c[4], first_time, statistics::year, 71, 0.25f),
        value(*c[4], month(1601, 2), statistics::month, 72, 1),
        value(*c[4], timestamp(1601, 1, 11), statistics::decade, 73, 1),
        // c[5]: only the last month of the year and the first of the next.
        value(*c[5], month(2024, 12), statistics::month, 80, 1),
        value(*c[5], month(2025, 1), statistics::month, 81, 1),
    };
    db().write_statistics(*stats, values);

    struct page_case {
        const char* name;
        timestamp time;
        statistics::period_t period;
    };
    const std::vector<page_case> pages = {
        {"year 2024", timestamp(2024, 5, 20), statistics::year},
        {"year 2023", timestamp(2023, 12, 31), statistics::year},
        {"year 1601", first_time, statistics::year},
        {"March 2024", timestamp(2024, 3, 31), statistics::month},
        {"January 1601", first_time, statistics::month},
        {"2 March 2024", timestamp(2024, 3, 2, 23), statistics::day},
    };
    const std::vector<std::vector<const stat_channel*>> lists = {
        {c[0], c[2], c[4], c[5]},
        {c[5], c[0], &copy, c[0], c[1]},
        {c[2]},
    };
    // The times the page shows and some it does not.
    const auto times_of = [](const page_case& p) {
        const timestamp::date d = p.time.to_date();
        std::vector<timestamp> times;
        if (p.period == statistics::year)
            for (int m = 0; m <= 13; ++m) times.push_back(timestamp(d.year, m, 1));
        else if (p.period == statistics::month)
            for (int k = 0; k <= 32; ++k) times.push_back(timestamp(d.year, d.month, k));
        else
            for (int h = -1; h <= 24; ++h) times.push_back(timestamp(d.year, d.month, d.day, h));
        times.push_back(timestamp(d.year, 2, 15));
        times.push_back(timestamp(d.year, 4, 1, 1));
        return times;
    };
    for (const page_case& p : pages)
        for (const auto& list : lists) {
            const std::vector<timestamp> times = times_of(p);
            std::vector<stat_value> single;
            for (timestamp t : times)
                for (int period = statistics::hour; period <= statistics::year; ++period)
                    for (const stat_channel* ch : list) single.push_back(db().read_stat_value(*ch, t, period, false));
            // Fetched here, or read ahead on a thread of their own.
            for (const bool ahead : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(list.size()) + " channels" +
                             (ahead ? ", read ahead" : ""));
                std::vector<stat_value> ranged;
                database::stat_value_lookup lookup(db());
                if (ahead)
                    lookup.fetch_pages_ahead(list, p.time, p.period);
                else
                    lookup.fetch_pages(list, p.time, p.period);
                for (timestamp t : times)
                    for (int period = statistics::hour; period <= statistics::year; ++period)
                        for (const stat_channel* ch : list) ranged.push_back(lookup.read(*ch, t, period, false));
                ASSERT_EQ(ranged.size(), single.size());
                for (std::size_t k = 0; k < ranged.size(); ++k)
                    ASSERT_EQ(ranged[k], single[k]) << "time " << ranged[k].time.ticks() << ", period "
                                                    << ranged[k].period << ", channel " << ranged[k].id;
            }
        }
}
