/*
 * Checks how trend samples are packed into page rows of 128 slots in the trend_data table and how
 * they come back out. The fixture gives every test one device with one trend of a one-second
 * period. Samples go in through the database's page-writing call or through a page writer, the
 * rows and the stored range are then compared as SQL text, and the iterator reads the samples
 * back. The later tests feed the same path with decoded pages and with trend data read from
 * controller dump files. Refused input, damaged rows and a closed database are covered as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "core/datfile.h"
#include "database/trend_store.h"
#include "store_fixture.h"
#include "support/dump_files.h"

using store_test::StoreTest;

namespace {

const duration second(0, 0, 0, 1);
// 128 slots of one second make 128 s per page. These constants build on each other, so their order
// matters: objects at namespace scope in one file are initialised from top to bottom, and T0 needs
// this value.
const std::int64_t span = 128 * second.ticks();
// A page boundary of a trend with a one-second period and pages aligned on tick 0.
const timestamp T0(timestamp(2024, 3, 5, 10, 0, 0).ticks() / span * span);

class TrendStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        d = &add_test_device();
        auto part = d->get_trend_groups();
        trend_record r(d, 0);
        r.info.num = 0;
        r.info.name = L"T";
        r.info.period = second;
        r.info.low = 0;
        r.info.high = 100;
        part->records.items.push_back(r);
        db().write_trend_groups(*part);
        // This points into the group's own record list, so a test that adds a record must take the
        // pointer again, as growing the list may move its elements.
        trend = &part->records[0];
    }

    void store(const std::vector<trend_sample>& s) {
        db().write_trend_page(*trend, s.data(), static_cast<int>(s.size()));
    }
    // Both ends are inclusive: reading at(10) to at(12) gives three samples. A step above 1 thins
    // the result.
    std::vector<trend_sample> read(timestamp first, timestamp last, unsigned step = 1) {
        std::vector<trend_sample> out;
        for (database::trend_iterator it(*trend, db(), first, last, step); it.valid(); ++it) out.push_back(*it);
        return out;
    }
    std::vector<trend_sample> read_all(unsigned step = 1) {
        return read(timestamp(1), timestamp(std::numeric_limits<std::int64_t>::max() / 2), step);
    }
    // Gives one line per page row: seconds from T0 (a tick is 100 ns, hence the division by
    // 10000000), the two bitmaps in hex, and the number of 4-byte floats stored. Bit 0 of the
    // first byte is slot 0, so ten filled slots print as FF03.
    std::string rows() { return sql("SELECT (time - " + std::to_string(T0.ticks()) + ") / 10000000, hex(gm), hex(cm), "
                                     "length(data) / 4 FROM trend_data ORDER BY time;"); }
    std::string stored_range() { return sql("SELECT start, finish FROM trend;"); }

    device* d = nullptr;
    trend_record* trend = nullptr;
};

std::vector<trend_sample> series(timestamp from, int n, float value, int every = 1) {
    std::vector<trend_sample> s;
    for (int i = 0; i < n; ++i) s.push_back({from + duration(second.ticks() * i * every), value});
    return s;
}

timestamp at(int seconds) { return T0 + duration(second.ticks() * seconds); }

TEST_F(TrendStoreTest, PagesOfTheWorkedExamples) {
    struct case_t {
        const char* what;
        std::vector<trend_sample> samples;
        std::string rows;
        timestamp start, finish;
    };
    // The first filled slot of a page is marked changed even when the previous page ended on the
    // same value, so 130 equal samples give 01 in both rows and each page decodes alone. The start
    // is the page boundary, not the first sample: a sample in slot 5 gives at(0). As floats,
    // 1.0000001f is one step above 1.0 and counts as equal, while 1.0000002f is two steps above
    // and counts as a change.
    const std::vector<case_t> cases{
        {"one full page of a constant", series(at(0), 128, 5.0f), "0|FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|01|1", at(0),
         at(127)},
        {"130 samples", series(at(0), 130, 5.0f), "0|FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF|01|1\n128|03|01|1", at(0),
         at(129)},
        {"first sample in slot 5", series(at(5), 1, 1.0f), "0|20|20|1", at(0), at(5)},
        {"1.0 then 1.0000001 is one value", {{at(0), 1.0f}, {at(1), 1.0000001f}}, "0|03|01|1", at(0), at(1)},
        {"1.0 then 1.0000002 are two", {{at(0), 1.0f}, {at(1), 1.0000002f}}, "0|03|03|2", at(0), at(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one trend, so the rows of the previous case have to go first or they
        // would show up in rows().
        db().clear_trend_data(*trend, false);
        store(c.samples);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(trend->start, c.start);
        EXPECT_EQ(trend->finish, c.finish);
        EXPECT_EQ(stored_range(), std::to_string(c.start.ticks()) + "|" + std::to_string(c.finish.ticks()));
        // What was stored comes back sample for sample.
        EXPECT_EQ(read_all().size(), c.samples.size());
    }
}

TEST_F(TrendStoreTest, GapStoresOnlyPagesThatHoldSamples) {
    std::vector<trend_sample> s = series(at(0), 3, 5.0f);
    s.push_back({at(300), 7.0f});
    store(s);
    // 300 s is slot 44 of the page at 256 s.
    EXPECT_EQ(sql("SELECT (time - " + std::to_string(T0.ticks()) + ") / 10000000 FROM trend_data ORDER BY time;"),
              "0\n256");
    const auto back = read_all();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3], (trend_sample{at(300), 7.0f}));
}

TEST_F(TrendStoreTest, NewSampleReplacesItsSlotAndKeepsTheOthers) {
    store(series(at(0), 10, 5.0f));
    store({{at(4), 9.0f}});
    const auto back = read_all();
    ASSERT_EQ(back.size(), 10u);
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].value, i == 4 ? 9.0f : 5.0f) << i;
    // 0x31 has bits 0, 4 and 5 set: 5.0 begins in slot 0, 9.0 in slot 4, and 5.0 again in slot 5.
    // Replacing one slot inside a constant stretch therefore takes three stored values instead of
    // one.
    EXPECT_EQ(rows(), "0|FF03|31|3");
}

TEST_F(TrendStoreTest, RowAfterTheStoredEndIsMergedNotLost) {
    store(series(at(0), 10, 5.0f));
    // Another program left a row after the trend's end: slot 5 of the next page, 7.0.
    sql("INSERT INTO trend_data VALUES(" + std::to_string(trend->id) + ", " + std::to_string(at(128).ticks()) +
        ", X'20', X'20', X'0000E040');");
    // The trend's range ends at at(9), so the range alone gives no hint of the row at 128 s; the
    // writer has to merge with what the table holds. The merged bitmap 0x27 is slots 0, 1, 2 and
    // 5, and 0x21 marks slots 0 and 5 as the places where 6.0 and 7.0 begin.
    store(series(at(128), 3, 6.0f));
    // Slots 0-2 of 6.0 and the stored slot 5 of 7.0.
    EXPECT_EQ(rows(), "0|FF03|01|1\n128|27|21|2");
}

TEST_F(TrendStoreTest, IteratorRangesAndSteps) {
    std::vector<trend_sample> s;
    for (int i = 0; i < 128; ++i) s.push_back({at(i), static_cast<float>(i)});
    store(s);
    EXPECT_EQ(read_all(1), s);
    const auto even = read_all(2);
    ASSERT_EQ(even.size(), 64u);
    // With a step of 2 only the first sample of each pair is kept, although the values of the pair
    // differ.
    for (std::size_t i = 0; i < even.size(); ++i) EXPECT_EQ(even[i], s[2 * i]);
    // A step beyond the page size of 128 gives the same result as 128, and a step of 0 the same as
    // 1.
    EXPECT_EQ(read_all(200), read_all(128));
    EXPECT_EQ(read_all(0), s);
    // A first before the start begins at the start; a range inside a page is cut on both sides.
    EXPECT_EQ(read(at(-1000), at(3)), std::vector<trend_sample>(s.begin(), s.begin() + 4));
    EXPECT_EQ(read(at(10), at(12)), std::vector<trend_sample>(s.begin() + 10, s.begin() + 13));
}

TEST_F(TrendStoreTest, ThinningYieldsDistinctSamplesInTimeOrder) {
    // Windows of three: [5 9 1] [4 4 4] [2 0 8] ...
    const float v[] = {5, 9, 1, 4, 4, 4, 2, 0, 8};
    std::vector<trend_sample> s;
    for (int i = 0; i < 9; ++i) s.push_back({at(i), v[i]});
    store(s);
    // The flat window [4 4 4] shrinks to its first sample, s[3], while the other two windows hold
    // three different values and keep all of them, in time order rather than in order of value.
    EXPECT_EQ(read_all(3), (std::vector<trend_sample>{s[0], s[1], s[2], s[3], s[6], s[7], s[8]}));

    // Random-looking data over several pages: never a sample twice, never back in time.
    db().clear_trend_data(*trend, false);
    std::vector<trend_sample> many;
    // Multiplying by 37 modulo 101 scatters the values but repeats exactly on each run. The 1000
    // samples cover eight pages, the last one partly filled.
    for (int i = 0; i < 1000; ++i) many.push_back({at(i), static_cast<float>((i * 37) % 101)});
    store(many);
    for (unsigned step : {3u, 5u, 16u, 128u}) {
        const auto thin = read_all(step);
        ASSERT_FALSE(thin.empty());
        for (std::size_t i = 1; i < thin.size(); ++i) ASSERT_LT(thin[i - 1].time, thin[i].time) << step;
    }
}

TEST_F(TrendStoreTest, NaNIsAChangeOfValue) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    store({{at(0), nan}, {at(1), 3.0f}, {at(2), nan}, {at(3), nan}, {at(4), 4.0f}});
    // NaN compares unequal even to itself, so a plain comparison would store a new value for slot
    // 3. Here a NaN after a NaN is no change: 0x17 marks slots 0, 1, 2 and 4, which makes four
    // values for five samples.
    EXPECT_EQ(rows(), "0|1F|17|4");
    const auto back = read_all();
    ASSERT_EQ(back.size(), 5u);
    EXPECT_TRUE(std::isnan(back[0].value));
    EXPECT_EQ(back[1].value, 3.0f);
    EXPECT_TRUE(std::isnan(back[2].value));
    EXPECT_TRUE(std::isnan(back[3].value));
    EXPECT_EQ(back[4].value, 4.0f);
}

TEST_F(TrendStoreTest, EarlierSampleMovesTheStartByWholePages) {
    store(series(at(0), 3, 5.0f));
    store({{at(-10), 1.0f}});
    // at(-10) lies in slot 118 of the page that begins at at(-128), so the start moves back by one
    // full page and not by ten seconds. The finish stays, because the new sample is earlier.
    EXPECT_EQ(trend->start, at(-128));
    EXPECT_EQ(trend->finish, at(2));
    // Both rows stay on one page grid: no two pages overlap.
    EXPECT_EQ(sql("SELECT (time - " + std::to_string(T0.ticks()) + ") / 10000000 FROM trend_data ORDER BY time;"),
              "-128\n0");
    // Writing into the old page after the start has moved must find the same row again; with a
    // shifted grid it would add a third one.
    store({{at(1), 6.0f}});
    const auto back = read_all();
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], (trend_sample{at(-10), 1.0f}));
    EXPECT_EQ(back[2], (trend_sample{at(1), 6.0f}));
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend_data;"), "2");
}

TEST_F(TrendStoreTest, UnusablePeriodsAndTimesAreRefusedAndReadAsNothing) {
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    struct case_t {
        const char* what;
        duration period;
        timestamp start, finish;
        std::vector<trend_sample> samples;
        bool trend_unusable;
    };
    const auto three = series(at(0), 3, 1.0f);
    // A page spans 128 periods, so a period of huge / 64 would need about twice the largest 64-bit
    // tick count. The last case has a usable trend and a good first sample, yet nothing may be
    // stored: one bad time refuses the whole call.
    const std::vector<case_t> cases{
        {"no period", duration(0), at(0), at(100), three, true},
        {"negative period", duration(-5), at(0), at(100), three, true},
        {"period beyond the page arithmetic", duration(huge / 64), at(0), at(100), three, true},
        {"damaged stored start", second, timestamp(-huge), at(100), three, true},
        {"damaged stored finish", second, at(0), timestamp(huge), three, true},
        {"sample time at the end of the scale", second, at(0), at(100), {{at(0), 1.0f}, {timestamp(huge), 2.0f}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The values are set on the record in memory only, so each case replaces those of the one
        // before without touching the trend table.
        trend->info.period = c.period;
        trend->start = c.start;
        trend->finish = c.finish;
        EXPECT_THROW(store(c.samples), exception);
        EXPECT_EQ(sql("SELECT COUNT(*) FROM trend_data;"), "0");
        // A stored page under such a trend is never walked.
        sql("INSERT OR IGNORE INTO trend_data VALUES(" + std::to_string(trend->id) + ", " +
            std::to_string(at(0).ticks()) + ", X'FF', X'01', X'0000A040');");
        if (c.trend_unusable) {
            EXPECT_TRUE(read(timestamp(-huge), timestamp(huge)).empty());
        }
        sql("DELETE FROM trend_data;");
    }
}

TEST_F(TrendStoreTest, WholeScaleRangeReadsEverySample) {
    const auto s = series(at(0), 130, 3.0f);
    store(s);
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    // The lower bound is the smallest 64-bit value. Cutting the range to the trend's own start and
    // finish must work from there without overflowing.
    EXPECT_EQ(read(timestamp(-huge - 1), timestamp(huge)), s);
}

TEST_F(TrendStoreTest, PageWriterKeepsItsStatementsAcrossCallsAndTrends) {
    auto part = d->get_trend_groups();
    trend_record other(d, 0);
    other.info.num = 1;
    other.info.name = L"U";
    other.info.period = duration(0, 0, 0, 2);
    part->records.items.push_back(other);
    db().write_trend_groups(*part);
    // Adding the second record may have moved the first, so the pointer is renewed before either
    // trend is used.
    trend = &part->records[0];
    trend_record& second_trend = part->records[1];

    // At one second, 300 samples fill 128 + 128 + 44 slots, so three rows. At two seconds a page
    // covers 256 s, and 198 samples fill 128 + 70 slots, so two rows.
    const auto a = series(at(0), 300, 4.0f), b = series(at(0), 198, 6.0f, 2);
    {
        database::trend_page_writer writer(db());
        // Calls alternate between the trends, and blocks of 100 and 66 samples end in the middle
        // of a page. Each call must therefore use its own trend's id and period and add to the row
        // an earlier call left half filled. For i = 100 the second trend's block begins at sample
        // 66.
        for (std::size_t i = 0; i < a.size(); i += 100) {
            writer.write(*trend, a.data() + i, 100);
            writer.write(second_trend, b.data() + i / 100 * 66, 66);
        }
    }
    EXPECT_EQ(read_all(), a);
    EXPECT_EQ(sql("SELECT trend_id, COUNT(*) FROM trend_data GROUP BY trend_id;"),
              std::to_string(trend->id) + "|3\n" + std::to_string(second_trend.id) + "|2");
    EXPECT_EQ(sql("SELECT start, finish FROM trend WHERE num = 1;"),
              std::to_string(second_trend.start.ticks()) + "|" + std::to_string(b[197].time.ticks()));
}

// A decoded page: `n` samples one second apart from `first`, those in
// `empty` missing, values counting up from `from` (one change in `every`).
trend_run run_of(timestamp first, int n, float from, std::vector<std::pair<int, int>> empty = {}, int every = 1) {
    trend_run r;
    r.first = first;
    r.period = second;
    for (int i = 0; i < n; ++i) {
        // The integer division holds a value for `every` slots: with from = 1 and every = 17,
        // slots 0 to 16 are 1.0 and slots 17 to 33 are 2.0.
        r.values.push_back(from + static_cast<float>(i / every));
        r.present.push_back(1);
    }
    // Each pair is half open, so {0, 3} empties samples 0, 1 and 2. Their numbers stay in values;
    // only present tells that they do not count.
    for (auto [a, b] : empty)
        for (int i = a; i < b; ++i) r.present[static_cast<std::size_t>(i)] = 0;
    return r;
}

// A decoded page goes in as the list of its present samples would: the same
// rows, the same range, the stored slots under its empty samples kept.
TEST_F(TrendStoreTest, DecodedPagesStoreAsTheirSamplesDo) {
    struct case_t {
        const char* what;
        std::vector<trend_sample> before;
        std::vector<trend_run> runs;
    };
    // A run of 704 samples is five and a half rows, so a run that begins at at(704) goes on in
    // slot 64 of the row at 640 s. In the last case the run is spaced three seconds apart on a
    // one-second trend, so neighbouring samples land three slots apart.
    const std::vector<case_t> cases{
        {"a page-table page on an empty trend", {}, {run_of(at(0), 704, 1.0f, {}, 17)}},
        {"pages in a row, the second going on in the first's last row", {},
         {run_of(at(0), 704, 1.0f), run_of(at(704), 704, 3.0f, {}, 5)}},
        {"starting in slot 5", {}, {run_of(at(5), 300, 2.0f)}},
        {"empty samples at both ends, inside a row and over whole rows", {},
         {run_of(at(0), 704, 1.0f, {{0, 3}, {40, 41}, {130, 400}, {690, 704}}, 3)}},
        {"nothing present", series(at(0), 10, 5.0f), {run_of(at(200), 50, 1.0f, {{0, 50}})}},
        {"over stored rows: empty samples keep the stored values", series(at(0), 400, 9.0f),
         {run_of(at(100), 200, 1.0f, {{0, 10}, {50, 180}})}},
        {"before the stored start", series(at(1000), 20, 9.0f), {run_of(at(500), 300, 1.0f, {{200, 210}})}},
        {"after the stored end, past a gap", series(at(0), 20, 9.0f), {run_of(at(5000), 100, 1.0f)}},
        {"a NaN between values", {}, {[] {
             trend_run r = run_of(at(0), 20, 1.0f);
             r.values[7] = std::numeric_limits<float>::quiet_NaN();
             return r;
         }()}},
        {"spaced otherwise than the trend", {}, {[] {
             trend_run r = run_of(at(0), 200, 1.0f, {{3, 4}});
             r.period = duration(0, 0, 0, 3);
             return r;
         }()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both ways start from a cleared trend holding the same earlier samples, so a difference
        // in the text can only come from the way the runs are written.
        auto run_through = [&](bool as_runs) {
            db().clear_trend_data(*trend, false);
            if (!c.before.empty()) store(c.before);
            // The writes of a case share this transaction, which is committed before the tables
            // are read.
            sqlitepp::transaction t(db().session());
            database::trend_page_writer writer(db());
            for (const trend_run& r : c.runs) {
                if (as_runs) {
                    writer.write_within(*trend, r);
                } else {
                    const auto samples = r.samples();
                    writer.write_within(*trend, samples.data(), static_cast<int>(samples.size()));
                }
            }
            t.commit();
            // The raw bytes of bitmaps and data are compared, not just the decoded samples, along
            // with the range both in the trend table and in the record in memory.
            return sql("SELECT time, hex(gm), hex(cm), hex(data) FROM trend_data ORDER BY time;") + "\n" +
                   stored_range() + "\n" + std::to_string(trend->start.ticks()) + "|" +
                   std::to_string(trend->finish.ticks());
        };
        const std::string samples = run_through(false), runs = run_through(true);
        EXPECT_EQ(runs, samples);
        EXPECT_NE(samples.find('|'), std::string::npos);
    }
}

TEST_F(TrendStoreTest, DecodedPageBeyondTheTimeScaleIsRefused) {
    // The run's spacing equals the trend's period, so the refusal is not about a mismatch. These
    // three times still fit in 64 bits but lie too far out to be accepted.
    trend_run r = run_of(timestamp(std::numeric_limits<std::int64_t>::max() / 4), 3, 1.0f);
    r.period = trend->info.period = duration(std::int64_t{1} << 40);
    sqlitepp::transaction t(db().session());
    database::trend_page_writer writer(db());
    EXPECT_THROW(writer.write_within(*trend, r), exception);
    // Now the sum itself overflows: the last sample lies nearly 2^60 ticks after a start that is
    // 10 ticks below the largest value.
    r.first = timestamp(std::numeric_limits<std::int64_t>::max() - 10);
    r.values.resize(1u << 20, 1.0f);
    r.present.resize(1u << 20, 1);
    EXPECT_THROW(writer.write_within(*trend, r), exception);
    // The transaction can still be committed after both refusals, and it holds no rows.
    t.commit();
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend_data;"), "0");
}

TEST_F(TrendStoreTest, ForeignPageWithoutAFirstChangeIsReadWithoutFault) {
    store({{at(0), 1.0f}});
    // Slots 0 and 1 good, only slot 1 marked changed: slot 0 has no value of its own.
    sql("UPDATE trend_data SET gm = X'03', cm = X'02', data = X'0000A040';");
    // The finish is moved in memory so that slots 1 and 2 fall inside the range; after the single
    // store it would still be at(0).
    trend->finish = at(2);
    const auto back = read_all();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], (trend_sample{at(1), 5.0f}));
    // More changed bits than stored values: the slots without a value are dropped.
    sql("UPDATE trend_data SET gm = X'07', cm = X'07', data = X'0000A040';");
    // One float serves three changed bits: slot 0 takes 5.0, and slots 1 and 2 find no value.
    EXPECT_EQ(read_all().size(), 1u);
}

TEST_F(TrendStoreTest, ClearAndDelete) {
    store(series(at(0), 200, 2.0f));
    db().clear_trend_data(*trend, true);
    EXPECT_TRUE(trend->start.is_null());
    EXPECT_TRUE(trend->finish.is_null());
    EXPECT_EQ(stored_range(), "0|0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend_data;"), "0");
    EXPECT_TRUE(read_all().empty());

    // A cleared trend takes samples again, which also gives delete_trend data rows to remove along
    // with the trend's own row.
    store(series(at(0), 200, 2.0f));
    db().delete_trend(*trend, false);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend;"), "0");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM trend_data;"), "0");
}

// Writing, clearing and deleting do nothing quietly when the database is closed, and the record's
// start stays null. Reading differs: constructing the iterator throws.
TEST_F(TrendStoreTest, ClosedDatabaseStoresNothing) {
    db().close();
    trend_record r;
    r.info.period = second;
    const auto s = series(at(0), 3, 1.0f);
    EXPECT_NO_THROW(db().write_trend_page(r, s.data(), 3));
    EXPECT_TRUE(r.start.is_null());
    EXPECT_NO_THROW(db().clear_trend_data(r, true));
    EXPECT_NO_THROW(db().delete_trend(r, true));
    EXPECT_THROW(database::trend_iterator(r, db(), at(0), at(5), 1), sqlitepp::session_not_open);
}

// ---- trend data read from a controller's dump files into the archive

// 12-bit samples packed two per three bytes; 0xFFF is an empty sample.
support::bytes pack12(const std::vector<unsigned>& samples, std::size_t page_size) {
    support::bytes page(page_size, 0xFF);
    // The pair 0x234 and 0x561 becomes the bytes 34 52 61: low byte, both high halves, low byte.
    // An odd last sample is paired with 0xFFF, and the 0xFF fill makes every unused triple read as
    // two empty samples. The bound stops before a triple that would not fit whole.
    for (std::size_t i = 0; i < samples.size() && i / 2 * 3 + 2 < page_size; i += 2) {
        const unsigned a = samples[i], b = i + 1 < samples.size() ? samples[i + 1] : 0xFFF;
        const std::size_t t = i / 2 * 3;
        page[t] = static_cast<std::uint8_t>(a & 0xFF);
        page[t + 1] = static_cast<std::uint8_t>((a >> 8) | ((b >> 8) << 4));
        page[t + 2] = static_cast<std::uint8_t>(b & 0xFF);
    }
    return page;
}

TEST_F(TrendStoreTest, PagesReadFromDumpFilesComeBackThroughTheIterator) {
    // The readers' store comes from opening the file, whatever the linker kept.
    set_trend_page_store(nullptr);
    // Device and trend are fetched again from the reopened database below, since the old pointers
    // need not survive it.
    reopen();
    d = &db().devices()[0];
    trend = &d->get_trend_groups()->records[0];
    ASSERT_EQ(installed_trend_page_store(), &database_trend_page_store());

    constexpr std::uint32_t page_size = 1056;  // 352 triples, 704 samples
    support::dump_image image;
    image.ident = store_test::test_mod();
    image.page_size = page_size;
    // Every slot with i % 50 == 7 is empty. The others are taken modulo 4095, so they reach at
    // most 4094 and cannot be mistaken for the empty mark 0xFFF.
    std::vector<std::vector<unsigned>> raw(3);
    for (std::size_t p = 0; p < raw.size(); ++p)
        for (unsigned i = 0; i < 704; ++i) raw[p].push_back(i % 50 == 7 ? 0xFFF : (i * 13 + p * 101) % 4095);
    // Each entry ties a start time to a flash page number: pages 40, 41 and 42 begin at 0, 704 and
    // 1408 s and so join without a gap.
    trend->fat.entries.clear();
    for (std::size_t p = 0; p < raw.size(); ++p) {
        image.flash_pages[static_cast<std::uint32_t>(40 + p)] = pack12(raw[p], page_size);
        trend->fat.entries.push_back({at(static_cast<int>(704 * p)), static_cast<std::uint32_t>(40 + p)});
    }
    const auto eepr = support::write_dump_files(dir.path() / "dump", "0042", image);

    silent_hook hook;
    comm::datfile files(eepr, &hook, nullptr);
    files.dump = true;
    read_trend_data(*d->get_trend_groups(), files, {trend_selection{}});

    // Built without the reader: raw 13 on the trend's scale of 0 to 100 is 100 * (13 / 4094.5),
    // about 0.32. The values are compared exactly, so the order of the float operations here
    // matters.
    std::vector<trend_sample> expected;
    for (std::size_t p = 0; p < raw.size(); ++p)
        for (std::size_t i = 0; i < raw[p].size(); ++i)
            if (raw[p][i] != 0xFFF)
                expected.push_back({at(static_cast<int>(704 * p + i)), 100.0f * (static_cast<float>(raw[p][i]) / 4094.5f)});
    const auto back = read_all();
    ASSERT_EQ(back.size(), expected.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(back[i].time, expected[i].time) << i;
        ASSERT_EQ(back[i].value, expected[i].value) << i;
    }
    EXPECT_EQ(trend->finish, expected.back().time);

    // The dump text lies next to the archive.
    std::ifstream dump(dir.path() / "trend-1.dump.txt");
    std::string first_line, second_line;
    std::getline(dump, first_line);
    // The second call overwrites the first on purpose: the heading of the first data page is the
    // file's second line.
    std::getline(dump, first_line);
    std::getline(dump, second_line);
    EXPECT_EQ(first_line, "*** Data page 40 ***");
    const std::string t0 = trend_dump::time_text(at(0));
    // The 12 characters beside the time text are "0000 " (5) and " data: " (7).
    EXPECT_EQ(second_line.substr(0, 12 + t0.size()), "0000 " + t0 + " data: ");
}

TEST_F(TrendStoreTest, ReadingWithNoArchiveOpenIsRefused) {
    // Adding a device (the fixture's) put the archive's store in place.
    EXPECT_EQ(installed_trend_page_store(), &database_trend_page_store());
    auto loose = test_family::make_device();
    trend_record r(loose.get(), 0);
    r.info.period = second;
    r.fat.entries.push_back({at(0), 3});
    loose->get_trend_groups()->records.items.push_back(r);
    db().close();
    test_family::memory_protocol p(nullptr, 6);
    p.page(3) = {0x34, 0x12, 0x56, 0xFF, 0xFF, 0xFF};
    EXPECT_THROW(read_trend_data(*loose->get_trend_groups(), p, {trend_selection{}}), no_trend_store);
    // The refusal comes before any page is requested from the protocol, so no transfer is started
    // whose result could not be stored.
    EXPECT_TRUE(p.page_reads.empty());
}

}  // namespace
