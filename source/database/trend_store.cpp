// Trend samples in the table trend_data: the page arithmetic, the writer that
// merges new samples into stored pages, the range iterator, clearing and deleting.

#include "database/trend_store.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include <sqlite3.h>

using sqlitepp::into;
using sqlitepp::use;
using sqlitepp::use_value;

// ---- pages

void trend_data_page::clear() {
    good.reset();
    changed.reset();
    values.count = 0;
}

void trend_data_page::expand() {
    std::array<float, slot_count> expanded{};
    std::int64_t index = -1;
    for (std::size_t s = 0; s < slot_count; ++s) {
        if (!good[s]) continue;
        if (changed[s]) ++index;
        if (index < 0 || index >= static_cast<std::int64_t>(values.count)) {
            good.reset(s);
            continue;
        }
        expanded[s] = values.values[static_cast<std::size_t>(index)];
    }
    values.values = expanded;
}

namespace {

// The two 64-bit words of a mask, slot 0 in bit 0 of the first.
struct mask_words {
    std::uint64_t w[2];
};
mask_words words_of(const std::bitset<trend_data_page::slot_count>& b) {
    static const std::bitset<trend_data_page::slot_count> low_word(~std::uint64_t{0});
    return {{(b & low_word).to_ullong(), (b >> 64).to_ullong()}};
}
std::bitset<trend_data_page::slot_count> mask_of(const mask_words& m) {
    return std::bitset<trend_data_page::slot_count>(m.w[1]) << 64 | std::bitset<trend_data_page::slot_count>(m.w[0]);
}

// The stored form of an expanded page: its changed mask and the values it
// holds (returns their count). `stored` may be the page's own values.
std::uint32_t stored_form(const mask_words& good, const float* values, mask_words& changed, float* stored) {
    constexpr float epsilon = std::numeric_limits<float>::epsilon();
    std::uint32_t count = 0;
    float last = 0;
    auto consider = [&](int w, int bit) {
        const float v = values[w * 64 + bit];
        // The same value again, the usual case of a slow signal.
        if (v == last && count != 0) return;
        if (count != 0) {
            // A NaN is a value of its own: without this a page that starts
            // with one would lose every later sample.
            const bool store = std::isnan(v) || std::isnan(last) ? std::isnan(v) != std::isnan(last)
                                                                 : std::fabs(v - last) > epsilon;
            if (!store) return;
        }
        changed.w[w] |= std::uint64_t{1} << bit;
        stored[count++] = last = v;
    };
    for (int w = 0; w < 2; ++w) {
        changed.w[w] = 0;
        // A full word, the usual case, slot after slot.
        if (good.w[w] == ~std::uint64_t{0})
            for (int bit = 0; bit < 64; ++bit) consider(w, bit);
        else
            for (std::uint64_t bits = good.w[w]; bits != 0; bits &= bits - 1) consider(w, std::countr_zero(bits));
    }
    return count;
}

}  // namespace

void trend_data_page::compress() {
    mask_words changed_words;
    // Each value moves to an index not above its slot's: in place is safe.
    values.count = stored_form(words_of(good), values.values.data(), changed_words, values.values.data());
    std::fill(values.values.begin() + values.count, values.values.end(), 0.0f);
    changed = mask_of(changed_words);
}

namespace trend_grid {

std::int64_t span(duration period) {
    return static_cast<std::int64_t>(static_cast<double>(period.ticks()) * 128.0);
}

timestamp page_time(timestamp start, duration period, timestamp t) {
    if (t < start) return start;
    const double s = static_cast<double>(span(period));
    const auto q = static_cast<std::uint64_t>(static_cast<double>((t - start).ticks()) / s);
    return start + duration(static_cast<std::int64_t>(static_cast<double>(q) * s));
}

std::uint64_t slot(timestamp page, duration period, timestamp t) {
    if (t < page) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(static_cast<double>((t - page).ticks()) / static_cast<double>(period.ticks()));
}

}  // namespace trend_grid

namespace {

// Limits that keep the page arithmetic exact and inside 64 bits: periods up to
// about 30 hours, times within about 7,000 years of the scale's origin. A
// stored trend outside them comes from a damaged or foreign file.
constexpr std::int64_t period_limit = std::int64_t{1} << 40;
constexpr std::int64_t time_limit = std::int64_t{1} << 61;

bool usable_period(duration p) { return p.ticks() > 0 && p.ticks() <= period_limit; }
bool usable_time(timestamp t) { return t.ticks() >= -time_limit && t.ticks() <= time_limit; }

bool usable_trend(const trend_record& r) {
    return usable_period(r.info.period) && usable_time(r.start) && usable_time(r.finish);
}

void refuse_time(const trend_record& r, std::int64_t t) {
    if (t < -time_limit || t > time_limit)
        throw exception(L"Недопустимое время в тренде %s: %lld", r.caption(), static_cast<long long>(t));
}

// A trend or samples that the page arithmetic cannot take.
void refuse_unusable(const trend_record& r, const trend_sample* samples, int count) {
    if (!usable_period(r.info.period))
        throw exception(L"Недопустимый период тренда %s: %lld", r.caption(),
                        static_cast<long long>(r.info.period.ticks()));
    refuse_time(r, r.start.ticks());
    refuse_time(r, r.finish.ticks());
    // One unsigned comparison per sample finds whether any is outside; the
    // message then names the first.
    bool outside = false;
    for (int i = 0; i < count; ++i)
        outside |= static_cast<std::uint64_t>(samples[i].time.ticks()) + static_cast<std::uint64_t>(time_limit) >
                   2 * static_cast<std::uint64_t>(time_limit);
    if (!outside) return;
    for (int i = 0; i < count; ++i) refuse_time(r, samples[i].time.ticks());
}

// The time of sample i of a run, refused when the page arithmetic cannot
// take it (the run's period is a usable one).
timestamp run_time(const trend_record& r, const trend_run& run, std::size_t i) {
    const __int128 t = static_cast<__int128>(run.first.ticks()) +
                       static_cast<__int128>(run.period.ticks()) * static_cast<__int128>(i);
    const __int128 limit = std::numeric_limits<std::int64_t>::max();
    refuse_time(r, static_cast<std::int64_t>(std::clamp<__int128>(t, -limit, limit)));
    return timestamp(static_cast<std::int64_t>(t));
}

// The start moved back by whole page spans so that it is not after t: the
// page grid, and with it every stored page, stays where it is.
timestamp start_before(timestamp start, std::int64_t span, timestamp t) {
    const std::int64_t behind = (start - t).ticks();
    const std::int64_t pages = behind / span + (behind % span != 0 ? 1 : 0);
    return start - duration(pages * span);
}

}  // namespace

namespace {

// A statement the writer runs once per page, bound straight from the
// writer's own buffers (nothing copied per row).
class page_statement {
public:
    // Prepared at its first use.
    page_statement(sqlitepp::session& s, const char* sql) : session_(s), sql_(sql) {}
    ~page_statement() { sqlite3_finalize(stmt_); }
    page_statement(const page_statement&) = delete;
    page_statement& operator=(const page_statement&) = delete;

    void bind(int p, std::int64_t v) { session_.check(sqlite3_bind_int64(prepared(), p, v)); }
    // A non-null pointer: zero bytes is an empty BLOB.
    void bind(int p, const std::uint8_t* data, int size) {
        session_.check(sqlite3_bind_blob(prepared(), p, data, size, SQLITE_STATIC));
    }
    // Runs the statement to its end; the number of rows it changed.
    int run() {
        const int rc = sqlite3_step(stmt_);
        sqlite3_reset(stmt_);
        if (rc != SQLITE_DONE) {
            session_.check(rc);
            throw sqlitepp::exception(rc, sqlite3_errstr(rc));
        }
        return sqlite3_changes(session_.handle());
    }

private:
    sqlite3_stmt* prepared() {
        if (!stmt_)
            session_.check(sqlite3_prepare_v3(session_.handle(), sql_, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr));
        return stmt_;
    }

    sqlitepp::session& session_;
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The stored image of a page: the masks and the values as their BLOBs hold them.
struct page_image {
    std::uint8_t good[16], changed[16];
    int good_size = 0, changed_size = 0;
    std::uint8_t values[trend_data_page::slot_count * 4];
    int values_size = 0;

    // The masks' bytes up to the last one that is not zero.
    static int mask_bytes(const mask_words& m, std::uint8_t* out) {
        int size = 0;
        for (int i = 0; i < 16; ++i) {
            out[i] = static_cast<std::uint8_t>(m.w[i / 8] >> (8 * (i % 8)));
            if (out[i] != 0) size = i + 1;
        }
        return size;
    }

    // From an expanded page: false when it holds no value.
    bool make(const trend_data_page& page) {
        const mask_words good_words = words_of(page.good);
        mask_words changed_words;
        float stored[trend_data_page::slot_count];
        const std::uint32_t count = stored_form(good_words, page.values.values.data(), changed_words, stored);
        if (count == 0) return false;
        good_size = mask_bytes(good_words, good);
        changed_size = mask_bytes(changed_words, changed);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(stored[i]);
            for (int k = 0; k < 4; ++k) values[i * 4 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
        }
        values_size = static_cast<int>(count * 4);
        return true;
    }
};

}  // namespace

// The page statements of the writer, prepared at their first use and kept for
// as long as the connection they were prepared on is the open one.
class database::trend_page_writer::statements {
public:
    explicit statements(sqlitepp::session& s)
        : connection_(s.handle()), select_(s), range_(s),
          update_(s, "UPDATE trend_data SET gm = ?1, cm = ?2, data = ?3 WHERE trend_id = ?4 AND time = ?5"),
          insert_(s, "INSERT OR IGNORE INTO trend_data(trend_id, time, gm, cm, data) VALUES(?4, ?5, ?1, ?2, ?3)") {
        select_ << "SELECT gm, cm, data FROM trend_data WHERE trend_id == :trend_id AND time == :start", use(page_id_),
            use(page.time), into(page.good), into(page.changed), into(page.values);
        range_ << "UPDATE trend SET start = :start, finish = :finish WHERE id == :trend_id", use(start), use(finish),
            use(id);
    }

    bool prepared_on(const sqlitepp::session& s) const { return s.handle() == connection_; }

    // Starts the page at `time` with what is stored of it.
    void open(timestamp time) {
        if (go_on_with_held(time)) return;
        unchecked_ = false;
        // The page the last call ended in, as it wrote it: no need to read it back.
        if (last_valid_ && page.time == time && page_id_ == id) {
            last_valid_ = false;
            stored_ = true;
            return;
        }
        last_valid_ = false;
        page.clear();
        page.time = time;
        page_id_ = id;
        stored_ = load();
    }
    // Forgets the page kept from the last write (its row may change elsewhere).
    void forget() {
        last_valid_ = false;
        held_ = false;
        mark_.reset();
    }

    // Keeps the page unwritten for the next write to go on filling.
    void hold() {
        last_valid_ = false;
        held_ = true;
    }
    void flush() {
        if (held_) close();
    }
    void mark() {
        if (held_)
            mark_ = held_page{page, stored_, unchecked_, page_id_};
        else
            mark_.reset();
    }
    // After the rollback of a write: the held page as it was before that write.
    void restore() {
        const std::optional<held_page> marked = std::move(mark_);
        forget();
        if (!marked) return;
        page = marked->page;
        stored_ = marked->stored;
        unchecked_ = marked->unchecked;
        page_id_ = marked->page_id;
        held_ = true;
    }
    // Starts a page that cannot be stored yet: it lies after the trend's
    // stored end. Should the file hold it all the same, close() merges.
    void open_new(timestamp time) {
        if (go_on_with_held(time)) return;
        last_valid_ = false;
        page.clear();
        page.time = time;
        page_id_ = id;
        stored_ = false;
        unchecked_ = true;
    }

    // Writes the page: its row is changed when the page was stored, made
    // otherwise. The page stays expanded, kept for the next call.
    void close() {
        last_valid_ = false;
        held_ = false;
        if (!image_.make(page)) return;
        note_trend_pages_changed();
        if (stored_ && bind_image(update_).run() > 0) return keep();
        if (bind_image(insert_).run() > 0 || !unchecked_) return keep();
        // A row after the stored end (a file another program wrote): the new
        // samples go over what it holds, as for any stored page.
        trend_data_page mine = page;
        mine.compress();
        mine.expand();
        page.clear();
        load();
        for (std::size_t s = 0; s < trend_data_page::slot_count; ++s)
            if (mine.good[s]) {
                page.good.set(s);
                page.values.values[s] = mine.values.values[s];
            }
        image_.make(page);
        bind_image(update_).run();
        page.clear();
    }

    // Opens the page of the first sample of a write, moving the trend's start
    // back or setting it as the samples need.
    void begin(trend_record& record, timestamp first) {
        id = record.id;
        period_ = record.info.period;
        span_ = trend_grid::span(period_);
        nothing_stored_ = record.start.is_null();
        stored_end_ = record.finish;
        if (!nothing_stored_ && first < record.start) record.start = start_before(record.start, span_, first);
        const timestamp time = trend_grid::page_time(record.start, period_, first);
        if (nothing_stored_) record.start = record.finish = time;
        open_page(time);
    }

    // Puts `count` samples one period apart from `first` into their slots,
    // closing each page it leaves; present[k] == 0 leaves slot k as it is
    // (no `present`: every sample is there).
    template <class Value>
    void fill(trend_record& record, timestamp first, std::size_t count, const std::uint8_t* present,
              const Value& value) {
        constexpr std::size_t slot_count = trend_data_page::slot_count;
        const std::int64_t p = period_.ticks();
        std::size_t k = 0;
        while (k < count) {
            if (present && !present[k]) {
                ++k;
                continue;
            }
            const timestamp t = first + duration(p * static_cast<std::int64_t>(k));
            if (t < record.start) record.start = start_before(record.start, span_, t);
            std::uint64_t slot = trend_grid::slot(page.time, period_, t);
            if (slot >= slot_count) {
                close();
                open_page(trend_grid::page_time(record.start, period_, t));
                slot = trend_grid::slot(page.time, period_, t);
                if (slot >= slot_count) throw exception(L"Отсчёт тренда %s вне страницы данных", record.caption());
            }
            // The following samples take the following slots up to the page's end.
            const std::size_t m = std::min<std::size_t>(count - k, slot_count - static_cast<std::size_t>(slot));
            float* to = page.values.values.data() + slot;
            std::size_t last = k;
            if (!present) {
                for (std::size_t j = 0; j < m; ++j) to[j] = value(k + j);
                page.good |= ~std::bitset<slot_count>() >> (slot_count - m) << slot;
                last = k + m - 1;
            } else {
                for (std::size_t j = 0; j < m; ++j)
                    if (present[k + j]) {
                        to[j] = value(k + j);
                        page.good.set(slot + j);
                        last = k + j;
                    }
            }
            const timestamp end = first + duration(p * static_cast<std::int64_t>(last));
            if (end > record.finish) record.finish = end;
            k += m;
        }
    }

    void store_range(const trend_record& r) {
        start = r.start;
        finish = r.finish;
        range_.reset(true);
        range_.exec();
    }

    std::int64_t id = 0;
    timestamp start, finish;
    // The page being filled, expanded.
    trend_data_page page;

private:
    // No page after the stored end can be stored yet: those are not looked up.
    void open_page(timestamp time) {
        if (nothing_stored_ || time > stored_end_)
            open_new(time);
        else
            open(time);
    }

    void keep() { last_valid_ = true; }

    // A write that starts in the held page goes on filling it; any other
    // page first writes the held one.
    bool go_on_with_held(timestamp time) {
        if (!held_) return false;
        if (page.time == time && page_id_ == id) return true;
        close();
        return false;
    }

    page_statement& bind_image(page_statement& st) {
        st.bind(1, image_.good, image_.good_size);
        st.bind(2, image_.changed, image_.changed_size);
        st.bind(3, image_.values, image_.values_size);
        st.bind(4, page_id_);
        st.bind(5, page.time.ticks());
        return st;
    }

    // Reads the stored row of the (cleared) page into it, expanded; false when there is none.
    bool load() {
        select_.reset(true);
        const bool found = select_.exec();
        if (found) {
            select_.reset(false);
            page.expand();
        }
        return found;
    }

    const sqlite3* connection_;
    duration period_;
    std::int64_t span_ = 0;
    bool nothing_stored_ = false;
    timestamp stored_end_;
    bool stored_ = false;
    bool unchecked_ = false;
    // The trend of `page`.
    std::int64_t page_id_ = 0;
    bool last_valid_ = false;
    // `page` holds samples not written yet.
    bool held_ = false;
    struct held_page {
        trend_data_page page;
        bool stored, unchecked;
        std::int64_t page_id;
    };
    std::optional<held_page> mark_;

    page_image image_;
    sqlitepp::statement select_, range_;
    page_statement update_, insert_;
};

database::trend_page_writer::trend_page_writer(database& db, bool hold_last_page)
    : db_(db), hold_last_page_(hold_last_page) {}

database::trend_page_writer::~trend_page_writer() = default;

void database::trend_page_writer::write(trend_record& record, const trend_sample* samples, int count) {
    if (!db_.is_open() || count <= 0 || !samples) return;
    forget();
    sqlitepp::transaction t(db_.session_, 1);
    write_within(record, samples, count);
    t.commit();
}

void database::trend_page_writer::forget() {
    if (statements_) statements_->forget();
}

void database::trend_page_writer::flush() {
    if (statements_ && db_.is_open()) statements_->flush();
}

void database::trend_page_writer::mark() {
    if (statements_) statements_->mark();
}

void database::trend_page_writer::restore() {
    if (statements_) statements_->restore();
}

void database::trend_page_writer::end_write(statements& rows) {
    if (!rows.page.good.any()) return;
    // A full page takes no more samples from the next write.
    if (hold_last_page_ && !rows.page.good.all())
        rows.hold();
    else
        rows.close();
}

void database::trend_page_writer::store_range(const trend_record& record) {
    if (!db_.is_open()) return;
    if (!statements_ || !statements_->prepared_on(db_.session_)) statements_ = std::make_unique<statements>(db_.session_);
    statements_->id = record.id;
    statements_->store_range(record);
}

database::trend_page_writer::statements& database::trend_page_writer::prepared(trend_record& record,
                                                                             timestamp first) {
    sqlitepp::session& session = db_.session_;
    if (!statements_ || !statements_->prepared_on(session)) statements_ = std::make_unique<statements>(session);
    statements_->begin(record, first);
    return *statements_;
}

void database::trend_page_writer::write_within(trend_record& record, const trend_sample* samples, int count,
                                               bool with_range) {
    if (!db_.is_open() || count <= 0 || !samples) return;
    refuse_unusable(record, samples, count);
    statements& rows = prepared(record, samples[0].time);
    const std::int64_t step = record.info.period.ticks();
    for (int i = 0; i < count;) {
        // The samples that follow one period apart, the usual case, go in as
        // one run: each is later than the one before, so only the first can
        // move the start.
        int run = 1;
        while (i + run < count && samples[i + run].time.ticks() - samples[i + run - 1].time.ticks() == step) ++run;
        const trend_sample* first = samples + i;
        rows.fill(record, first->time, static_cast<std::size_t>(run), nullptr,
                  [first](std::size_t k) { return first[k].value; });
        i += run;
    }
    end_write(rows);
    if (with_range) rows.store_range(record);
}

void database::trend_page_writer::write_within(trend_record& record, const trend_run& run, bool with_range) {
    if (!db_.is_open() || run.values.empty() || run.present.size() != run.values.size()) return;
    // Samples spaced otherwise than the trend's pages go in one by one.
    if (run.period != record.info.period) {
        const std::vector<trend_sample> samples = run.samples();
        return write_within(record, samples.data(), static_cast<int>(samples.size()), with_range);
    }
    const auto there = [](std::uint8_t p) { return p != 0; };
    const auto present = std::find_if(run.present.begin(), run.present.end(), there);
    if (present == run.present.end()) return;
    const auto first = static_cast<std::size_t>(present - run.present.begin());
    const auto last = run.present.size() - 1 -
                      static_cast<std::size_t>(std::find_if(run.present.rbegin(), run.present.rend(), there) -
                                               run.present.rbegin());
    refuse_unusable(record, nullptr, 0);
    // The first and the last present sample bound the times of all the others.
    const timestamp from = run_time(record, run, first);
    run_time(record, run, last);
    statements& rows = prepared(record, from);
    const float* values = run.values.data() + first;
    const std::size_t count = last - first + 1;
    // A page with no empty sample, the usual case, fills whole stretches of slots.
    const std::uint8_t* marks = run.present.data() + first;
    const bool complete = std::memchr(marks, 0, count) == nullptr;
    rows.fill(record, from, count, complete ? nullptr : marks, [values](std::size_t k) { return values[k]; });
    end_write(rows);
    if (with_range) rows.store_range(record);
}

void database::write_trend_page(trend_record& record, const trend_sample* samples, int count) {
    trend_page_writer(*this).write(record, samples, count);
}

void database::clear_trend_data(trend_record& record, bool vacuum) {
    if (!is_open()) return;
    {
        sqlitepp::transaction t(session_);
        session_ << "DELETE FROM trend_data WHERE trend_id == :trend_id", use_value(record.id);
        note_trend_pages_changed();
        record.start = timestamp();
        record.finish = timestamp();
        session_ << "UPDATE trend SET start = :start, finish = :finish WHERE id == :trend_id", use_value(record.start),
            use_value(record.finish), use_value(record.id);
        t.commit();
    }
    if (vacuum) this->vacuum();
}

void database::delete_trend(const trend_record& record, bool vacuum) {
    if (!is_open()) return;
    {
        sqlitepp::transaction t(session_);
        session_ << "DELETE FROM trend WHERE id == :trend_id", use_value(record.id);
        session_ << "DELETE FROM trend_data WHERE trend_id == :trend_id", use_value(record.id);
        note_trend_pages_changed();
        t.commit();
    }
    if (vacuum) this->vacuum();
}

// ---- iterator

namespace {

// Prepares `st` to read, step by step into `page`, the stored pages of a trend
// whose times lie in [from, to], in time order (still packed).
void select_trend_pages(sqlitepp::statement& st, trend_data_page& page, std::int64_t trend_id, timestamp from,
                        timestamp to) {
    st << "SELECT time, gm, cm, data FROM trend_data WHERE trend_id == :trend_id AND time >= :first AND time <= "
          ":last ORDER BY time ASC",
        into(page.time), into(page.good), into(page.changed), into(page.values), use_value(trend_id),
        use_value(from), use_value(to);
}

}  // namespace

void thin_trend_page(const trend_data_page& page, duration period, unsigned step, timestamp first, timestamp last,
                     std::vector<trend_sample>& buffer) {
    const std::size_t cap = buffer.size() + trend_data_page::slot_count;
    const std::int64_t p = period.ticks();
    const auto stride = static_cast<std::int64_t>(static_cast<double>(p) * step);
    const timestamp end = std::min(page.time + duration(trend_grid::span(period) - p), last);
    auto time_of = [&](std::size_t s) {
        return page.time + duration(static_cast<std::int64_t>(static_cast<double>(s) * static_cast<double>(p)));
    };
    for (timestamp c = page.time; c <= end; c += duration(stride)) {
        if (c < first) continue;
        const std::uint64_t slot = trend_grid::slot(page.time, period, c);
        if (slot >= trend_data_page::slot_count) break;
        if (step < 3) {
            if (page.good[slot]) buffer.push_back({c, page.values.values[slot]});
            continue;
        }
        // The window's first slot and its extremes, each once, in slot order.
        const std::size_t from = static_cast<std::size_t>(slot);
        const std::size_t to = std::min<std::size_t>(from + step, trend_data_page::slot_count);
        std::size_t lo = to, hi = to;
        for (std::size_t s = from; s < to; ++s) {
            if (!page.good[s]) continue;
            const float v = page.values.values[s];
            if (lo == to || v < page.values.values[lo]) lo = s;
            if (hi == to || v > page.values.values[hi]) hi = s;
        }
        for (std::size_t s = from; s < to; ++s) {
            if (!(s == from && page.good[s]) && s != lo && s != hi) continue;
            const timestamp t = time_of(s);
            if (t <= end && buffer.size() < cap) buffer.push_back({t, page.values.values[s]});
        }
    }
}

void read_trend_pages(database& db, const trend_record& record, timestamp from, timestamp to,
                      const std::function<void(const trend_data_page&)>& each) {
    if (!db.is_open()) throw sqlitepp::session_not_open();
    if (!usable_trend(record) || to < from) return;
    trend_data_page page;
    sqlitepp::statement st(db.session());
    select_trend_pages(st, page, record.id, from, to);
    while (st.exec()) {
        page.expand();
        each(page);
    }
}

namespace {

std::uint64_t pages_version = 0;
// What the last call of trend_pages_version saw of the open file.
const void* seen_connection = nullptr;
std::int64_t seen_data_version = 0;

}  // namespace

void note_trend_pages_changed() { ++pages_version; }

std::uint64_t trend_pages_version(database& db) {
    const void* connection = db.is_open() ? db.session().handle() : nullptr;
    std::int64_t data_version = 0;
    if (connection) {
        sqlitepp::statement st(db.session());
        st << "PRAGMA data_version", into(data_version);
        st.exec();
    }
    if (connection != seen_connection || data_version != seen_data_version) {
        seen_connection = connection;
        seen_data_version = data_version;
        note_trend_pages_changed();
    }
    return pages_version;
}

class database::trend_iterator::impl {
public:
    impl(const trend_record& r, database& db, timestamp first_, timestamp last_, unsigned step_)
        : record(r), first(std::max(first_, r.start)), last(std::min(last_, r.finish)),
          step(std::clamp(step_, 1u, 128u)), st(db.session()) {
        if (!db.is_open()) throw sqlitepp::session_not_open();
        // A trend without a usable period or range has no page grid to walk.
        if (!usable_trend(record)) return;
        const duration s(trend_grid::span(record.info.period));
        select_trend_pages(st, page, record.id, first - s, last + s);
        usable = true;
        buffer.reserve(trend_data_page::slot_count);
        load_batch();
    }

    void load_batch() {
        position = 0;
        buffer.clear();
        loaded = usable && st.exec();
        while (loaded) {
            page.expand();
            thin_trend_page(page, record.info.period, step, first, last, buffer);
            if (!buffer.empty()) return;
            loaded = st.exec();
        }
    }

    trend_record record;
    timestamp first, last;
    unsigned step;
    sqlitepp::statement st;
    trend_data_page page;
    bool loaded = false;
    bool usable = false;
    std::vector<trend_sample> buffer;
    std::size_t position = 0;
};

database::trend_iterator::trend_iterator(const trend_record& record, database& db, timestamp first, timestamp last,
                                         unsigned step)
    : impl_(std::make_shared<impl>(record, db, first, last, step)) {}

bool database::trend_iterator::valid() const { return impl_->loaded && impl_->position < impl_->buffer.size(); }

const trend_sample& database::trend_iterator::operator*() const {
    if (!valid()) throw std::out_of_range("trend iterator past its end");
    return impl_->buffer[impl_->position];
}

database::trend_iterator& database::trend_iterator::operator++() {
    if (!valid()) return *this;
    if (++impl_->position >= impl_->buffer.size()) impl_->load_batch();
    return *this;
}

// ---- the store of the trend readers

namespace {

trend_commit_policy commit_policy;

using store_clock = std::chrono::steady_clock;

// The pages of one read, stored under a savepoint each inside transactions
// that end at the commit points of the policy.
class commit_points {
public:
    explicit commit_points(database& db)
        : db_(db), writer_(db, true), policy_(commit_policy), savepoint_(db.session()), release_(db.session()) {
        savepoint_ << "SAVEPOINT trend_page";
        release_ << "RELEASE trend_page";
        last_checkpoint_ = store_clock::now();
    }

    void store(trend_record& record, const std::vector<trend_sample>& samples) {
        if (samples.empty()) return;
        store_page(record, [&] {
            writer_.write_within(record, samples.data(), static_cast<int>(samples.size()), false);
        });
    }
    void store(trend_record& record, const trend_run& run) {
        store_page(record, [&] { writer_.write_within(record, run, false); });
    }

    void page_done() {
        if (!transaction_) return;
        ++pages_;
        if (pages_ < policy_.commit_pages && store_clock::now() - began_ < policy_.commit_interval) return;
        commit();
        if (store_clock::now() - last_checkpoint_ >= policy_.checkpoint_interval) checkpoint();
    }

    // The end of a read that ran to its end: what fails here is the read's failure.
    void finish() {
        commit();
        checkpoint();
    }

    // Any other end: keep what was stored; a failure leaving the read is already on its way.
    void abandon() noexcept {
        try {
            finish();
        } catch (...) {
            transaction_.reset();
        }
    }

private:
    template <class Write>
    void store_page(trend_record& record, const Write& write) {
        if (!db_.is_open()) return;
        sqlitepp::session& s = db_.session();
        if (!transaction_) {
            // Immediate: the write lock is taken (or waited for) up front. A
            // deferred transaction that reads first cannot wait for another
            // connection's commit and would fail with "database is locked".
            transaction_ = std::make_unique<sqlitepp::transaction>(s, 1);
            began_ = store_clock::now();
            pages_ = 0;
        }
        const timestamp start = record.start, finish = record.finish;
        savepoint_.exec();
        writer_.mark();
        try {
            // The trend's range is stored with the commit.
            write();
            release_.exec();
            if (std::find(touched_.begin(), touched_.end(), &record) == touched_.end()) touched_.push_back(&record);
        } catch (...) {
            record.start = start;
            record.finish = finish;
            undo_page();
            throw;
        }
    }

    void commit() {
        if (!transaction_) return;
        // The page the last write ended in goes in with the others. Should it
        // fail, its samples are lost and the failure reported, but not the
        // pages before it.
        std::exception_ptr held_failed;
        savepoint_.exec();
        try {
            writer_.flush();
            release_.exec();
        } catch (...) {
            held_failed = std::current_exception();
            writer_.forget();
            undo_page();
            if (!transaction_) std::rethrow_exception(held_failed);
        }
        const std::unique_ptr<sqlitepp::transaction> t = std::move(transaction_);
        const std::vector<trend_record*> touched = std::move(touched_);
        touched_.clear();
        writer_.forget();
        for (trend_record* r : touched) writer_.store_range(*r);
        t->commit();
        if (held_failed) std::rethrow_exception(held_failed);
    }

    void checkpoint() {
        db_.checkpoint();
        last_checkpoint_ = store_clock::now();
    }

    // Takes back what the failed page stored. When SQLite has already rolled
    // back the whole transaction (a full disk, an I/O error) there is no
    // savepoint left, and nothing of this transaction to keep.
    // The page the writer held before the failed one stays held.
    void undo_page() noexcept {
        try {
            sqlitepp::session& s = db_.session();
            s << "ROLLBACK TO trend_page";
            s << "RELEASE trend_page";
            writer_.restore();
        } catch (...) {
            writer_.forget();
            transaction_.reset();
            touched_.clear();
        }
    }

    database& db_;
    database::trend_page_writer writer_;
    trend_commit_policy policy_;
    // Prepared once: a page costs no parsing of its savepoint.
    sqlitepp::statement savepoint_, release_;
    std::unique_ptr<sqlitepp::transaction> transaction_;
    // The trends whose pages the open transaction holds.
    std::vector<trend_record*> touched_;
    store_clock::time_point began_, last_checkpoint_;
    unsigned pages_ = 0;
};

class archive_page_store : public trend_page_store {
public:
    void write_trend_page(trend_record& record, const std::vector<trend_sample>& samples) override {
        if (points_)
            points_->store(record, samples);
        else
            database::instance().write_trend_page(record, samples.data(), static_cast<int>(samples.size()));
    }
    void write_trend_run(trend_record& record, const trend_run& run) override {
        if (points_)
            points_->store(record, run);
        else
            trend_page_store::write_trend_run(record, run);
    }
    void commit_point() override {
        if (points_)
            points_->page_done();
        else
            database::instance().checkpoint();
    }
    std::filesystem::path dump_folder() const override {
        const auto& name = database::instance().file_name();
        if (name.empty()) return {};
        return std::filesystem::absolute(name).parent_path();
    }
    // Pages read with no file open would go nowhere.
    void begin_read() override {
        if (!database::instance().is_open()) throw no_trend_store();
        points_ = std::make_unique<commit_points>(database::instance());
    }
    void finish_read() override {
        if (points_) points_->finish();
    }
    void end_read() noexcept override {
        if (points_) points_->abandon();
        points_.reset();
    }

private:
    std::unique_ptr<commit_points> points_;
};

}  // namespace

void set_trend_commit_policy(const trend_commit_policy& policy) { commit_policy = policy; }

const trend_commit_policy& current_trend_commit_policy() { return commit_policy; }

trend_page_store& database_trend_page_store() {
    static archive_page_store store;
    return store;
}

void install_trend_page_store() {
    if (!installed_trend_page_store()) set_trend_page_store(&database_trend_page_store());
}
