#pragma once
// The statistics values of the devices' statistics channels in the archive:
// what the database's statistics operations (write_statistics, read_stat_value,
// clear_stat_data) work on.

#include <array>
#include <deque>
#include <vector>

#include "core/statistics.h"
#include "database/database.h"

// The values of statistics channels as read_stat_value gives them, with its
// statements prepared once: for a reader that asks for many values (the
// pages of an export). It must end before the open file is closed.
class database::stat_value_lookup {
public:
    explicit stat_value_lookup(database& db);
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
        // The stored values, in (time, period) order.
        std::vector<stat_value> values;
    };
    // The times and periods of the page; false for a period without pages.
    static bool plan_page(timestamp time, std::int32_t period, page_plan& out);
    // Reads the stored values of pages that share the plan.
    void read_pages(std::vector<page*>& pages, const page_plan& plan);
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
};
