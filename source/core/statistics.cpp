/*
 * Names and types the statistics channels of a device and derives the calendar fields that go with
 * a point in time. A stat_channel looks up its configuration entry through its owner on each call,
 * so statistics must keep every channel's owner pointing at itself, and sets it again after adding
 * and copying. stat_calendar fills the same fields either from given calendar values or from a
 * timestamp.
 */
#include "core/statistics.h"

#include <cmath>

#include "common/text.h"
#include "core/device.h"
#include "core/translate.h"

// ---- stat_channel

const configuration::channel* stat_channel::channel() const {
    // Any missing link on the way to the configuration gives null, and name then falls back to a
    // numbered label.
    if (!owner) return nullptr;
    const device* d = owner->owner ? owner->owner : device_of(static_cast<const unit*>(owner));
    if (!d) return nullptr;
    auto config = d->get_configuration();
    return config ? config->channel_by_num(num) : nullptr;
}

std::wstring stat_channel::name() const {
    if (const auto* c = channel()) return c->descr;
    // Numbers count from zero inside but from one on display: num 0 reads "Канал 1".
    return wformat(L"Канал %d", num + 1);
}

std::wstring stat_channel::type_text() const {
    switch (type) {
    case stat_type_average: return L"среднее";
    case stat_type_sum_second: return L"сумма, с";
    case stat_type_sum_minute: return L"сумма, мин";
    case stat_type_sum_hour: return L"сумма, ч";
    case stat_type_running: return L"нарастающий";
    default: return {};
    }
}

// ---- stat_calendar

namespace {

// Whole shifts in a span; a length that is not positive counts none.
std::uint32_t shifts_in(std::int64_t span_ticks, duration shift_length) {
    if (shift_length.ticks() <= 0 || span_ticks < 0) return 0;
    double n = std::trunc(static_cast<double>(span_ticks) / static_cast<double>(shift_length.ticks()));
    // Clamped because converting a double beyond the 32-bit range is undefined; a very short shift
    // length could otherwise reach it.
    return n >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

}  // namespace

// The decade comes from the caller and fixes day_in_decade: day 25 in decade 3 gives 25 - 30 + 10
// = 5. The last initialiser reads the member shift_length, which therefore has to be declared
// before shifts_per_day.
stat_calendar::stat_calendar(std::uint8_t shift, std::uint8_t day, std::uint8_t decade, std::uint8_t month,
                             std::uint8_t quarter, std::uint16_t year, std::uint8_t hour,
                             std::uint8_t minute, std::uint32_t shift_seconds, std::uint8_t offset_steps)
    : minute(minute), hour(hour), shift(shift), day(day),
      day_in_decade(static_cast<std::uint8_t>(day - 10 * decade + 10)), decade(decade), month(month),
      quarter(quarter), year(year),
      time(year, static_cast<std::int8_t>(month), static_cast<std::int8_t>(day), static_cast<std::int8_t>(hour),
           static_cast<std::int8_t>(minute)),
      shift_offset(0, -12, 10 * offset_steps, 0),
      shift_length(static_cast<std::int64_t>(shift_seconds) * duration::ticks_per_second),
      shifts_per_day(shifts_in(duration::ticks_per_day, shift_length)) {}

stat_calendar::stat_calendar(timestamp t, duration length, duration offset)
    : time(t), shift_offset(offset), shift_length(length), shifts_per_day(shifts_in(duration::ticks_per_day, length)) {
    timestamp::time tm = time.to_time();
    minute = static_cast<std::uint8_t>(tm.minute);
    hour = static_cast<std::uint8_t>(tm.hour);
    // Counts the shifts completed since midnight: at 17:00 with 8-hour shifts that is 2, so the
    // current one is the third.
    std::uint32_t before = shifts_in(static_cast<std::int64_t>(tm.hour) * 3600 * duration::ticks_per_second, length);
    // Without a shift length there is no current shift either.
    shift = length.ticks() > 0 ? static_cast<std::uint8_t>(before + 1) : 0;
    timestamp::date d = time.to_date();
    day = static_cast<std::uint8_t>(d.day);
    month = static_cast<std::uint8_t>(d.month);
    year = static_cast<std::uint16_t>(d.year);
    // The third decade takes all days after the 20th, so day 31 stays in decade 3 with
    // day_in_decade 11.
    decade = static_cast<std::uint8_t>(day > 20 ? 3 : (day - 1) / 10 + 1);
    day_in_decade = static_cast<std::uint8_t>(day - 10 * decade + 10);
    // Month 8 gives 7 / 3 + 1 = 3.
    quarter = static_cast<std::uint8_t>((month - 1) / 3 + 1);
}

// ---- statistics

statistics::statistics(device* owner) : owner(owner) {}

statistics::statistics(const statistics& o) : unit_list<stat_channel>(o), owner(o.owner), position(o.position) {
    // The base relinked before this class existed: take the channels over now.
    relink();
}

statistics& statistics::operator=(const statistics& o) {
    if (this != &o) {
        unit_list<stat_channel>::operator=(o);
        owner = o.owner;
        position = o.position;
        relink();
    }
    return *this;
}

std::wstring statistics::name() const { return from_utf8(translate("statistics", "Statistics")); }

void statistics::link_child(std::size_t i) {
    unit_list<stat_channel>::link_child(i);
    // stat_channel::channel starts from this pointer; without it the channel finds no
    // configuration.
    items[i].owner = this;
}

// Channels with id 0 are told apart by number and type, and a repeated pair is ignored. A nonzero
// id is appended without any such test.
void statistics::add_channel(std::int64_t id, std::int32_t num, Statistics_Type type) {
    if (id == 0) {
        for (const auto& c : items)
            if (c.num == num && c.type == type) return;
    }
    items.emplace_back(this, id, type, num);
    link_child(items.size() - 1);
}

std::int32_t statistics::code_by_name(const std::string& element) const {
    const code_table& codes = name_codes();
    auto it = codes.find(element);
    // An unknown element name is no error here; it yields code 6.
    return it == codes.end() ? 6 : it->second;
}
