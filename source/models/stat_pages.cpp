/*
 * Turns the statistics pages of channels into stat_value records and, when the protocol has a
 * dump, into one text file per channel. The calendar is read first, because no time is taken from
 * the records: stat_page_reader works out each time from the slot's place on the page and the
 * calendar position. read_channel chooses the source, checks that it is large enough for the
 * layout and passes both views through the same reader calls, which append to one shared vector.
 * Progress counts two steps per channel whichever way it is handled.
 */
#include "models/stat_pages.h"

#include <algorithm>

#include "core/device.h"
#include "database/database.h"

namespace models {

namespace {

// Marks a slot without a record. Read as a signed percentage it would be -1 and pass for a value
// of zero reliability, so the readers test for it before they call stat_reliability().
constexpr std::uint8_t empty_status = 0xFF;

void advance(protocol& p, unsigned n) {
    if (process_hook* h = p.hook()) h->advance(n);
}

duration day_span(std::int64_t n) { return duration(n * duration::ticks_per_day); }

// Whole hours of a shift within one day; 0 for shifts under an hour or of a whole day.
std::int64_t shift_hours(const stat_calendar& c) {
    // The remainder by 86400 turns a whole day into 0, which hours() takes as "no extra line
    // breaks". A shift of 28800 seconds gives 8.
    return c.shift_length.ticks() / duration::ticks_per_second % 86400 / 3600;
}

// Clamping happens while the value is still signed, so a negative count becomes 0 instead of
// wrapping to a huge unsigned loop bound. `most` must not be negative.
std::uint32_t clamp_count(std::int64_t v, std::int64_t most) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, most));
}

int percent(float rel) { return static_cast<int>(rel * 100); }

// A name fit to be one file name: separators and the characters file systems
// refuse become '_'.
std::wstring file_name_text(std::wstring t) {
    for (wchar_t& c : t)
        if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) c = L'_';
    return t;
}

}  // namespace

// ---- layouts and the calendar

std::uint32_t stat_page_layout::first_page_size() const {
    // The page must reach the end of whichever area lies furthest. For four_day_layout the hours
    // end at 4 * 24 * 5 = 480 and the shifts at 480 + 220 + 11 * 20 = 920, so 920 bytes are
    // needed.
    return std::max(hour_days * 24 * value_record, shifts_at + shifts_current + decade_days * shift_day);
}

std::uint32_t stat_page_layout::second_page_size() const {
    // For four_day_layout the days end at 403 + 31 * 13 = 806, where the months begin, and the
    // months end at 806 + 60 + 12 * 5 = 926.
    return std::max(days_current + 31 * day_record, months_at + months_current + 12 * value_record);
}

calendar_error::calendar_error(int month, int day, int decade, std::int32_t shift_seconds)
    : exception(L"Ошибка в данных контроллера: неверная позиция статистики (месяц %d, день %d, декада %d, "
                L"длина смены %d с)",
                month, day, decade, shift_seconds) {}

stat_calendar decode_position(const byte_view& block, const stat_position_layout& l, std::uint8_t offset_steps) {
    // These bytes count from zero, so one is added before the range check. The sums are kept as
    // int: a byte of 255 becomes 256 and is refused, where an 8-bit sum would wrap to 0.
    const int day = block.u8(1) + 1, decade = block.u8(2) + 1, month = block.u8(3) + 1;
    // As a signed number, a length with the top bit set turns negative and is caught by the same
    // test as zero.
    const auto seconds = static_cast<std::int32_t>(block.u32(l.length_at));
    if (month < 1 || month > 12 || day < 1 || day > 31 || decade < 1 || decade > 3 || seconds <= 0)
        throw calendar_error(month, day, decade, seconds);
    // Shift and hour are passed on without a range check here. The page readers limit them to the
    // slots of a day before using them as counts.
    return stat_calendar(static_cast<std::uint8_t>(block.u8(0) + 1), static_cast<std::uint8_t>(day),
                         static_cast<std::uint8_t>(decade), static_cast<std::uint8_t>(month),
                         static_cast<std::uint8_t>(block.u8(4) + 1), block.u16(l.year_at), block.u8(l.hour_at),
                         block.u8(l.minute_at), static_cast<std::uint32_t>(seconds), offset_steps);
}

stat_calendar read_position_block(protocol& p, std::uint32_t address, const stat_position_layout& layout,
                                  std::uint32_t offset_address) {
    const byte_vector block = read_block(p, address, layout.size, false);
    const byte_vector offset = read_block(p, offset_address, 1, false);
    return decode_position(block, layout, offset[0]);
}

float stat_reliability(std::uint8_t status) {
    // The cast to a signed byte comes first, so 0x80 and above are negative and end at 0. For
    // example 0x64 gives 1.0, 0x32 gives 0.5, and 127 is cut from 1.27 to 1.0.
    const float rel = static_cast<float>(static_cast<std::int8_t>(status)) / 100.0f;
    return std::clamp(rel, 0.0f, 1.0f);
}

// ---- page readers

void stat_page_reader::value(const byte_view& page, std::size_t at, timestamp time, statistics::period_t period,
                             const char* separator) const {
    const byte_view rec = page.sub(at, layout.value_record);
    const std::uint8_t status = rec.u8(4);
    // An empty slot adds nothing to the output, but its mark still goes into the dump so that the
    // columns keep their places.
    if (status == empty_status) {
        if (dump) *dump << "---" << separator;
        return;
    }
    const float v = rec.f32(0), rel = stat_reliability(status);
    // These records hold a single number, which fills all three value fields of the result.
    out.push_back({channel.id, time, period, v, v, v, rel});
    if (dump) *dump << sformat("%6.3f %02d%%", static_cast<double>(v), percent(rel)) << separator;
}

void stat_page_reader::hours(const byte_view& page) const {
    if (dump) *dump << "\nnHoz_Page1.Hoz_Hour\n";
    const timestamp today(calendar.year, calendar.month, calendar.day);
    const std::int64_t per_line = shift_hours(calendar);
    // The decrement inside the condition lets an unsigned counter run down to 0 and stop. With
    // four days it takes the values 3, 2, 1, 0, which gives the oldest day first although today
    // lies first on the page.
    for (std::uint32_t d = layout.hour_days; d-- > 0;) {
        const timestamp day = today - day_span(d);
        if (dump) *dump << sformat("Day -%d (%s)\n", static_cast<int>(d), dump_date(day));
        // Earlier days are taken whole. Today gives only the hours already finished: at calendar
        // hour 5 these are hours 0 to 4.
        const std::uint32_t count = d > 0 ? 24 : clamp_count(calendar.hour, 24);
        for (std::uint32_t h = 0; h < count; ++h) {
            const timestamp time = day + duration(0, static_cast<std::int32_t>(h), 0, 0);
            if (dump) *dump << sformat("\t%s %s - ", dump_date(time), dump_time(time));
            // Day blocks are 24 records long. In four_day_layout, hour 5 of three days ago is at
            // (24 * 3 + 5) * 5 = 385.
            value(page, static_cast<std::size_t>(24 * d + h) * layout.value_record, time, statistics::hour, " ");
            // Breaks the dump line after each shift's worth of hours: with 8 they end at hours 7,
            // 15 and 23. The test for a positive value also keeps the remainder from dividing by
            // zero.
            if (dump && per_line > 0 && h % per_line == per_line - 1) *dump << "\n";
        }
        if (dump) *dump << "\n";
    }
}

void stat_page_reader::shifts(bool previous, const byte_view& page) const {
    if (dump) *dump << "\nHoz_Page1.Hoz_Shift." << (previous ? "prev_dec" : "cur_dec") << "\n";
    // Stepping back may cross a month and a year. From decade 1 of January the previous decade is
    // 0, which becomes 3; 3 > 1 takes the month to 0, which becomes 12; and 12 > 1 takes one off
    // the year. For the current decade neither comparison holds, so month and year stay.
    int decade = calendar.decade - (previous ? 1 : 0);
    if (decade == 0) decade = 3;
    int month = calendar.month - (decade > calendar.decade ? 1 : 0);
    if (month == 0) month = 12;
    const int year = calendar.year - (month > calendar.month ? 1 : 0);
    // Decades start on days 1, 11 and 21.
    const timestamp start(year, month, 10 * decade - 9);
    // The third decade takes what is left of the month: 11 days of 31, 8 days of 28. This never
    // exceeds the 11 day rows that the layout reserves.
    const std::int64_t length = decade == 3 ? timestamp::days_in_month(start) - 20 : 10;
    const std::uint32_t count = previous ? clamp_count(length, length) : clamp_count(calendar.day_in_decade, length);
    const std::uint32_t slots = layout.shift_slots();
    const std::size_t first = layout.shifts_at + (previous ? 0 : layout.shifts_current);
    for (std::uint32_t j = 0; j < count; ++j) {
        const timestamp day = start + day_span(j);
        if (dump) *dump << sformat("Day %02d (%s)", static_cast<int>(j + 1), dump_date(day));
        // A day has room for a few shifts only, whatever length the controller claims.
        const std::uint32_t shifts = std::min<std::uint32_t>(
            !previous && j + 1 == count ? calendar.shift : calendar.shifts_per_day, slots);
        // On the last day of the current decade the limit is the calendar's shift number, so the
        // shift in progress is included. The slot limit keeps k inside its own day: 20 / 5 = 4
        // slots in four_day_layout, and a fifth would read the next day's first record.
        for (std::uint32_t k = 0; k < shifts; ++k) {
            const timestamp time = day + duration(static_cast<std::int64_t>(k) * calendar.shift_length.ticks());
            if (dump) *dump << sformat("\t%s %s - ", dump_date(time), dump_time(time));
            value(page, first + static_cast<std::size_t>(j) * layout.shift_day + k * layout.value_record, time,
                  statistics::shift, " ");
        }
        if (dump) *dump << "\n";
    }
}

void stat_page_reader::days(bool previous, const byte_view& page) const {
    if (dump) *dump << "\nnHoz_Page2.Hoz_Sut." << (previous ? "prev_month" : "cur_month") << "\n";
    int month = calendar.month - (previous ? 1 : 0), year = calendar.year;
    // The month before January is December of the year before.
    if (month == 0) month = 12, --year;
    const timestamp first(year, month, 1);
    const int in_month = timestamp::days_in_month(first);
    // The current month includes today, and the month's real length limits the count, so a
    // calendar day past its end yields no records dated in the next month.
    const std::uint32_t count = previous ? clamp_count(in_month, 31) : clamp_count(calendar.day, in_month);
    const std::size_t at = previous ? 0 : layout.days_current;
    for (std::uint32_t i = 0; i < count; ++i) {
        const timestamp time = first + day_span(i);
        if (dump) *dump << sformat("%s - ", dump_date(time));
        // Slots are indexed by day of the month less one. In four_day_layout, day 5 of the current
        // month is at 403 + 4 * 13 = 455.
        const byte_view rec = page.sub(at + static_cast<std::size_t>(i) * layout.day_record, layout.day_record);
        const std::uint8_t status = rec.u8(12);
        if (status == empty_status) {
            if (dump) *dump << "---\n";
            continue;
        }
        const stat_value v{channel.id, time, statistics::day, rec.f32(0), rec.f32(4), rec.f32(8),
                           stat_reliability(status)};
        out.push_back(v);
        if (dump)
            *dump << sformat("min: %6.3f max: %6.3f val: %6.3f %02d%%\n", static_cast<double>(v.min), static_cast<double>(v.max), static_cast<double>(v.val), percent(v.rel));
    }
}

void stat_page_reader::months(bool previous, const byte_view& page) const {
    if (dump) *dump << "\nnHoz_Page2.Hoz_Month." << (previous ? "prev_year" : "cur_year") << "\n";
    // The current year includes the month in progress: calendar month 3 gives January to March.
    const std::uint32_t count = previous ? 12 : clamp_count(calendar.month, 12);
    const std::size_t at = layout.months_at + (previous ? 0 : layout.months_current);
    const int year = calendar.year - (previous ? 1 : 0);
    for (std::uint32_t k = 0; k < count; ++k) {
        const timestamp time(year, static_cast<std::int32_t>(k + 1), 1);
        if (dump) *dump << sformat("%s - ", dump_date(time));
        value(page, at + static_cast<std::size_t>(k) * layout.value_record, time, statistics::month, "");
        if (dump) *dump << "\n";
    }
}

// ---- dump text

std::string dump_date(timestamp t) {
    const timestamp::date d = t.to_date();
    return sformat("%02d.%02d.%04d", d.day, d.month, d.year);
}

std::string dump_time(timestamp t) {
    const timestamp::time c = t.to_time();
    return sformat("%02d:%02d:%02d", c.hour, c.minute, c.second);
}

std::filesystem::path stat_dump_folder() { return database::instance().file_name().parent_path(); }

std::unique_ptr<std::ofstream> open_stat_dump(const std::wstring& text) {
    return open_stat_dump(stat_dump_folder(), text);
}

// An existing dump of the same name is emptied, so the file holds one reading and not a history.
std::unique_ptr<std::ofstream> open_stat_dump(const std::filesystem::path& folder, const std::wstring& text) {
    const std::filesystem::path name = std::filesystem::path(to_utf8(wformat(L"stat-%s.dump.txt", file_name_text(text))));
    auto out = std::make_unique<std::ofstream>(folder / name, std::ios::out | std::ios::trunc);
    // A dump that cannot be written must not stop the reading: what is
    // written to a stream without a file is lost quietly.
    out->clear();
    return out;
}

void write_stat_dump_header(std::ostream& out, const configuration::channel& c, const stat_channel& s,
                            const stat_calendar& cal) {
    out << sformat("channel: %s num: %d name: %s eu: %s stat: %s low: %f high: %f\n", to_utf8(c.descr), c.num,
                   to_utf8(c.name), to_utf8(c.eu), to_utf8(s.type_text()), static_cast<double>(c.low),
                   static_cast<double>(c.high));
    out << sformat("cur_time: %s %s\n", dump_date(cal.time), dump_time(cal.time));
    out << sformat("cur_decade: %d\n", cal.decade);
    out << sformat("cur_kvartal: %d\n", cal.quarter);
    out << sformat("cur_shift: %d\n", cal.shift);
    // Whole days are dropped before formatting, so a shift of 24 hours is written as 00:00.
    auto hours_minutes = [](duration d) {
        const std::int64_t s = d.ticks() / duration::ticks_per_second;
        return sformat("%02d:%02d", static_cast<int>(s % 86400 / 3600), static_cast<int>(s % 3600 / 60));
    };
    out << "shift_len: " << hours_minutes(cal.shift_length) << "\n";
    out << "shift_off: " << hours_minutes(cal.shift_offset) << "\n";
}

// ---- paged statistics

void paged_statistics::read_position(protocol& p) { position = read_calendar(p); }

std::string paged_statistics::channel_status(const configuration::channel& c) const {
    // The looked-up text serves as the format string, so any replacement for it must keep two
    // string fields, name before description.
    return sformat(reader_text("Channel %s (%s)").c_str(), to_utf8(c.name), to_utf8(c.descr));
}

std::vector<stat_value> paged_statistics::read(protocol& p) {
    std::vector<stat_value> result;
    // With no channels the controller is not asked for anything and the stored position stays as
    // it was.
    if (empty()) return result;
    show_status(p, reader_text("Statistics reading"));
    // Each way through read_channel() that returns normally must advance by exactly two steps in
    // total, or the progress will not match this figure.
    set_total(p, static_cast<unsigned>(2 * size()));
    const stat_calendar calendar = read_calendar(p);
    for (std::size_t i = 0; i < size(); ++i) read_channel(p, calendar, (*this)[i], i, result);
    position = calendar;
    return result;
}

std::optional<paged_statistics::source> paged_statistics::channel_source(const configuration::channel& c,
                                                                         std::size_t) const {
    const std::optional<std::uint32_t> first = first_page(c);
    if (!first) return std::nullopt;
    return source{.kind = source::pages, .first_page = *first};
}

void paged_statistics::read_channel(protocol& p, const stat_calendar& calendar, const stat_channel& s,
                                    std::size_t position, std::vector<stat_value>& out) {
    const configuration::channel* c = s.channel();
    if (!c) {
        // Loaded from the archive without its channel: nothing tells where its pages are.
        advance(p, 2);
        return;
    }
    show_status(p, channel_status(*c));
    // The dump is opened before the source is known, so a channel that is inactive or has no
    // statistics type still leaves a file with its header.
    std::unique_ptr<std::ofstream> dump;
    if (p.dump) {
        dump = open_stat_dump(c->descr);
        write_stat_dump_header(*dump, *c, s, calendar);
    }
    const std::optional<source> from =
        c->active && s.type != stat_type_none ? channel_source(*c, position) : std::nullopt;
    if (!from) {
        advance(p, 2);
        return;
    }

    const stat_page_layout& layout = page_layout();
    const stat_page_reader reader{calendar, layout, s, out, dump.get()};
    if (from->kind == source::memory_block) {
        // The order of the tests matters: size is compared with second_at before the unsigned
        // subtraction, which would otherwise wrap and pass. With four_day_layout the smallest
        // block that fits is 920 + 926 = 1846 bytes, split at 920.
        if (from->second_at < layout.first_page_size() || from->size < from->second_at ||
            from->size - from->second_at < layout.second_page_size())
            throw exception(L"Блок статистики не вмещает своих записей: %u байт", from->size);
        // The block is read without progress of its own. Both steps are counted once it has been
        // decoded.
        const byte_vector bytes = read_block(p, from->address, from->size, false);
        const byte_view a = byte_view(bytes).sub(0, from->second_at);
        const byte_view b = byte_view(bytes).sub(from->second_at, from->size - from->second_at);
        reader.hours(a);
        reader.shifts(true, a);
        reader.shifts(false, a);
        reader.days(true, b);
        reader.days(false, b);
        reader.months(true, b);
        reader.months(false, b);
        advance(p, 2);
        return;
    }
    const std::uint32_t page_size = p.page_size();
    // Both pages are read at the controller's full page size, so that size has to hold the larger
    // of the two views, 926 bytes for four_day_layout.
    const std::uint32_t needed = std::max(layout.first_page_size(), layout.second_page_size());
    if (page_size < needed)
        throw exception(L"Страница статистики короче необходимого: %u байт вместо %u", page_size, needed);
    byte_vector first_bytes(page_size), second_bytes(page_size);
    p.read_page(from->first_page, first_bytes);
    const byte_view a(first_bytes);
    reader.hours(a);
    reader.shifts(true, a);
    reader.shifts(false, a);
    advance(p, 1);
    p.read_page(from->first_page + 1, second_bytes);
    const byte_view b(second_bytes);
    reader.days(true, b);
    reader.days(false, b);
    reader.months(true, b);
    reader.months(false, b);
    advance(p, 1);
}

}  // namespace models
