/*
 * Runs the trend readers against a simulated controller memory and checks which pages they fetch,
 * what they decode and what they write as dump text. read_trend_data walks the device's trends,
 * reads pages through the protocol and hands decoded samples to a store, which here just records
 * them. Two layouts are covered: a page table with 12-bit samples, read from old to new, and a
 * ring with 16-bit samples, read from new to old. The order of page reads is itself an
 * expectation, since it shows where a walk starts, looks ahead and stops.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/trend_data.h"
#include "support/test_family.h"

namespace {

using test_family::bytes;

// Keeps what the readers store instead of writing an archive.
class recording_store : public trend_page_store {
public:
    // The record arrives writable, but nothing in it is changed here, so storing a page does not
    // move the trend's finish the way a test has set it.
    void write_trend_page(trend_record& r, const std::vector<trend_sample>& samples) override {
        pages.push_back(samples);
        numbers.push_back(r.info.num);
        calls += "w";
    }
    // Writes and commits go into one string, so their order shows: "wcwcwc" means that each page
    // is committed before the next is written.
    void commit_point() override { calls += "c"; }
    std::filesystem::path dump_folder() const override { return folder; }

    std::vector<std::vector<trend_sample>> pages;
    std::vector<std::int32_t> numbers;
    std::string calls;
    std::filesystem::path folder;
};

const duration second(0, 0, 0, 1);

timestamp clock_time(int h, int m, int s) { return timestamp(2024, 3, 5, h, m, s); }

class TrendDataTest : public ::testing::Test {
protected:
    // Gives back a reference to the last record of the list. Adding another trend can move the
    // records, so an earlier reference must be fetched again afterwards.
    trend_record& add_trend(device& d, std::int32_t num) {
        auto part = d.get_trend_groups();
        trend_record r(&d, 0);
        r.info.num = num;
        // The blanks around the name are deliberate: the status lines are expected to show it
        // trimmed, as "T0".
        r.info.name = L"  T" + std::to_wstring(num) + L" ";
        r.info.period = second;
        r.info.low = 0;
        r.info.high = 100;
        part->records.items.push_back(r);
        return part->records.items.back();
    }

    test_family::recording_hook hook;
    recording_store store;
};

// ---- page-table layout

class PageTableTest : public TrendDataTest {
protected:
    // 704 seconds are 11:44, so the pages start at 09:00:00, 09:11:44, 09:23:28, 09:35:12,
    // 09:46:56 and 09:58:40. The expected page lists below follow from these times.
    void SetUp() override {
        d = test_family::make_device();
        trend = &add_trend(*d, 0);
        // Six pages of 704 one-second samples from 09:00:00, in flash pages 10..15.
        for (std::uint32_t k = 0; k < 6; ++k)
            trend->fat.entries.push_back({clock_time(9, 0, 0) + duration(second.ticks() * 704 * k), 10 + k});
    }
    std::vector<std::uint32_t> pages_read(const trend_selection& s) {
        // A new protocol for each call keeps page_reads to that call, while hook and store go on
        // collecting through the test. 1056 bytes hold the 704 samples of 12 bits that the table's
        // spacing assumes.
        test_family::memory_protocol p(&hook, 1056);
        read_trend_data(*d->get_trend_groups(), p, {s}, store);
        return p.page_reads;
    }

    std::unique_ptr<device> d;
    trend_record* trend = nullptr;
};

// An empty selection still counts as selected and means "continue after what is stored". Going
// back two pages' worth of time reads the last stored stretch again.
TEST_F(PageTableTest, WithoutAStartOnlyTheNewPagesAreRead) {
    trend->finish = clock_time(10, 0, 0);
    // finish - 2 x 704 s = 09:36:32, in the page of 09:35:12.
    EXPECT_EQ(pages_read({}), (std::vector<std::uint32_t>{13, 14, 15}));
    // Progress: planned for all six pages, the three not read are counted at the end.
    EXPECT_EQ(hook.totals, std::vector<unsigned>{6});
    EXPECT_EQ(hook.position, 6u);
    EXPECT_EQ(store.calls, "wcwcwc");
}

// A chosen start overrides finish, so pages already stored are read again. 09:20:00 falls in the
// page of 09:11:44, hence page 11; an end time left empty sets no upper bound. An end equal to the
// first page's time is the exception to the rule that a page starting at the end time is included.
TEST_F(PageTableTest, ChosenRangeSetsTheBounds) {
    trend->finish = clock_time(10, 0, 0);
    struct case_t {
        const char* what;
        trend_selection s;
        std::vector<std::uint32_t> pages;
    };
    const std::vector<case_t> cases{
        {"from inside a page starts with that page", {true, clock_time(9, 20, 0), {}}, {11, 12, 13, 14, 15}},
        {"from at a page time starts there", {true, clock_time(9, 23, 28), {}}, {12, 13, 14, 15}},
        {"to at a page time includes that page", {true, clock_time(9, 0, 0), clock_time(9, 23, 28)}, {10, 11, 12}},
        {"to inside a page ends before the next one", {true, clock_time(9, 0, 0), clock_time(9, 20, 0)}, {10, 11}},
        {"to at the first page's time reads nothing", {true, clock_time(9, 0, 0), clock_time(9, 0, 0)}, {}},
        {"not selected", {false, {}, {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pages_read(c.s), c.pages);
    }
}

// There is one selection for two trends. The second is still announced in the status, but its page
// 30 is not requested. With finish left unset, the first trend is read whole.
TEST_F(PageTableTest, ShortSelectionLeavesTheOtherTrendsUnread) {
    trend_record& second_trend = add_trend(*d, 1);
    second_trend.fat.entries.push_back({clock_time(9, 0, 0), 30});
    // Adding the second trend may have moved the records, so the fixture's pointer is renewed.
    trend = &d->get_trend_groups()->records[0];
    EXPECT_EQ(pages_read({}).size(), 6u);
    EXPECT_EQ(store.numbers, std::vector<std::int32_t>(6, 0));
    EXPECT_EQ(hook.statuses.front(), "Trend \"T0\" data reading");
    EXPECT_EQ(hook.statuses.back(), "Trend \"T1\" data reading");
}

TEST(TrendPageDecoding, TwelveBitSamples) {
    trend::information info;
    info.period = second;
    info.low = 0;
    info.high = 100;
    const bytes page{0x34, 0x12, 0x56, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xAB};
    const auto s = trend_page::decode_12bit(page.data(), page.size(), clock_time(9, 0, 0), info);
    ASSERT_EQ(s.size(), 4u);
    // Three bytes hold two samples, and the middle byte gives the top four bits of both: 34 12 56
    // splits into 0x234 = 564 and 0x156 = 342. The raw value is divided by 4094.5 and scaled
    // between low and high.
    EXPECT_EQ(s[0], (trend_sample{clock_time(9, 0, 0), 100.0f * (564.0f / 4094.5f)}));
    EXPECT_EQ(s[1], (trend_sample{clock_time(9, 0, 1), 100.0f * (342.0f / 4094.5f)}));
    // FF FF FF: two empty samples that still take their two periods; the tail byte is not used.
    EXPECT_EQ(s[2], (trend_sample{clock_time(9, 0, 4), 0.0f}));
    EXPECT_EQ(s[3].time, clock_time(9, 0, 5));
    // 1056 bytes at 1.5 bytes a sample give 704. In a 16-bit page four bytes go to the time first:
    // (264 - 4) / 2 = 130.
    EXPECT_EQ(trend_page::samples_per_page(1056, true), 704u);
    EXPECT_EQ(trend_page::samples_per_page(264, false), 130u);
}

TEST(TrendPageDecoding, SixteenBitSamples) {
    trend::information info;
    info.period = duration(0, 0, 0, 2);
    info.low = -10;
    info.high = 10;
    // The first four bytes are the page's own time and are skipped, as the start is passed in. FF
    // FF is an empty sample that still takes its 2 seconds, 00 80 is 32768 with the low byte
    // first, and the odd last byte is left over.
    const bytes page{0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x80, 0x01};
    const auto s = trend_page::decode_16bit(page.data(), page.size(), clock_time(9, 0, 0), info);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], (trend_sample{clock_time(9, 0, 2), -10.0f + 20.0f * (32768.0f / 65534.5f)}));
}

// ---- ring layout

class RingTest : public TrendDataTest {
protected:
    static constexpr std::uint32_t page_size = 264;
    static constexpr std::uint32_t current_at = 0x180000;

    // The ring reader is chosen by the device's trend layout, so the assertion guards the whole
    // fixture: with a plain layout the tests would run the other reader. The current page starts
    // out filled with 0xFF and thus empty.
    void SetUp() override {
        d = test_family::make_device(model_family::orvan27_3, {'Q', 1, 1, 'A', 0, 0, 0});
        ASSERT_FALSE(d->plain_trend_layout());
        trend = &add_trend(*d, 0);
        trend->info.ring_first = 0;
        trend->info.ring_size = 4;
        p.put(current_at, bytes(page_size, 0xFF));
    }
    // A ring page whose first sample is at the time, with n samples of value v.
    bytes ring_page(timestamp t, int n, std::uint16_t v) {
        const auto d = t.to_date();
        const auto tm = t.to_time();
        bytes page = test_family::packed_time(d.year, d.month, d.day, tm.hour, tm.minute, tm.second);
        page.resize(page_size, 0xFF);
        // Low byte first, from byte 4 on. The rest of the page stays 0xFF and decodes as no
        // samples; n may be 130 at most, which fills the 264 bytes exactly.
        for (int i = 0; i < n; ++i) page[4 + 2 * i] = v & 0xFF, page[5 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
        return page;
    }
    // p belongs to the fixture and gathers reads over the whole test, so a test calls this once.
    std::vector<std::uint32_t> read(const trend_selection& s = {}) {
        read_trend_data(*d->get_trend_groups(), p, {s}, store);
        return p.page_reads;
    }

    std::unique_ptr<device> d;
    trend_record* trend = nullptr;
    test_family::memory_protocol p{&hook, page_size};
};

// The head is one past the newest page. With the head at 0 the page before it is the last of the
// ring, 2048 + 3 = 2051, and the walk goes down from there.
TEST_F(RingTest, HeadAtTheFirstPageStartsAtTheLastAndWalksDown) {
    for (std::uint32_t k = 0; k < 4; ++k) p.page(2048 + k) = ring_page(clock_time(9, k, 0), 3, 100);
    trend->info.ring_head = 0;
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{2051, 2050, 2049, 2048}));
    ASSERT_EQ(store.pages.size(), 4u);
    EXPECT_EQ(store.pages[0][0].time, clock_time(9, 3, 0));
    EXPECT_EQ(hook.statuses[1], "Page 3");
}

// The head's own page comes last. The times jump from 09:00 up to 09:03 at the wrap, and that does
// not stop the walk; with no finish set it ends after one round.
TEST_F(RingTest, WalkWrapsOnceFromTheHead) {
    for (std::uint32_t k = 0; k < 4; ++k) p.page(2048 + k) = ring_page(clock_time(9, k, 0), 3, 100);
    trend->info.ring_head = 2;
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{2049, 2048, 2051, 2050}));
}

// An empty page alone does not end the walk, as its predecessor is looked at first. That is why
// 2048 is read twice, once as the look-ahead and once in its own turn.
TEST_F(RingTest, EmptyPages) {
    trend->info.ring_head = 2;
    p.page(2048) = ring_page(clock_time(9, 0, 0), 3, 100);
    p.page(2051) = ring_page(clock_time(8, 0, 0), 3, 100);
    // 2049 empty, 2048 not: passed over. Then 2051, then 2050 and its predecessor 2049 are empty: the end.
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{2049, 2048, 2048, 2051, 2050, 2049}));
    EXPECT_EQ(store.pages.size(), 2u);
}

TEST_F(RingTest, EmptyFirstPageComparesWithItsRingPredecessor) {
    trend->info.ring_head = 1;
    p.page(2051) = ring_page(clock_time(8, 0, 0), 3, 100);
    // Page 2048 is empty; the page before it in the ring is 2051 (never 2047).
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{2048, 2051, 2051, 2050, 2049}));
}

// The current page is fetched by address and not by page number, so it is missing from page_reads
// but is stored first, being the newest. 2050 is read to learn its time, 09:20:00, which is before
// 09:28:40; it is not stored.
TEST_F(RingTest, CurrentPageAndStoredEnd) {
    trend->info.ring_head = 0;
    p.put(current_at, ring_page(clock_time(10, 0, 0), 2, 200));
    for (std::uint32_t k = 0; k < 4; ++k) p.page(2048 + k) = ring_page(clock_time(9, 10 * k, 0), 130, 100);
    // Stored up to 09:33: reading goes back to 09:33 - 2 x 130 s = 09:28:40 and stops at an older page.
    trend->finish = clock_time(9, 33, 0);
    EXPECT_EQ(read(), (std::vector<std::uint32_t>{2051, 2050}));
    ASSERT_EQ(store.pages.size(), 2u);
    ASSERT_EQ(store.pages[0].size(), 2u);
    EXPECT_EQ(store.pages[0][1].time, clock_time(10, 0, 1));
    EXPECT_EQ(store.pages[1].size(), 130u);
    EXPECT_EQ(p.memory_reads.back().address, current_at);
}

// Adding 2048 to 0xFFFFFF00 does not fit in 32 bits and would wrap to the plausible page 0x700.
// The reader has to throw instead of reading there.
TEST_F(RingTest, RingOutsideThePageSpaceIsAnError) {
    trend->info.ring_first = 0xFFFFFF00;
    trend->info.ring_head = 0xFFFFFF00;
    EXPECT_THROW(read(), exception);
}

// ---- dump text

TEST(TrendDumpText, TimesAndDurations) {
    EXPECT_EQ(trend_dump::duration_text(duration(0, 0, 0, 1)), "0 00:00:01 000.000.000");
    EXPECT_EQ(trend_dump::duration_text(duration(2, 3, 4, 5, 6, 7, 800)), "2 03:04:05 006.007.800");
    EXPECT_EQ(trend_dump::time_text(clock_time(9, 5, 7)), "05.03.2024 09:05:07");
    EXPECT_EQ(trend_dump::time_text(timestamp(2024, 3, 5, 9, 5, 7, 12)), "05.03.2024 09:05:07.012");
    EXPECT_EQ(trend_dump::time_text(timestamp(2024, 3, 5, 9, 5, 7, 0, 5)), "05.03.2024 09:05:07.000.005");
    EXPECT_EQ(trend_dump::time_text(timestamp(2024, 3, 5, 9, 5, 7, 0, 0, 300)), "05.03.2024 09:05:07.000.000.300");
}

TEST(TrendDumpText, PagesAndDescriptor) {
    trend::information info;
    info.num = 2;
    info.active = true;
    info.period = second;
    info.length = duration(1, 0, 0, 0);
    info.low = 0;
    info.high = 100;
    info.last_row = 3;
    info.last_entry = 4;
    info.sect_cnt = 5;
    info.sect_len = 6;
    std::ostringstream out;
    trend_dump::write_descriptor(out, info);
    // The two flags are written as raw bytes, not digits. The zero byte is added as a character
    // because inside the literal it would end the string.
    EXPECT_EQ(out.str(), std::string("num: 2 active: \x01 discrete: ") + '\0' +
                             " period: 0 00:00:01 000.000.000 length: 1 00:00:00 000.000.000\n"
                             "hi: 100 lo: 0 last row: 3 last entry: 4 sect_cnt: 5 sect_len: 6\n");
    // File names count from one: num 2 goes to trend-3.
    EXPECT_EQ(trend_dump::file_name("/a", info), std::filesystem::path("/a/trend-3.dump.txt"));

    out.str("");
    const bytes page{0x34, 0x12, 0x56, 0xFF, 0xFF, 0xFF};
    // The bytes of a triple are printed in the order first, third, middle, so 34 12 56 appears as
    // "34 56 12". The left column is the byte offset, and the time moves on by two periods a line.
    trend_dump::write_data_12bit(out, 7, page.data(), page.size(), clock_time(9, 0, 0), info);
    EXPECT_EQ(out.str(), "\n*** Data page 7 ***\n"
                         "0000 05.03.2024 09:00:00 data: 34 56 12 values: 13.774575 8.352669\n"
                         "0003 05.03.2024 09:00:02 data: ff ff ff values: ---- ----\n"
                         "\n*** end of Data page 7 ***\n");
    out.str("");
    const bytes ring{1, 2, 3, 4, 0xFF, 0xFF, 0x00, 0x00};
    // The offsets start at 4, past the page's time, yet the first sample has the start time
    // itself.
    trend_dump::write_data_16bit(out, 9, ring.data(), ring.size(), clock_time(9, 0, 0), info);
    EXPECT_EQ(out.str(), "\n*** Data page 9 ***\n"
                         "0004 05.03.2024 09:00:00 data: ff ff values: ----\n"
                         "0006 05.03.2024 09:00:01 data: 00 00 values: 0.000000\n"
                         "\n*** end of Data page 9 ***\n");
    out.str("");
    trend_dump::write_empty_page(out, 11);
    EXPECT_EQ(out.str(), "\n*** Data page 11 ***\nEmpty page\n*** end of Data page 11 ***\n");
    out.str("");
    const std::uint8_t row[] = {0x1E, 0x4A, 0x2B, 0x18, 0x05, 0x00};
    trend_dump::write_table_heading(out);
    trend_dump::write_table_page(out, 12);
    // Bytes in a table row are printed without a leading zero, "5 0", unlike those of the data
    // pages.
    trend_dump::write_table_row(out, 1, clock_time(9, 0, 0), 5, row, sizeof row);
    EXPECT_EQ(out.str(), "\n*** FAT dump ***\nFAT PgNo: 12\n001 05.03.2024 09:00:00 page: 5 data: 1e 4a 2b 18 5 0 \n");
}

TEST_F(TrendDataTest, DumpFileIsAppendedInTheArchiveFolder) {
    auto d = test_family::make_device();
    trend_record& r = add_trend(*d, 4);
    r.fat.entries.push_back({clock_time(9, 0, 0), 3});
    // The process id keeps test runs going on at the same time from appending to one another's
    // file.
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                         ("trend-dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    store.folder = folder;
    // A page of 6 bytes is two triples, so one short page is enough to produce a dump.
    test_family::memory_protocol p(&hook, 6);
    p.page(3) = {0x34, 0x12, 0x56, 0xFF, 0xFF, 0xFF};
    p.dump = true;
    read_trend_data(*d->get_trend_groups(), p, {trend_selection{}}, store);
    read_trend_data(*d->get_trend_groups(), p, {trend_selection{}}, store);
    std::ifstream in(folder / "trend-5.dump.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string once = "\n*** Data page 3 ***\n";
    EXPECT_EQ(text.str().find(once), 0u);
    // Searching from position 1 passes over the heading at 0, so a match proves that the second
    // run appended to the file and did not replace it. The checks are non-fatal, so the folder is
    // removed even when one fails.
    EXPECT_NE(text.str().find(once, 1), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
