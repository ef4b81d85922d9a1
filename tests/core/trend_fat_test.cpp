// Reading trend descriptions and page tables, against dump files built from
// the test family's memory map.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/datfile.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "support/dump_files.h"
#include "support/test_family.h"

namespace {

namespace tf = test_family;
using namespace std::string_literals;
using support::bytes;
using errors = std::vector<trend::FAT::crossover_error>;

constexpr std::uint32_t page_size = 264;

// Minutes count from midnight of one fixed day, so 63 gives 01:03.
timestamp at_minute(int m) { return timestamp(2023, 5, 1, m / 60, m % 60, 0); }
bytes packed_minute(int m) { return tf::packed_time(2023, 5, 1, m / 60, m % 60, 0); }

// The ring has sect_cnt + 1 table pages of sect_len rows each. last_row picks the newest table
// page, not a row, and last_entry the newest row in it. The walk starts one page and one row past
// that point: ring(3, 16, 1, 5) has pages 0-3, starts at page 2 row 6 and ends at page 1 row 5.
tf::descriptor ring(std::uint16_t sect_cnt, std::uint16_t sect_len, std::uint16_t last_row,
                    std::uint16_t last_entry, const char* name = "T") {
    tf::descriptor d;
    d.sect_cnt = sect_cnt;
    d.sect_len = sect_len;
    d.last_row = last_row;
    d.last_entry = last_entry;
    d.name = name;
    return d;
}

// Tests fill the image piece by piece, then call read(), which turns it into dump files and runs
// the device's trend groups over them. The image and the groups both last between calls, so a loop
// need only overwrite the descriptor to try another case.
struct TrendRead : ::testing::Test {
    support::temp_dir dir{"trend_fat"};
    support::dump_image image;
    tf::recording_hook hook;
    std::unique_ptr<device> dev = tf::make_device();
    // Taken from dev, which must therefore stay declared above it: members are initialised in
    // declaration order.
    trend_groups& tg = *dev->get_trend_groups();
    std::vector<std::uint32_t> page_reads;
    std::vector<std::uint32_t> memory_reads;
    bool dump = false;

    TrendRead() {
        image.ident = {'V', 1, 1, 'B', 0, 0, 0};
        image.page_size = page_size;
        image.page_count = 512;
        image.fill = 0xFF;  // erased flash: empty table rows
    }

    void header(std::uint16_t count, std::uint16_t table_pages, std::uint16_t first_data_page) {
        image.memory[tf::trend_header_at] = tf::trend_header(count, table_pages, first_data_page);
    }
    void descriptor(std::uint32_t slot, const tf::descriptor& d) {
        image.memory[tf::trend_descriptors_at + slot * tf::trend_descriptor_size] = tf::trend_descriptor(d);
    }
    // A page touched for the first time is filled with erased bytes and later calls keep its
    // contents, so rows can be added one at a time without wiping their neighbours.
    bytes& flash(std::uint32_t page) {
        bytes& p = image.flash_pages[page];
        if (p.empty()) p.assign(page_size, 0xFF);
        return p;
    }
    // data_page is the number stored in the row. The reader adds the header's first data page to
    // it, so with 50 there a stored 100 comes back as 150.
    void row(std::uint32_t table_page, std::uint32_t r, int minute, std::uint32_t data_page) {
        tf::put_table_row(flash(table_page), r, 6, packed_minute(minute), data_page);
    }

    errors read() {
        // The hook outlives the call, so without this a second read would add to the totals and
        // statuses of the first.
        hook.totals.clear();
        hook.statuses.clear();
        const auto path = support::write_dump_files(dir.path(), "01234", image);
        comm::datfile file(path, &hook, nullptr);
        tf::recording_protocol p(file);
        p.dump = dump;
        try {
            errors result = tg.read(p);
            page_reads = p.page_reads;
            memory_reads = p.memory_addresses;
            return result;
        } catch (...) {
            // p is destroyed as the exception leaves, so its lists are copied out first; the
            // size-error test needs them to show that no page was read.
            page_reads = p.page_reads;
            memory_reads = p.memory_addresses;
            throw;
        }
    }

    // No test here has a slot 9, so finding this record after read() proves that the list was not
    // replaced.
    void keep_old_record() {
        trend_record old(dev.get(), 5);
        old.info.num = 9;
        tg.records.items.push_back(old);
        tg.reset_groups();
    }
};

TEST_F(TrendRead, WalksTheRingOldestRowFirst) {
    header(1, 4, 50);
    descriptor(0, ring(3, 16, 1, 5, "T1"));
    // Ring order: page 2 rows 6-15, page 3, page 0, page 1 rows 0-5.
    int i = 0;
    // i runs on across the three loops and sets both the minute and the stored page: page 2 takes
    // 0-9, pages 3 and 0 take 10-41 and page 1 takes 42-47, 48 rows in all.
    for (std::uint32_t r = 6; r < 16; ++r, ++i) row(2, r, i, 100 + i);
    for (std::uint32_t pg : {3u, 0u})
        for (std::uint32_t r = 0; r < 16; ++r, ++i) row(pg, r, i, 100 + i);
    for (std::uint32_t r = 0; r <= 5; ++r, ++i) row(1, r, i, 100 + i);
    // Rows outside the walk are never taken.
    for (std::uint32_t r = 0; r < 6; ++r) row(2, r, 1000 + r, 400 + r);
    for (std::uint32_t r = 6; r < 16; ++r) row(1, r, 1000 + r, 400 + r);
    // The newest data page (50 + 147): samples 0 and 1, then sample 2, then nothing.
    bytes& newest = flash(197);
    const bytes samples{0x34, 0x12, 0x56, 0x01, 0xF0, 0xFF};
    std::copy(samples.begin(), samples.end(), newest.begin());

    EXPECT_TRUE(read().empty());
    // After the table pages, in ring order, comes one data page, the newest, which is needed for
    // the time of the last sample.
    EXPECT_EQ(page_reads, (std::vector<std::uint32_t>{2, 3, 0, 1, 197}));
    ASSERT_FALSE(memory_reads.empty());
    EXPECT_EQ(memory_reads[0], static_cast<std::uint32_t>(tf::units_at)) << "unit names are read first";
    ASSERT_EQ(tg.records.size(), 1u);
    const trend::FAT& fat = tg.records[0].fat;
    ASSERT_EQ(fat.entries.size(), 48u);
    for (int k = 0; k < 48; ++k) {
        EXPECT_EQ(fat.entries[k].time, at_minute(k)) << k;
        EXPECT_EQ(fat.entries[k].page, static_cast<std::uint32_t>(150 + k)) << k;
    }
    // The newest page starts at minute 47 and its last sample has index 2; at one second per
    // sample that is 00:47:02.
    EXPECT_EQ(fat.last_time, at_minute(47) + duration(0, 0, 0, 2));
    EXPECT_EQ(tg.records[0].id, 0);
    EXPECT_EQ(tg.records[0].owner, dev.get());
    ASSERT_EQ(tg.ungrouped.size(), 1u) << "the base group reader lists every trend";
    // Both totals equal trends x (1 + table pages per trend), here 1 x (1 + 4) = 5.
    EXPECT_EQ(hook.totals, (std::vector<unsigned>{5, 5}));
    EXPECT_EQ(hook.position, 5u);
    EXPECT_EQ(hook.statuses, (std::vector<std::string>{"Reading trends info",
                                                       "Reading the configuration of the 1th trend",
                                                       "Reading the trend \"T1\" table"}));
}

// Only the archive's folder matters here.
struct dump_folder_store : trend_page_store {
    void write_trend_page(trend_record&, const std::vector<trend_sample>&) override {}
    void commit_point() override {}
    std::filesystem::path dump_folder() const override { return folder; }
    std::filesystem::path folder;
};

// Binary mode, and a copy of the whole buffer, keep the NUL byte that the dump text contains.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(TrendRead, DumpTextHoldsTheDescriptorAndTheTable) {
    dump_folder_store store;
    store.folder = dir.path() / "archive";
    std::filesystem::create_directory(store.folder);
    set_trend_page_store(&store);
    // The store is a local object, so it must be unset on every way out, a failed ASSERT or an
    // exception included. Declared after the store, this guard is destroyed before it.
    struct restore {
        ~restore() { set_trend_page_store(nullptr); }
    } restore_store;

    header(2, 2, 10);
    // Two table pages of two rows, the newest row being page 0 row 0, so the walk is page 1 row 1
    // and then page 0 row 0.
    descriptor(0, ring(1, 2, 0, 0, "T1"));
    tf::descriptor off;
    off.active = false;
    descriptor(1, off);
    row(1, 1, 0, 5);  // the older page: row 1 only
    row(0, 0, 1, 6);  // the newest page: row 0 only
    dump = true;
    read();
    read();  // a second read starts the text anew
    EXPECT_EQ(page_reads, (std::vector<std::uint32_t>{1, 0, 16}));
    // The two flags are written as raw bytes, so the text holds a NUL; the s suffix keeps the
    // literal's full length, where a plain C string would end at the discrete flag. Pages are
    // shown with the first data page 10 added: the stored 5 appears as 15, while the raw bytes
    // still end in 5 0.
    EXPECT_EQ(file_text(store.folder / "trend-1.dump.txt"),
              "num: 0 active: \x01 discrete: \x00 period: 0 00:00:01 000.000.000 "
              "length: 0 00:00:00 000.000.000\n"
              "hi: 100 lo: 0 last row: 0 last entry: 0 sect_cnt: 1 sect_len: 2\n"
              "\n*** FAT dump ***\n"
              "FAT PgNo: 1\n"
              "001 01.05.2023 00:00:00 page: 15 data: 0 40 e0 41 5 0 \n"
              "FAT PgNo: 0\n"
              "000 01.05.2023 00:01:00 page: 16 data: 0 41 e0 41 6 0 \n"s);
    EXPECT_FALSE(std::filesystem::exists(store.folder / "trend-2.dump.txt")) << "inactive trends have none";

    dump = false;
    std::filesystem::remove(store.folder / "trend-1.dump.txt");
    read();
    EXPECT_FALSE(std::filesystem::exists(store.folder / "trend-1.dump.txt")) << "only when the connection asks";
}

TEST_F(TrendRead, EmptyAndUnreachableTablesReadNoPages) {
    const struct {
        std::uint16_t sect_cnt, last_row, last_entry;
    } cases[] = {
        {0, 0, 3},          // a one-page ring at row 0: empty
        {3, 0xFFFF, 0xFFFF},
        {2, 5, 0},          // the newest row lies outside the ring: the walk would never meet it
        {2, 0xFFFF, 3},
        {0, 1, 0},
    };
    header(1, 4, 0);
    // With every row of every table page valid, an empty result can come only from the descriptor
    // and not from blank rows.
    for (std::uint32_t pg = 0; pg < 4; ++pg)
        for (std::uint32_t r = 0; r < 16; ++r) row(pg, r, static_cast<int>(pg * 16 + r), 7);
    for (const auto& k : cases) {
        descriptor(0, ring(k.sect_cnt, 16, k.last_row, k.last_entry));
        EXPECT_TRUE(read().empty());
        EXPECT_TRUE(page_reads.empty()) << k.sect_cnt << "/" << k.last_row << "/" << k.last_entry;
        ASSERT_EQ(tg.records.size(), 1u);
        EXPECT_TRUE(tg.records[0].fat.empty());
        EXPECT_TRUE(tg.records[0].fat.last_time.is_null());
        // Progress still has to reach its end when the table pages are skipped.
        EXPECT_EQ(hook.position, hook.totals.back());
    }
}

TEST_F(TrendRead, SizeErrorsStopTheReadAndKeepTheRecords) {
    // The ring must have at most table_pages pages, last_entry must be below sect_len, and
    // sect_len rows must fit in a flash page. The text gives the ring's page count and the limit
    // whichever rule is broken, so the second and third cases expect 2 and 4 for a row count or
    // row number that is too large.
    const struct {
        std::uint16_t table_pages, sect_cnt, sect_len, last_entry;
        const char* text;
    } cases[] = {
        {4, 4, 16, 0, "размер таблицы 5 превышает максимальный 4"},
        {4, 1, 16, 16, "размер таблицы 2 превышает максимальный 4"},
        {4, 1, 45, 0, "размер таблицы 2 превышает максимальный 4"},  // 264 / 6 = 44 rows fit
        {0, 1, 16, 0, "размер таблицы 2 превышает максимальный 0"},
    };
    keep_old_record();
    for (const auto& k : cases) {
        header(1, k.table_pages, 0);
        descriptor(0, ring(k.sect_cnt, k.sect_len, 0, k.last_entry, "Давл"));
        try {
            read();
            // Unlike FAIL(), this does not return from the test, but lets the remaining cases run.
            ADD_FAILURE() << k.text;
        } catch (const trend::FAT::size_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.text), std::string::npos) << e.what();
        }
        // The sizes are checked before any table page is read, and a read that throws leaves the
        // record list as it was.
        EXPECT_TRUE(page_reads.empty());
        ASSERT_EQ(tg.records.size(), 1u);
        EXPECT_EQ(tg.records[0].info.num, 9);
    }
}

TEST_F(TrendRead, CrossoversAreReportedOncePerPair) {
    header(3, 2, 0);
    // Each ring: table page base + 1 rows 2-3, then base + 0 rows 0-1.
    descriptor(0, ring(1, 4, 0, 1, "A"));
    descriptor(1, ring(1, 4, 0, 1, "B"));
    descriptor(2, ring(1, 4, 0, 1, "C"));
    // One line per trend, in walk order; trend n has its table pages from n x 2. B shares both 300
    // and 302 with A, yet the pair gives one error, for 300, which B's walk meets first. C shares
    // 303 with A and 311 with B: two pairs, so two errors.
    row(1, 2, 0, 302), row(1, 3, 1, 303), row(0, 0, 2, 300), row(0, 1, 3, 301);
    row(3, 2, 10, 310), row(3, 3, 11, 300), row(2, 0, 12, 311), row(2, 1, 13, 302);
    row(5, 2, 20, 320), row(5, 3, 21, 303), row(4, 0, 22, 311), row(4, 1, 23, 321);

    const errors e = read();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_STREQ(e[0].what(), "Ошибка таблицы размещения тренда B: страница данных 300 уже используется трендом A");
    EXPECT_STREQ(e[1].what(), "Ошибка таблицы размещения тренда C: страница данных 303 уже используется трендом A");
    EXPECT_STREQ(e[2].what(), "Ошибка таблицы размещения тренда C: страница данных 311 уже используется трендом B");
    EXPECT_EQ(tg.records.size(), 3u) << "conflicts do not stop the read";
}

TEST_F(TrendRead, EqualTimesKeepTheRowReadLater) {
    header(1, 2, 0);
    descriptor(0, ring(1, 4, 0, 1));
    row(1, 2, 0, 5);   // read first
    row(1, 3, 1, 6);
    row(0, 0, 0, 7);   // read later, same time as page 5
    row(0, 1, 2, 8);
    read();
    const auto& entries = tg.records[0].fat.entries;
    ASSERT_EQ(entries.size(), 3u);
    // Page 5 is gone, because page 7 has the same minute and was read after it. The order is by
    // time, so 7 now stands before 6.
    EXPECT_EQ(entries[0], (trend::FAT::entry{at_minute(0), 7}));
    EXPECT_EQ(entries[1], (trend::FAT::entry{at_minute(1), 6}));
    EXPECT_EQ(entries[2], (trend::FAT::entry{at_minute(2), 8}));
    EXPECT_EQ(tg.records[0].fat.last_time, at_minute(2)) << "an empty last page adds nothing";
}

TEST_F(TrendRead, DescriptorsMakeRecordsOfActiveTrends) {
    header(3, 2, 0);
    tf::descriptor off;
    off.active = false;
    off.name = "OFF";
    tf::descriptor discrete;
    discrete.discrete = true;
    tf::descriptor named;
    named.name = "Temp";
    named.period_seconds = 60;
    descriptor(0, off);
    descriptor(1, discrete);
    descriptor(2, named);
    read();
    ASSERT_EQ(tg.records.size(), 2u);
    // info.num is the slot, not the index in records: slot 0 is inactive and makes no record, so
    // the first record has number 1.
    EXPECT_EQ(tg.records[0].info.num, 1);
    // This descriptor was given no name; the fallback text counts from one, so slot 1 becomes 2.
    EXPECT_EQ(tg.records[0].info.name, L"Тренд 2");
    EXPECT_EQ(tg.records[0].info.low, 0.0f);
    EXPECT_EQ(tg.records[0].info.high, 1.0f);
    EXPECT_EQ(tg.records[1].info.num, 2);
    EXPECT_EQ(tg.records[1].info.name, L"Temp");
    EXPECT_EQ(tg.records[1].info.high, 100.0f);
    EXPECT_EQ(tg.records[1].info.period, duration(0, 0, 1, 0));
    ASSERT_EQ(tg.ungrouped.size(), 2u);
    EXPECT_EQ(tg.ungrouped[1].number, 2);
    // 3 x (1 + 2) = 9 covers all the slots; with the inactive one left out, 2 x (1 + 2) = 6
    // remains.
    EXPECT_EQ(hook.totals, (std::vector<unsigned>{9, 6}));
    EXPECT_EQ(hook.statuses[3], "Reading the configuration of the 3th trend");
}

TEST_F(TrendRead, NoActiveTrendKeepsTheOldRecords) {
    keep_old_record();
    tg.add_group(3);
    header(2, 2, 0);
    tf::descriptor off;
    off.active = false;
    descriptor(0, off);
    descriptor(1, off);
    // Finding no active trend is not an error: the result is empty, and the old records and groups
    // stay.
    EXPECT_TRUE(read().empty());
    ASSERT_EQ(tg.records.size(), 1u);
    EXPECT_EQ(tg.records[0].info.num, 9);
    EXPECT_EQ(tg.groups.size(), 1u);
}

TEST_F(TrendRead, NoHeaderMeansNoTrends) {
    keep_old_record();
    // Address 0 means there is no trend header. The image still holds a header and a descriptor,
    // so it is the address alone that ends the read after the unit names.
    dynamic_cast<tf::trend_groups&>(tg).header_at = 0;
    header(1, 2, 0);
    descriptor(0, ring(0, 0, 0xFFFF, 0xFFFF));
    EXPECT_TRUE(read().empty());
    EXPECT_EQ(memory_reads, (std::vector<std::uint32_t>{tf::units_at}));
    EXPECT_EQ(tg.records[0].info.num, 9);
}

TEST_F(TrendRead, CancelPassesOut) {
    header(1, 2, 0);
    descriptor(0, ring(1, 4, 0, 1));
    hook.cancel = true;
    EXPECT_THROW(read(), protocol::terminated);
}

TEST_F(TrendRead, DescriptorsBeyondTheAddressSpace) {
    struct huge : tf::trend_groups {
        using tf::trend_groups::trend_groups;
        void parse_header(const std::vector<std::uint8_t>&) override {
            // The header is read from the file but its numbers are replaced: at 16 bytes or more
            // each, 2^28 descriptors reach past the end of 32-bit addresses.
            trend_count = 0x10000000;
            table_pages = 2;
        }
    };
    huge h(dev.get());
    header(1, 2, 0);
    const auto path = support::write_dump_files(dir.path(), "01234", image);
    comm::datfile file(path, &hook, nullptr);
    tf::recording_protocol p(file);
    EXPECT_THROW(h.read(p), exception);
    EXPECT_EQ(p.memory_addresses.size(), 2u) << "units and header only";
}

TEST(TrendReadLayouts, EightByteRowsCarry32BitPages) {
    tf::recording_hook hook;
    auto dev = tf::make_device(model_family::orvan300_panel, {'q', 0x06, 1, 'G', 0, 0x11});
    ASSERT_EQ(dev->trend_table_row_size(), 8u);
    tf::memory_protocol m(&hook, page_size);
    m.put(tf::trend_header_at, tf::trend_header(1, 2, 10));
    m.put(tf::trend_descriptors_at, tf::trend_descriptor(ring(1, 4, 0, 0)));
    // Page 1 rows 1-3 (row 1 only written), then page 0 row 0.
    tf::put_table_row(m.page(1), 1, 8, packed_minute(5), 0x00020000);
    tf::put_table_row(m.page(0), 0, 8, packed_minute(6), 0x00012345);
    dev->get_trend_groups()->read(m);
    const auto& fat = dev->get_trend_groups()->records[0].fat;
    ASSERT_EQ(fat.entries.size(), 2u);
    // Neither stored page fits in 16 bits. With the first data page 10 added, 0x20000 becomes
    // 0x2000A and 0x12345 becomes 0x1234F.
    EXPECT_EQ(fat.entries[0], (trend::FAT::entry{at_minute(5), 0x0002000A}));
    EXPECT_EQ(fat.entries[1], (trend::FAT::entry{at_minute(6), 0x0001234F}));
    // The data page read last is the one the walk ends on, not the one with the highest number.
    EXPECT_EQ(m.page_reads, (std::vector<std::uint32_t>{1, 0, 0x0001234F}));
}

TEST(TrendReadLayouts, RingLayoutReadsNoTables) {
    byte_vector mod(29, 0);
    mod[0] = 'Q';
    mod[2] = 1;
    mod[3] = 'A';
    auto dev = tf::make_device(model_family::orvan27_3, mod);
    ASSERT_FALSE(dev->plain_trend_layout());
    tf::memory_protocol m;
    m.put(tf::trend_header_at, tf::trend_header(1, 2, 0));
    // On a device with the plain layout this ring would be walked. Here the descriptor still makes
    // a record, but its table stays empty.
    m.put(tf::trend_descriptors_at, tf::trend_descriptor(ring(1, 4, 0, 1)));
    dev->get_trend_groups()->read(m);
    ASSERT_EQ(dev->get_trend_groups()->records.size(), 1u);
    EXPECT_TRUE(dev->get_trend_groups()->records[0].fat.empty());
    EXPECT_TRUE(m.page_reads.empty());
}

}  // namespace
