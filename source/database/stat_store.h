#pragma once
// The statistics values of the devices' statistics channels in the archive:
// what the database's statistics operations (write_statistics, read_stat_value,
// clear_stat_data) work on.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/statistics.h"
#include "database/database.h"

// Stores the values in the table stat_data within the caller's transaction:
// with replace, over what is stored under the same keys (what a controller
// gave); without, only where nothing is (values computed from others).
void store_stat_values(sqlitepp::session& s, const std::vector<stat_value>& values, bool replace);

// The values of statistics channels as read_stat_value gives them, with its
// statements prepared once: for a reader that asks for many values (the
// pages of an export). It must end before the open file is closed.
class database::stat_value_lookup {
public:
    explicit stat_value_lookup(database& db);
    // Waits for a reading fetch_pages_ahead started (its failure is dropped).
    ~stat_value_lookup();
    stat_value_lookup(const stat_value_lookup&) = delete;
    stat_value_lookup& operator=(const stat_value_lookup&) = delete;

    stat_value read(const stat_channel& channel, timestamp time, std::int32_t period, bool cache);

    // Reads in one query what is stored of the values a page of the period
    // (year, month or day) that starts at the time shows: the page's own, and
    // those of its groups and rows (months and quarters, days and decades,
    // hours and shifts). The reads of that channel that follow take them from
    // there instead of a query each; other periods are ignored.
    void fetch_page(const stat_channel& channel, timestamp time, std::int32_t period);
    // The same for several channels at once, all read together (one
    // state of the file) and kept for the reads that follow; a page fetched
    // already is not read again.
    void fetch_pages(const std::vector<const stat_channel*>& channels, timestamp time, std::int32_t period);
    // The same on a thread of its own, returning at once: the pages are laid
    // out while the later ones are still being read. Until finish_fetch the
    // connection is that thread's alone: a read of one of these pages waits
    // for its channel's values, and a read or write that needs the connection
    // waits for the whole reading. Nothing else may use the connection then
    // but the check of a read_snapshot the reading runs in (a file published
    // meanwhile): SQLite takes the connection's calls one at a time, and
    // that check only reads. Within a read_snapshot the thread reads its
    // state.
    void fetch_pages_ahead(const std::vector<const stat_channel*>& channels, timestamp time, std::int32_t period);
    // Waits until the reading fetch_pages_ahead started has ended; its
    // failure is thrown here (once). Pages it did not read whole are read
    // value by value.
    void finish_fetch();

private:
    // The most times a page has rows: the days of a month.
    static constexpr std::size_t page_times = 31;
    static constexpr std::size_t no_plan = static_cast<std::size_t>(-1);

    // The times and periods of the values a page shows.
    struct page_plan {
        std::array<timestamp, page_times> times;
        std::size_t count = 0;
        std::array<std::int32_t, 3> periods{};
        bool operator==(const page_plan& o) const;
    };
    // What is stored of the values of one channel's page.
    struct page {
        const stat_channel* channel = nullptr;
        std::int64_t channel_id = 0;
        // Its plan in plans_; no_plan while it is being read.
        std::size_t plan = no_plan;
        // The plan it is being read for by the reading thread, and its place
        // in that thread's list; no_plan when no thread reads it.
        std::size_t ahead = no_plan;
        std::size_t order = 0;
        // The stored values, in (time, period) order.
        std::vector<stat_value> values;
    };
    // The times and periods of the page; false for a period without pages.
    static bool plan_page(timestamp time, std::int32_t period, page_plan& out);
    struct reading;
    // Reads the pages on this thread and gives them the plan.
    void read_here(const std::vector<page*>& fresh, std::size_t plan);
    // Reads the stored values of pages that share the plan, the pages sorted
    // by channel id; read(n) is told each time the first n pages are whole.
    void read_pages(const std::vector<page*>& pages, const page_plan& plan,
                    const std::function<void(std::size_t)>& read);
    // The pages not fetched already for the plan, each once, emptied and
    // answering nothing until they are read.
    std::vector<page*> fresh_pages(const std::vector<const stat_channel*>& channels, std::size_t plan);
    // The plan's place in plans_ (added when new).
    std::size_t plan_index(const page_plan& plan);
    // Waits until the page being read ahead is whole.
    void await(page& p);
    // The channel's fetched page, or null.
    page* page_of(const stat_channel& channel);

    // What the fetched page says of a value: not among the page's values, or
    // among them and stored (row then points to it) or not stored.
    enum class page_answer { not_asked, stored, not_stored };
    page_answer fetched(const stat_channel& channel, timestamp time, std::int32_t period, stat_value*& row);
    // A value the lookup has just stored, for the page's later reads.
    void keep_in_page(const stat_channel& channel, const stat_value& value);

    database& db_;
    stat_value row_;
    sqlitepp::statement select_, insert_;
    // The plans of the fetched pages, each once.
    std::vector<page_plan> plans_;
    // The fetched pages, one per channel; the last one asked for. Kept in
    // small blocks: one block for the pages of hundreds of channels would be
    // a large allocation, slow to serve after the many small ones an export
    // frees.
    std::deque<page> pages_;
    std::size_t current_ = 0;
    // The reading fetch_pages_ahead started; null when none runs.
    std::unique_ptr<reading> reading_;
};
