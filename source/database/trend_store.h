#pragma once
// Trend samples in the archive: pages of 128 sample slots, one trend_data row
// per page, merged with what is stored when new samples arrive, and read back
// for a time range with optional thinning.

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/trend.h"
#include "core/trend_data.h"
#include "database/binding.h"
#include "database/database.h"

// One page of a trend in memory. Stored form: `values` holds one value per
// `changed` slot, in slot order; expanded form: one value per good slot, at
// the slot's index.
struct trend_data_page {
    static constexpr std::size_t slot_count = 128;

    timestamp time;
    std::bitset<slot_count> good;
    std::bitset<slot_count> changed;
    array<float, slot_count> values;

    void clear();
    // Stored form to expanded form. Slots whose value the stored form does not
    // hold (never the case for pages this system wrote) are dropped.
    void expand();
    // Expanded form to stored form: a good slot is stored when it is the first
    // or differs from the last stored value by more than the float epsilon; a
    // change between a number and NaN is a change.
    void compress();
};

// The page grid of a trend: pages of 128 periods from its start.
namespace trend_grid {
// The page span: period x 128 (double precision, truncated).
std::int64_t span(duration period);
// The time of the page that holds t (t not before start).
timestamp page_time(timestamp start, duration period, timestamp t);
// The slot of t in the page at `page` (t not before the page).
std::uint64_t slot(timestamp page, duration period, timestamp t);
}  // namespace trend_grid

// The samples a trend iterator (first and last within the trend's range, step
// 1 to 128) yields from one expanded page, appended to `out`.
void thin_trend_page(const trend_data_page& page, duration period, unsigned step, timestamp first, timestamp last,
                     std::vector<trend_sample>& out);
// Hands the expanded pages of a trend whose times lie in [from, to] to `each`,
// in time order. A trend without a usable period or range has none.
void read_trend_pages(database& db, const trend_record& record, timestamp from, timestamp to,
                      const std::function<void(const trend_data_page&)>& each);
// Changes whenever the stored trend pages may have changed since the last
// call that returned the same value: pages written or deleted through this
// store, another connection's commit to the open file, a file closed.
std::uint64_t trend_pages_version(database& db);
// For the writers outside this store (a file closed, a device deleted).
void note_trend_pages_changed();

// Stores trend samples as database::write_trend_page does, keeping its
// statements prepared from one call to the next, for a reader that stores page
// after page. It must end before the open file is closed or replaced.
class database::trend_page_writer {
public:
    // hold_last_page: for a reader that commits at points of its own. The
    // page a write ends in, when it still has empty slots, stays in memory
    // unwritten and the next write goes on filling it: a row written once
    // instead of once per call. flush() writes it; mark() before a write
    // and restore() after rolling that write back keep it as it was.
    explicit trend_page_writer(database& db, bool hold_last_page = false);
    ~trend_page_writer();
    trend_page_writer(const trend_page_writer&) = delete;
    trend_page_writer& operator=(const trend_page_writer&) = delete;

    // In a transaction of its own.
    void write(trend_record& record, const trend_sample* samples, int count);
    // Within the transaction the caller holds; without the trend's range
    // (start and finish), the caller then stores it with store_range.
    void write_within(trend_record& record, const trend_sample* samples, int count, bool with_range = true);
    // A decoded page, its present samples stored as by the call above.
    void write_within(trend_record& record, const trend_run& run, bool with_range = true);
    void store_range(const trend_record& record);
    // The writer keeps the last page it wrote for the next call; this drops
    // it, for when the file may have changed since (a commit, a rollback).
    // A held page is dropped with it: flush first.
    void forget();
    void flush();
    void mark();
    void restore();

private:
    class statements;
    // The statements, ready for a write whose first sample is at `first`.
    statements& prepared(trend_record& record, timestamp first);
    // Writes the page a write ended in, or holds it.
    void end_write(statements& rows);
    database& db_;
    bool hold_last_page_;
    std::unique_ptr<statements> statements_;
};

// Reads a trend's stored samples from first to last in time order. With a step
// above 1 only every step-th slot is looked at; from step 3 on each window of
// step slots yields its first sample and its extremes (each once, in time order).
class database::trend_iterator {
public:
    class impl;

    // The database must be open (sqlitepp::session_not_open otherwise).
    trend_iterator(const trend_record& record, database& db, timestamp first, timestamp last, unsigned step);

    bool valid() const;
    const trend_sample& operator*() const;
    const trend_sample* operator->() const { return &**this; }
    trend_iterator& operator++();

private:
    std::shared_ptr<impl> impl_;
};

// When the archive's trend store makes the pages of a read durable: a commit
// after `commit_interval` of reading or `commit_pages` pages, whichever comes
// first, and at the end of the read; a WAL checkpoint after a commit when the
// last one is `checkpoint_interval` ago, and at the end. Each page is stored
// under a savepoint of its own, so a page that fails leaves the others.
struct trend_commit_policy {
    std::chrono::milliseconds commit_interval{250};
    // Over the bus the interval comes first; a dump file gives some four
    // thousand pages in 50 ms, and there the count bounds a transaction (a
    // commit rewrites the partly filled archive pages, so not too often).
    unsigned commit_pages = 4096;
    std::chrono::milliseconds checkpoint_interval{2000};
};
void set_trend_commit_policy(const trend_commit_policy& policy);
const trend_commit_policy& current_trend_commit_policy();

// The store through which the trend readers of the core write into the open
// archive. A read with no file open is refused (no_trend_store).
trend_page_store& database_trend_page_store();
// Makes it the store of the core's readers, unless one is installed already.
// Runs wherever an archive's devices are loaded or stored, so that it is in
// place before any trend page can be read.
void install_trend_page_store();
