/*
 * Turns trend descriptions into display texts, orders page tables, and keeps the tree of trend
 * groups in step with the trend records. Tree units hold only a trend number; their names and
 * descriptions are looked up in the device's records on each call. Records therefore have to be in
 * place before reset_groups() or refresh() is called, as both work from them. Changes to the tree
 * are followed by linking the affected children again.
 */
#include "core/trend.h"

#include <algorithm>

#include "common/text.h"
#include "core/configuration.h"
#include "core/device.h"
#include "core/translate.h"

// ---- trend::information

namespace trend {

// A tick is 100 ns, so 10,000 ticks make a millisecond. The largest unit that fits is used and any
// remainder dropped: 5,000,000 ticks give 500 ms, 600,000,000 give 1 minute.
std::wstring information::interval_text() const {
    const std::int64_t p = period.ticks();
    if (p < 10'000'000) return wformat(L"%lld мс", static_cast<long long>(p / 10'000));
    if (p < 600'000'000) return wformat(L"%lld с", static_cast<long long>(p / 10'000'000));
    return wformat(L"%lld мин", static_cast<long long>(p / 600'000'000));
}

// Splits whole days using 365-day years and 30-day months: 400 days become 1 year, then 35 days
// left, which are 1 month and 5 days. Less than one day gives an empty text.
std::wstring information::length_text() const {
    std::int64_t d = length.ticks() / duration::ticks_per_day;
    std::wstring text;
    if (d <= 0) return text;
    if (d > 364) {
        text += plural_text(d / 365, {L"год", L"года", L"лет"}) + L" ";
        d %= 365;
    }
    if (d >= 30) {
        text += plural_text(d / 30, {L"месяц", L"месяца", L"месяцев"}) + L" ";
        d %= 30;
    }
    if (d > 0) text += plural_text(d, {L"сутки", L"суток", L"суток"});
    return text;
}

std::wstring information::sample_type_text() const {
    std::wstring text;
    switch (s_type) {
    case sample: text = L"выборка"; break;
    case minimum: text = L"минимум"; break;
    case maximum: text = L"максимум"; break;
    case average: text = L"среднее"; break;
    }
    switch (s_int) {
    case always: text += L" постоянно"; break;
    case warning_zone: text += L" в предупредительной зоне"; break;
    case alarm_zone: text += L" в аварийной зоне"; break;
    }
    return text;
}

// ---- trend::FAT

FAT::size_error::size_error(const std::wstring& trend, std::int64_t size, std::int64_t maximum)
    : exception(L"Ошибка таблицы размещения тренда %s: размер таблицы %lld превышает максимальный %lld", trend,
                static_cast<long long>(size), static_cast<long long>(maximum)) {}

FAT::crossover_error::crossover_error(const std::wstring& trend, const std::wstring& other, std::uint32_t page)
    : exception(L"Ошибка таблицы размещения тренда %s: страница данных %u уже используется трендом %s", trend,
                page, other) {}

// The sort must be stable: rows of equal time keep their order, so the overwrite below leaves the
// last one. Pages 3 and 7 with the same time end as page 7 alone.
void FAT::sort() {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const entry& a, const entry& b) { return a.time < b.time; });
    // Of equal times the row read later (nearer the newest end) stays.
    std::deque<entry> unique;
    for (const entry& e : entries) {
        if (!unique.empty() && unique.back().time == e.time)
            unique.back() = e;
        else
            unique.push_back(e);
    }
    entries.swap(unique);
}

}  // namespace trend

// ---- trend_record

std::wstring trend_record::caption() const { return descr.empty() ? info.name : descr; }

// For param 0x00020005 the channel is 5 and the device 2. Converting to unsigned before the shift
// keeps a set top bit from being spread as a sign.
std::wstring trend_source_text(const trend_record& r) {
    const auto channel = static_cast<std::uint32_t>(r.info.param) & 0xFFFF;
    const auto other_device = static_cast<std::uint32_t>(r.info.param) >> 16;
    std::wstring text = std::to_wstring(channel);
    // The configuration consulted below is that of the record's own device, so a channel elsewhere
    // is shown by number only.
    if (other_device != 0) return text + wformat(L" на устройстве %u", other_device);
    if (!r.owner) return text;
    auto config = r.owner->get_configuration();
    if (!config) return text;
    // A channel not found in the configuration keeps its plain number as the text.
    if (const auto* c = config->channel_by_num(static_cast<std::int32_t>(channel))) {
        text = c->descr;
        if (!c->name.empty()) text += L" - " + c->name;
    }
    return text;
}

// ---- trend_unit

namespace {

// Null when the unit hangs under no device, the device has no trends part, or no record has this
// number. The result points into the device's records, so it must not be kept across changes to
// that list.
const trend_record* record_of(const trend_unit& u) {
    const device* d = device_of(static_cast<const unit*>(&u));
    if (!d) return nullptr;
    auto trends = d->get_trend_groups();
    return trends ? trends->find_record(u.number) : nullptr;
}

}  // namespace

const trend::information* trend_unit::information() const {
    const trend_record* r = record_of(*this);
    return r ? &r->info : nullptr;
}

std::wstring trend_unit::name() const {
    const trend_record* r = record_of(*this);
    return r ? r->caption() : std::wstring();
}

// ---- trend_group

std::wstring trend_group::name() const { return descr.empty() ? group_name : descr; }

void trend_group::set_name(const std::wstring& name) {
    // Group numbers count from 0 but are shown from 1: number 0 gives "Группа трендов 1".
    group_name = name.empty() ? wformat(L"Группа трендов %d", number + 1) : name;
}

void trend_group::add_trend(std::int32_t trend_number) {
    if (trend_number < 0) return;
    items.emplace_back(trend_number);
    link_child(items.size() - 1);
}

// ---- trend_groups

trend_groups::trend_groups(device* owner) : owner(owner) {}

trend_groups::trend_groups(const trend_groups& o)
    : unit(o), owner(o.owner), groups(o.groups), ungrouped(o.ungrouped), records(o.records),
      trend_count(o.trend_count), table_pages(o.table_pages), first_data_page(o.first_data_page),
      colors(o.colors) {
    // The copied children now sit under a new parent, so they are linked again once all members
    // are in place.
    relink_all();
}

trend_groups& trend_groups::operator=(const trend_groups& o) {
    if (this != &o) {
        unit::operator=(o);
        owner = o.owner;
        groups = o.groups;
        ungrouped = o.ungrouped;
        records = o.records;
        trend_count = o.trend_count;
        table_pages = o.table_pages;
        first_data_page = o.first_data_page;
        colors = o.colors;
        relink_all();
    }
    return *this;
}

void trend_groups::relink_all() {
    for (std::size_t i = 0; i < child_count(); ++i) link_child(i);
}

// With 2 groups and 3 ungrouped trends, index 3 is ungrouped[1] and index 5 throws. The
// subtraction cannot wrap, because i is at least groups.size() by then.
unit& trend_groups::child(std::size_t i) {
    if (i < groups.size()) return groups[i];
    if (i - groups.size() < ungrouped.size()) return ungrouped[i - groups.size()];
    throw std::out_of_range("trends group");
}

// Shares the lookup above, which modifies nothing itself, so casting away const is harmless here.
const unit& trend_groups::child(std::size_t i) const { return const_cast<trend_groups*>(this)->child(i); }

std::wstring trend_groups::name() const { return from_utf8(translate("trends", "Trends")); }

void trend_groups::set_owner(device* d) {
    owner = d;
    // Each record keeps its own device pointer, which trend_source_text uses, so it has to change
    // together with the part's.
    for (auto& r : records) r.owner = d;
}

void trend_groups::apply_configuration() {
    if (!owner) return;
    auto config = owner->get_configuration();
    if (!config) return;
    for (auto& r : records) {
        if (r.descriptor) {
            // Only what the channels give changes: the page-table position
            // and the texts stay as read.
            trend::information fresh = r.info;
            // Decodes into a copy, from which just the four configuration-dependent fields are
            // taken over.
            describe(fresh, *r.descriptor);
            r.info.discrete = fresh.discrete;
            r.info.eu = fresh.eu;
            r.info.low = fresh.low;
            // The lookup takes the whole param, device bits included, not just the low 16 bits.
            // Without a matching channel the record stays as it is.
            r.info.high = fresh.high;
        } else if (const auto* c = config->channel_by_num(r.info.param)) {
            r.info.discrete = c->is_discrete();
            r.info.eu = c->eu;
        }
    }
}

void trend_groups::read_table_position(protocol&, trend::information&) {}

void trend_groups::read_groups(protocol&) { reset_groups(); }

void trend_groups::before_read(protocol&) {}

void trend_groups::reset_groups() {
    groups.items.clear();
    ungrouped.items.clear();
    for (const auto& r : records) ungrouped.items.emplace_back(r.info.num);
    relink_all();
}

void trend_groups::refresh() {
    for (auto& g : groups) {
        auto& units = g.items;
        // Erasing shifts the units that stay to new positions, hence the relink after it.
        units.erase(std::remove_if(units.begin(), units.end(),
                                   [this](const trend_unit& u) { return !find_record(u.number); }),
                    units.end());
        g.relink();
    }
}

std::size_t trend_groups::add_group(std::int32_t number) {
    groups.items.emplace_back(number);
    link_child(groups.size() - 1);
    // Ends without a bound check because the group just appended matches at the latest. If the
    // number was already in use, the earlier group's position is returned, although the new group
    // stays in the list.
    for (std::size_t i = 0;; ++i)
        if (groups[i].number == number) return i;
}

void trend_groups::add_to_group(std::int32_t group_number, std::int32_t trend_number) {
    // An unknown group number is ignored. The trend is not taken out of ungrouped here.
    if (trend_group* g = groups.find(group_number)) g->add_trend(trend_number);
}
