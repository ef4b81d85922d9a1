// Statistics values in the table stat_data, and values the controller has not
// produced yet computed from their shorter periods.

#include "database/stat_store.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include "database/binding.h"
#include "database/read_snapshot.h"

using sqlitepp::into;
using sqlitepp::use;
using sqlitepp::use_value;

namespace {

constexpr std::int64_t ticks_per_hour = 3600 * duration::ticks_per_second;
constexpr std::int64_t ticks_per_day = 86400 * duration::ticks_per_second;

// The whole hours of a shift. A shift is part of a day: a stored length
// outside 0..24 hours (a damaged file) must not make a read walk millions of hours.
std::uint32_t shift_hours(duration length) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(length.ticks() / ticks_per_hour, 0, 24));
}

// The sub-period kind a period is computed from, how many of them have begun
// by the calendar's time, and how many the period has.
struct sub_periods {
    statistics::period_t kind = statistics::hour;
    std::uint32_t elapsed = 0;
    std::uint32_t total = 0;
    bool computed_when_over = false;
};

bool plan(const stat_calendar& cal, timestamp t, std::int32_t period, sub_periods& out) {
    std::int64_t behind = 0;
    // Times that far apart are not the calendar's (a damaged file).
    if (__builtin_sub_overflow(cal.time.ticks(), t.ticks(), &behind)) return false;
    switch (period) {
    case statistics::shift:
    case statistics::day:
        out.kind = statistics::hour;
        out.elapsed = static_cast<std::uint32_t>(behind / duration::ticks_per_second / 3600 + 1);
        out.total = period == statistics::shift ? shift_hours(cal.shift_length) : 24;
        return true;
    case statistics::month:
    case statistics::decade: {
        out.kind = statistics::day;
        out.elapsed = static_cast<std::uint32_t>(behind / duration::ticks_per_second / 86400 + 1);
        const timestamp::date d = t.to_date();
        const int days = timestamp::days_in_month(d);
        if (period == statistics::month)
            out.total = static_cast<std::uint32_t>(days);
        else
            out.total = d.day > 20 ? static_cast<std::uint32_t>(days - 20) : 10;
        out.computed_when_over = period == statistics::decade;
        return true;
    }
    case statistics::quarter:
    case statistics::year: {
        const timestamp::date d = t.to_date();
        out.kind = statistics::month;
        out.elapsed = static_cast<std::uint32_t>(12 * (static_cast<std::int64_t>(cal.year) - d.year) +
                                                 (static_cast<std::int64_t>(cal.month) - d.month) + 1);
        out.total = period == statistics::quarter ? 3 : 12;
        out.computed_when_over = true;
        return true;
    }
    default:
        return false;
    }
}

// Whether the period that starts at t has ended by the calendar's time.
bool period_over(const stat_calendar& cal, timestamp t, std::int32_t period) {
    const timestamp::date d = t.to_date();
    const timestamp::time tm = t.to_time();
    timestamp end;
    switch (period) {
    case statistics::hour: end = t + duration(ticks_per_hour); break;
    case statistics::shift: end = t + cal.shift_length; break;
    case statistics::day: end = t + duration(ticks_per_day); break;
    case statistics::month: end = timestamp(d.year, d.month + 1, d.day, tm.hour); break;
    case statistics::decade:
        end = t + duration(ticks_per_day * (d.day > 20 ? timestamp::days_in_month(d) - 20 : 10));
        break;
    case statistics::quarter: end = timestamp(d.year, d.month + 3, d.day, tm.hour); break;
    case statistics::year: end = timestamp(d.year + 1, d.month, d.day, tm.hour); break;
    default: return false;
    }
    return end <= cal.time;
}

}  // namespace

void database::write_statistics(const statistics& stats, const std::vector<stat_value>& values) {
    if (!is_open() || values.empty()) return;
    const device* d = device_of(&stats);
    const std::int64_t dev_id = d ? d->id : 0;
    sqlitepp::transaction t(session_);
    session_ << "UPDATE device SET shift_len = :len, shift_off = :off, hoz_time = :time WHERE id == :id",
        use_value(stats.position.shift_length), use_value(stats.position.shift_offset),
        use_value(stats.position.time), use_value(dev_id);
    store_stat_values(session_, values, true);
    t.commit();
}

void store_stat_values(sqlitepp::session& s, const std::vector<stat_value>& values, bool replace) {
    stat_value v;
    sqlitepp::statement st(s);
    st << (replace ? "INSERT OR REPLACE" : "INSERT OR IGNORE")
       << " INTO stat_data VALUES(:id, :time, :period, :val, :min, :max, :rel)",
        use(v.id), use(v.time), use(v.period), use(v.val), use(v.min), use(v.max), use(v.rel);
    for (const stat_value& value : values) {
        v = value;
        st.reset(true);
        st.exec();
    }
}

// A reading on a thread of its own, and how far it has come.
struct database::stat_value_lookup::reading {
    std::vector<page*> pages;  // by channel id
    page_plan plan;
    std::mutex mutex;
    std::condition_variable progress;
    std::size_t done = 0;  // pages[0, done) are whole
    bool ended = false;
    std::exception_ptr failure;
    std::thread thread;
};

stat_value database::read_stat_value(const stat_channel& channel, timestamp time, std::int32_t period, bool cache) {
    return stat_value_lookup(*this).read(channel, time, period, cache);
}

database::stat_value_lookup::stat_value_lookup(database& db)
    : db_(db), select_(db.session_), insert_(db.session_) {
    select_ << "SELECT val, min, max, rel FROM stat_data WHERE (stat_channel_id == :id) AND (time == :t) AND "
               "(period == :p)",
        use(row_.id), use(row_.time), use(row_.period), into(row_.val), into(row_.min), into(row_.max),
        into(row_.rel);
    insert_ << "INSERT OR IGNORE INTO stat_data VALUES(:id, :time, :period, :val, :min, :max, :rel)", use(row_.id),
        use(row_.time), use(row_.period), use(row_.val), use(row_.min), use(row_.max), use(row_.rel);
}

namespace {

bool before(const stat_value& a, const stat_value& b) {
    return a.time != b.time ? a.time < b.time : a.period < b.period;
}

}  // namespace

bool database::stat_value_lookup::page_plan::operator==(const page_plan& o) const {
    return count == o.count && periods == o.periods && std::equal(times.begin(), times.begin() + count, o.times.begin());
}

bool database::stat_value_lookup::plan_page(timestamp time, std::int32_t period, page_plan& out) {
    const timestamp::date d = time.to_date();
    std::size_t count = 0;
    switch (period) {
    case statistics::year:
        for (int m = 1; m <= 12; ++m) out.times[count++] = timestamp(d.year, m, 1);
        out.periods = {statistics::month, statistics::quarter, statistics::year};
        break;
    case statistics::month: {
        const int days = timestamp::days_in_month(d);
        for (int k = 0; k < days && count < page_times; ++k) out.times[count++] = timestamp(d.year, d.month, 1 + k);
        out.periods = {statistics::day, statistics::decade, statistics::month};
        break;
    }
    case statistics::day:
        for (int h = 0; h < 24; ++h) out.times[count++] = timestamp(d.year, d.month, d.day, h);
        out.periods = {statistics::hour, statistics::shift, statistics::day};
        break;
    default: return false;
    }
    out.count = count;
    return count != 0;
}

database::stat_value_lookup::~stat_value_lookup() {
    if (reading_) reading_->thread.join();
}

database::stat_value_lookup::page* database::stat_value_lookup::page_of(const stat_channel& channel) {
    const auto mine = [&channel](const page& p) { return p.channel == &channel && p.channel_id == channel.id; };
    if (current_ < pages_.size() && mine(pages_[current_])) return &pages_[current_];
    const auto it = std::find_if(pages_.begin(), pages_.end(), mine);
    if (it == pages_.end()) return nullptr;
    current_ = static_cast<std::size_t>(it - pages_.begin());
    return &*it;
}

std::size_t database::stat_value_lookup::plan_index(const page_plan& plan) {
    const auto at = static_cast<std::size_t>(std::find(plans_.begin(), plans_.end(), plan) - plans_.begin());
    if (at == plans_.size()) plans_.push_back(plan);
    return at;
}

std::vector<database::stat_value_lookup::page*> database::stat_value_lookup::fresh_pages(
    const std::vector<const stat_channel*>& channels, std::size_t plan) {
    // Until they are read whole they answer nothing: a failed read leaves
    // them to single reads.
    std::vector<page*> fresh;
    fresh.reserve(channels.size());
    for (const stat_channel* c : channels) {
        if (!c) continue;
        page* p = page_of(*c);
        if (p && (p->plan == plan || (p->plan == no_plan && std::find(fresh.begin(), fresh.end(), p) != fresh.end())))
            continue;
        if (!p) {
            p = &pages_.emplace_back();
            p->channel = c;
            p->channel_id = c->id;
            current_ = pages_.size() - 1;
        }
        p->plan = no_plan;
        p->values.clear();
        fresh.push_back(p);
    }
    // Two channel objects may share an id: its rows go to both pages.
    std::sort(fresh.begin(), fresh.end(), [](const page* a, const page* b) { return a->channel_id < b->channel_id; });
    return fresh;
}

void database::stat_value_lookup::fetch_page(const stat_channel& channel, timestamp time, std::int32_t period) {
    fetch_pages({&channel}, time, period);
}

void database::stat_value_lookup::fetch_pages(const std::vector<const stat_channel*>& channels, timestamp time,
                                              std::int32_t period) {
    if (!db_.is_open()) return;
    page_plan wanted;
    if (!plan_page(time, period, wanted)) return;
    const std::size_t plan = plan_index(wanted);
    if (reading_) {
        // Pages being read ahead for the same times are left to that reading.
        const bool ahead = std::all_of(channels.begin(), channels.end(), [&](const stat_channel* c) {
            const page* p = c ? page_of(*c) : nullptr;
            return !c || (p && (p->ahead == plan || p->plan == plan));
        });
        if (ahead) return;
        finish_fetch();
    }
    read_here(fresh_pages(channels, plan), plan);
}

void database::stat_value_lookup::read_here(const std::vector<page*>& fresh, std::size_t plan) {
    if (fresh.empty()) return;
    read_pages(fresh, plans_[plan], [](std::size_t) {});
    for (page* p : fresh) p->plan = plan;
}

void database::stat_value_lookup::fetch_pages_ahead(const std::vector<const stat_channel*>& channels,
                                                    timestamp time, std::int32_t period) {
    finish_fetch();
    if (!db_.is_open()) return;
    page_plan wanted;
    if (!plan_page(time, period, wanted)) return;
    const std::size_t plan = plan_index(wanted);
    const std::vector<page*> fresh = fresh_pages(channels, plan);
    if (fresh.empty()) return;
    auto r = std::make_unique<reading>();
    r->pages = fresh;
    r->plan = plans_[plan];
    for (std::size_t k = 0; k < fresh.size(); ++k) {
        fresh[k]->ahead = plan;
        fresh[k]->order = k;
    }
    reading* shared = r.get();
    try {
        r->thread = std::thread([this, shared] {
            const auto told = [shared](std::size_t done) {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->done = done;
                shared->progress.notify_all();
            };
            std::exception_ptr failure;
            try {
                read_pages(shared->pages, shared->plan, told);
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(shared->mutex);
            shared->failure = failure;
            shared->ended = true;
            shared->progress.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread to be had: read here.
        for (page* p : fresh) p->ahead = no_plan;
        read_here(fresh, plan);
        return;
    }
    reading_ = std::move(r);
}

void database::stat_value_lookup::await(page& p) {
    {
        std::unique_lock<std::mutex> lock(reading_->mutex);
        reading_->progress.wait(lock, [&] { return reading_->done > p.order || reading_->ended; });
        if (reading_->done > p.order) {
            p.plan = p.ahead;
            p.ahead = no_plan;
            return;
        }
    }
    // The reading failed before the page was whole.
    finish_fetch();
}

void database::stat_value_lookup::finish_fetch() {
    if (!reading_) return;
    const std::unique_ptr<reading> r = std::move(reading_);
    r->thread.join();
    for (std::size_t k = 0; k < r->pages.size(); ++k) {
        page& p = *r->pages[k];
        if (p.ahead == no_plan) continue;
        if (k < r->done) p.plan = p.ahead;
        p.ahead = no_plan;
    }
    if (r->failure) std::rethrow_exception(r->failure);
}

namespace {

// One slot of a read's channel list: the channel's id, or NULL for a slot
// the read leaves empty (a NULL id matches no row and costs no seek).
class channel_slot : public sqlitepp::use_binder {
public:
    channel_slot(const std::int64_t& id, const std::size_t& used, std::size_t slot)
        : id_(id), used_(used), slot_(slot) {}
    void bind(sqlitepp::statement& st, int parameter) override {
        if (slot_ < used_)
            st.bind_int64(parameter, id_);
        else
            st.bind_blob(parameter, nullptr, 0, false);
    }

private:
    const std::int64_t& id_;
    const std::size_t& used_;
    std::size_t slot_;
};

}  // namespace

void database::stat_value_lookup::read_pages(const std::vector<page*>& pages, const page_plan& plan,
                                             const std::function<void(std::size_t)>& read) {
    // They are read in the order of the index (channel, time, period): for
    // each channel in turn, at each of the page's times the span of its
    // periods. A join of the channels and the times does that in one
    // statement; a list of channels and a list of times (IN ... AND time IN
    // ...) costs twice as much, as SQLite seeks once more after every time
    // without values, to learn whether the channel has any. The channels go
    // in a few at a time, so that the first pages are whole early (a page
    // with no stored values gives no row to tell it), through the same
    // statement; several such reads are made in one read transaction, so
    // that all pages show one state of the file. The last reads take fewer
    // channels: what is laid out after the last page is whole is then short.
    constexpr std::size_t channels_per_query = 8;
    // Where each channel's pages begin (two channel objects may share an id).
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < pages.size(); ++k)
        if (k == 0 || pages[k]->channel_id != pages[k - 1]->channel_id) starts.push_back(k);
    starts.push_back(pages.size());
    const std::size_t channels = starts.size() - 1;
    std::optional<sqlitepp::transaction> transaction;
    if (channels > 1 && sqlite3_get_autocommit(db_.session_.handle()) != 0)
        transaction.emplace(db_.session_);
    const auto [low, high] = std::minmax_element(plan.periods.begin(), plan.periods.end());
    stat_value row;
    std::array<std::int64_t, channels_per_query> ids{};
    std::size_t used = 0;
    sqlitepp::statement query(db_.session_);
    query.append("WITH c(id) AS (VALUES ");
    for (std::size_t k = 0; k < channels_per_query; ++k)
        query.append(k == 0 ? "(?)" : ", (?)").add_use(std::make_unique<channel_slot>(ids[k], used, k));
    query.append("), t(time) AS (VALUES ");
    // The page's times are in ascending order.
    for (std::size_t k = 0; k < plan.count; ++k)
        query.append(k == 0 ? "(?)" : ", (?)").add_use(use_value(plan.times[k]));
    query.append(") SELECT d.stat_channel_id, d.time, d.period, d.val, d.min, d.max, d.rel "
                 "FROM c CROSS JOIN t CROSS JOIN stat_data AS d "
                 "WHERE d.stat_channel_id == c.id AND d.time == t.time AND d.period >= ? AND d.period <= ?")
        .add_use(use_value(*low))
        .add_use(use_value(*high));
    query.add_into(into(row.id)).add_into(into(row.time)).add_into(into(row.period)).add_into(into(row.val))
        .add_into(into(row.min)).add_into(into(row.max)).add_into(into(row.rel));
    for (std::size_t next = 0; next < channels;) {
        const std::size_t left = channels - next;
        used = std::min(channels_per_query, std::max<std::size_t>(1, left / 2));
        for (std::size_t k = 0; k < used; ++k) ids[k] = pages[starts[next + k]]->channel_id;
        const std::size_t first = starts[next], last = starts[next + used];
        query.reset(true);
        // The rows come channel after channel, in the order of the list.
        std::size_t at = first;
        while (query.exec()) {
            if (at == last || pages[at]->channel_id != row.id)
                at = static_cast<std::size_t>(
                    std::lower_bound(pages.begin() + static_cast<std::ptrdiff_t>(first),
                                     pages.begin() + static_cast<std::ptrdiff_t>(last), row.id,
                                     [](const page* p, std::int64_t id) { return p->channel_id < id; }) -
                    pages.begin());
            for (std::size_t k = at; k < last && pages[k]->channel_id == row.id; ++k) pages[k]->values.push_back(row);
        }
        for (std::size_t k = first; k < last; ++k)
            if (!std::is_sorted(pages[k]->values.begin(), pages[k]->values.end(), before))
                std::sort(pages[k]->values.begin(), pages[k]->values.end(), before);
        next += used;
        read(last);
    }
    if (transaction) transaction->commit();
}

database::stat_value_lookup::page_answer database::stat_value_lookup::fetched(const stat_channel& channel,
                                                                               timestamp time, std::int32_t period,
                                                                               stat_value*& row) {
    page* p = page_of(channel);
    if (p && p->ahead != no_plan) await(*p);
    if (!p || p->plan == no_plan) return page_answer::not_asked;
    const page_plan& plan = plans_[p->plan];
    if (std::find(plan.periods.begin(), plan.periods.end(), period) == plan.periods.end() ||
        std::find(plan.times.begin(), plan.times.begin() + plan.count, time) == plan.times.begin() + plan.count)
        return page_answer::not_asked;
    stat_value key;
    key.time = time;
    key.period = static_cast<statistics::period_t>(period);
    const auto it = std::lower_bound(p->values.begin(), p->values.end(), key, before);
    if (it == p->values.end() || it->time != time || it->period != period) return page_answer::not_stored;
    row = &*it;
    return page_answer::stored;
}

void database::stat_value_lookup::keep_in_page(const stat_channel& channel, const stat_value& value) {
    stat_value* row = nullptr;
    if (fetched(channel, value.time, value.period, row) != page_answer::not_stored) return;
    std::vector<stat_value>& values = pages_[current_].values;
    values.insert(std::lower_bound(values.begin(), values.end(), value, before), value);
}

stat_value database::stat_value_lookup::read(const stat_channel& channel, timestamp time, std::int32_t period,
                                             bool cache) {
    stat_value result;
    result.id = channel.id;
    result.time = time;
    result.period = static_cast<statistics::period_t>(period);
    if (!db_.is_open()) return result;
    stat_value* row = nullptr;
    switch (fetched(channel, time, period, row)) {
    case page_answer::stored:
        result.val = row->val;
        result.min = row->min;
        result.max = row->max;
        result.rel = row->rel;
        break;
    case page_answer::not_stored: break;
    case page_answer::not_asked:
        finish_fetch();
        row_ = result;
        select_.reset(true);
        if (select_.exec()) {
            select_.reset(false);
            result.val = row_.val;
            result.min = row_.min;
            result.max = row_.max;
            result.rel = row_.rel;
        }
        break;
    }
    if (result.rel > 0 || !channel.owner) return result;
    const stat_calendar& cal = channel.owner->position;
    sub_periods sub;
    if (!plan(cal, time, period, sub)) return result;
    if (sub.elapsed > sub.total && !sub.computed_when_over) return result;
    const std::uint32_t count = std::min(sub.elapsed, sub.total);

    float val = 0, min = 0, max = 0, rel = 0;
    if (count > 0) {
        const timestamp::date d = time.to_date();
        const std::int32_t hour = time.to_time().hour;
        const auto hours_per_shift = static_cast<std::int32_t>(shift_hours(cal.shift_length));
        double sum = 0, rel_sum = 0;
        bool any = false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto k = static_cast<std::int32_t>(i);
            timestamp ti;
            switch (sub.kind) {
            case statistics::hour: ti = timestamp(d.year, d.month, d.day, hour + k); break;
            case statistics::day: ti = timestamp(d.year, d.month, d.day + k, hour); break;
            case statistics::month: ti = timestamp(d.year, d.month + k, d.day, hour); break;
            default: ti = timestamp(d.year, d.month, d.day, hour + k * hours_per_shift); break;
            }
            const stat_value v = read(channel, ti, sub.kind, false);
            if (!(v.rel > 0)) continue;
            // Whole per cent; a stored reliability above 1 counts as 100 per cent
            // (limited before the conversion: a huge one has no int value).
            const int p = static_cast<int>(std::min(v.rel, 1.0f) * 100.0f);
            sum += channel.type == stat_type_average ? static_cast<float>(p) * v.val : v.val;
            rel_sum += p;
            if (!any) {
                min = v.min;
                max = v.max;
                any = true;
            } else {
                min = std::min(min, v.min);
                max = std::max(max, v.max);
            }
        }
        const double r = static_cast<double>(static_cast<std::int64_t>(rel_sum / count + 0.5)) / 100.0;
        rel = static_cast<float>(std::clamp(r, 0.0, 1.0));
        if (channel.type == stat_type_average)
            val = rel_sum > 0 ? static_cast<float>(sum / rel_sum) : 0.0f;
        else
            val = static_cast<float>(sum);
    }
    result.val = val;
    result.min = min;
    result.max = max;
    result.rel = rel;

    // A period still running is computed anew at every read: a cached value
    // would never see the hours or days still to come. A file this user may
    // only read keeps nothing.
    if (rel > 0 && cache && !db_.read_only() && period_over(cal, time, period)) {
        // Within one state of the file (read_snapshot) it is stored when
        // that reading has ended; the page answers it meanwhile.
        if (read_snapshot::keep_later(db_, result)) {
            keep_in_page(channel, result);
            return result;
        }
        finish_fetch();
        row_ = result;
        insert_.reset(true);
        insert_.exec();
        if (insert_.owner().changes() > 0) keep_in_page(channel, result);
    }
    return result;
}

void database::clear_stat_data(const unit& u, std::int64_t channel_id, timestamp from, timestamp to, int period,
                               process_hook* hook) {
    if (!is_open()) return;
    sqlitepp::statement st(session_);
    st.append("DELETE FROM stat_data WHERE ");
    if (channel_id < 0) {
        const device* d = device_of(&u);
        st.append(" stat_channel_id IN (SELECT id FROM stat_channel WHERE device_id == :dev_id) ");
        st.add_use(use_value(d ? d->id : std::int64_t{0}));
    } else {
        st.append(" stat_channel_id == :chan_id ");
        st.add_use(use_value(channel_id));
    }
    if (!from.is_null()) st.append(" AND (time >= :t1)").add_use(use_value(from));
    if (!to.is_null()) st.append(" AND (time <= :t2)").add_use(use_value(to));
    if (period >= 0) st.append(" AND (period == :p)").add_use(use_value(period));
    delete_polled(hook, "Удаление данных статистики", [&] { st.exec(); });
}
