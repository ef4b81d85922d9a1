#pragma once
// The decoded pages of the trends a chart shows, kept from one render to the
// next: a render reads from the archive only the pages that its window adds
// to what earlier renders read. Per trend one stretch of page times is held,
// with every stored page inside it; the whole is bounded in bytes, and it is
// dropped when the archive's pages may have changed (a read wrote them,
// another program committed, another file was opened).

// Not after a Qt header: its page type has a member named like Qt's "slots" keyword.
#include "database/trend_store.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "common/timestamp.h"
#include "core/trend_data.h"

class chart_page_cache {
public:
    // Pages of 128 samples: 64 MiB hold some 15 million samples.
    static constexpr std::size_t default_bound = std::size_t{64} << 20;

    // The widest window, in pages, whose pages are held (some 260,000
    // samples): holding a long range costs its first render the first touch
    // of that much fresh memory, more than reading it again would.
    static constexpr std::size_t default_widest = 2048;

    explicit chart_page_cache(std::size_t bound = default_bound, std::size_t widest = default_widest)
        : bound_(bound), widest_(widest) {}

    // Starts a render: drops everything when the pages may have changed.
    void begin_render(database& db);
    // Appends what database::trend_iterator(record, db, first, last, step)
    // yields. A window too large for the bound is read as the iterator reads it.
    void read(database& db, const trend_record& record, timestamp first, timestamp last, unsigned step,
              std::vector<trend_sample>& out);

    // What begin_render last saw of the archive's pages.
    std::uint64_t version() const { return version_; }
    std::size_t bytes() const { return pages_held_ * sizeof(page); }
    std::size_t bound() const { return bound_; }
    void clear();

private:
    using page = trend_data_page;
    struct trend_pages {
        // Every stored page whose time lies in [low, high] is in `pages`, in
        // time order; nothing is covered while low > high.
        timestamp low{1}, high{0};
        std::deque<page> pages;
        std::uint64_t used = 0;
    };

    // Makes room for `count` more pages, taking them from trends the current
    // render has not used yet (least recently used first), then from the
    // pages of `mine` outside [low, high]. False when that is not enough.
    bool make_room(std::size_t count, trend_pages& mine, timestamp low, timestamp high);
    void read_pages(database& db, const trend_record& record, timestamp from, timestamp to, std::deque<page>& into,
                    bool at_front);
    static void read_through(database& db, const trend_record& record, timestamp first, timestamp last,
                             unsigned step, std::vector<trend_sample>& out);
    void drop(trend_pages& t, std::size_t count, bool from_front);

    std::size_t bound_;
    std::size_t widest_;
    std::size_t pages_held_ = 0;
    std::map<std::int64_t, trend_pages> trends_;
    std::uint64_t render_ = 0;
    std::uint64_t version_ = 0;
    bool have_version_ = false;
};
