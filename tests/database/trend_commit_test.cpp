// Trend reads into the archive through its commit points: what an
// interrupted read keeps, seen from outside the process that read.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>

#include "core/datfile.h"
#include "core/orvbus.h"
#include "database/trend_store.h"
#include "store_fixture.h"
#include "support/dump_files.h"
#include "support/sim_link.h"

using store_test::StoreTest;

namespace {

const duration second(0, 0, 0, 1);
constexpr std::uint32_t page_size = 1056;   // 352 triples
constexpr unsigned samples_per_page = 704;  // two per triple
constexpr std::uint32_t first_flash_page = 40;
constexpr unsigned page_count = 12;
// On the page grid of a one-second trend (pages of 128 s from tick 0).
const timestamp T0(timestamp(2024, 3, 5, 10, 0, 0).ticks() / (128 * second.ticks()) * (128 * second.ticks()));

// 12-bit samples packed two per three bytes, every slot filled.
support::bytes packed_page(unsigned page) {
    support::bytes bytes(page_size, 0xFF);
    for (unsigned i = 0; i < samples_per_page; i += 2) {
        const unsigned a = (i * 7 + page * 31) % 4000, b = ((i + 1) * 7 + page * 31) % 4000;
        const unsigned t = i / 2 * 3;
        bytes[t] = static_cast<std::uint8_t>(a & 0xFF);
        bytes[t + 1] = static_cast<std::uint8_t>((a >> 8) | ((b >> 8) << 4));
        bytes[t + 2] = static_cast<std::uint8_t>(b & 0xFF);
    }
    return bytes;
}

timestamp page_start(unsigned page) { return T0 + duration(second.ticks() * samples_per_page * page); }

// The last sample time of the first n pages.
timestamp end_of_pages(unsigned n) { return page_start(n) - second; }

// Advances on every stored page; at page `at` it acts once.
class acting_hook : public test_family::recording_hook {
public:
    void advance(unsigned n) override {
        recording_hook::advance(n);
        if (position == at && act) act();
    }
    std::uint64_t at = 0;
    std::function<void()> act;
};

class TrendCommitTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        saved_policy = current_trend_commit_policy();
        device& d = add_test_device();
        auto part = d.get_trend_groups();
        trend_record r(&d, 0);
        r.info.name = L"T";
        r.info.period = second;
        r.info.low = 0;
        r.info.high = 100;
        part->records.items.push_back(r);
        db().write_trend_groups(*part);

        image.ident = store_test::test_mod();
        image.page_size = page_size;
        for (unsigned p = 0; p < page_count; ++p) image.flash_pages[first_flash_page + p] = packed_page(p);
        eepr = support::write_dump_files(dir.path() / "dump", "0042", image);
    }
    void TearDown() override {
        set_trend_commit_policy(saved_policy);
        StoreTest::TearDown();
    }

    trend_groups& trends() { return *db().devices()[0].get_trend_groups(); }
    // The page table of the whole recording, on the trend as read from the controller.
    void set_table() {
        trend_record& r = trends().records[0];
        r.fat.entries.clear();
        for (unsigned p = 0; p < page_count; ++p) r.fat.entries.push_back({page_start(p), first_flash_page + p});
    }

    // What another process finds in the file: pages, samples and the range.
    std::string stored() {
        return sql("SELECT count(*), min(time) = (SELECT start FROM trend), (SELECT finish FROM trend) FROM trend_data;");
    }
    std::string expected(unsigned pages) {
        const unsigned samples = pages * samples_per_page;
        return std::to_string((samples + 127) / 128) + "|1|" + std::to_string(end_of_pages(pages).ticks());
    }
    // Every sample read back through the iterator, as many as the first n pages hold.
    void expect_samples_of_pages(unsigned n) {
        const trend_record& r = trends().records[0];
        std::size_t count = 0;
        timestamp last;
        for (database::trend_iterator it(r, db(), timestamp(1), timestamp(std::numeric_limits<std::int64_t>::max() / 2),
                                         1);
             it.valid(); ++it, ++count)
            last = it->time;
        EXPECT_EQ(count, std::size_t{n} * samples_per_page);
        EXPECT_EQ(last, end_of_pages(n));
        EXPECT_EQ(r.start, T0);
        EXPECT_EQ(r.finish, end_of_pages(n));
    }

    trend_commit_policy saved_policy;
    support::dump_image image;
    std::filesystem::path eepr;
};

TEST_F(TrendCommitTest, InterruptedReadKeepsEveryPageItStored) {
    enum class stop { cancel, silence };
    for (stop how : {stop::cancel, stop::silence}) {
        SCOPED_TRACE(how == stop::cancel ? "cancel" : "silence");
        // A commit point only every four pages: the end of the read must keep the rest.
        set_trend_commit_policy({std::chrono::hours(1), 4, std::chrono::hours(1)});
        db().clear_trend_data(trends().records[0], false);
        set_table();

        support::controller_sim controller(image, 5, comm::framing::tcp);
        acting_hook hook;
        hook.at = 7;
        hook.act = [&] {
            if (how == stop::cancel)
                hook.cancel = true;
            else
                controller.inject({support::fault_kind::silence}, 1000);
        };
        comm::orvbus bus(std::make_unique<support::sim_link>(controller), 5, &hook, nullptr);
        if (how == stop::cancel)
            EXPECT_THROW(read_trend_data(trends(), bus, {trend_selection{}}), protocol::terminated);
        else
            EXPECT_THROW(read_trend_data(trends(), bus, {trend_selection{}}), protocol::error);

        EXPECT_EQ(stored(), expected(7));
        reopen();
        expect_samples_of_pages(7);
    }
}

TEST_F(TrendCommitTest, PageThatFailsToStoreLeavesTheOthers) {
    struct failing_page {
        const char* what;
        std::int64_t refused_row;
        unsigned pages_kept;
    };
    // A controller page fills five and a half rows of 128 slots.
    const failing_page cases[] = {
        // The fifth page fills rows 22 to 27; the file refuses row 24 after
        // rows 22 and 23 of that page were written.
        {"after a page that ended with its row", 24, 4},
        // The sixth page first completes row 27, whose first half the fifth
        // page left, then fails at row 29: that first half stays.
        {"after a page that ended in the middle of a row", 29, 5},
    };
    for (const failing_page& c : cases) {
        SCOPED_TRACE(c.what);
        set_trend_commit_policy({std::chrono::hours(1), 1000, std::chrono::hours(1)});
        db().clear_trend_data(trends().records[0], false);
        set_table();
        const std::int64_t row = (T0 + duration(second.ticks() * 128 * c.refused_row)).ticks();
        sql("CREATE TRIGGER refuse BEFORE INSERT ON trend_data WHEN NEW.time = " + std::to_string(row) +
            " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        comm::datfile files(eepr, nullptr, nullptr);
        EXPECT_THROW(read_trend_data(trends(), files, {trend_selection{}}), std::exception);
        sql("DROP TRIGGER refuse;");
        EXPECT_EQ(stored(), expected(c.pages_kept));
        EXPECT_EQ(trends().records[0].finish, end_of_pages(c.pages_kept));
        reopen();
        expect_samples_of_pages(c.pages_kept);
    }
}

// A reader killed in the middle of a read: the file passes the integrity
// check, holds every page committed before the kill and takes the rest of
// the read afterwards.
TEST_F(TrendCommitTest, KilledReaderLeavesASoundArchiveThatReadsOn) {
    db().close();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        try {
            set_trend_commit_policy({std::chrono::hours(1), 4, std::chrono::hours(1)});
            db().open(file, nullptr);
            set_table();
            acting_hook hook;
            hook.at = 10;  // pages 1-8 committed, 9 and 10 not yet
            hook.act = [&] {
                const char c = 'k';
                if (::write(ready[1], &c, 1) != 1) ::_exit(3);
                for (;;) ::pause();
            };
            comm::datfile files(eepr, &hook, nullptr);
            read_trend_data(trends(), files, {trend_selection{}});
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char c = 0;
    const bool reached = ::read(ready[0], &c, 1) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ASSERT_TRUE(reached) << "the reader ended early with status " << WEXITSTATUS(status);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(stored(), expected(8));
    db().open(file, nullptr);
    expect_samples_of_pages(8);

    set_table();
    comm::datfile files(eepr, nullptr, nullptr);
    read_trend_data(trends(), files, {trend_selection{}});
    EXPECT_EQ(stored(), expected(page_count));
    reopen();
    expect_samples_of_pages(page_count);
}

}  // namespace
