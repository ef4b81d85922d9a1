/*
 * Builds the statistics page of a channel for a year, month or day and turns it into XML. The page
 * functions create a writer, check its calendar, fill the root and then each group with its rows;
 * every value goes through one fill step that calls the reader and formats the result. The
 * finished page holds only texts, reliabilities and flags, so write_stat_page needs neither the
 * channel nor the reader. The stylesheet loader at the end is independent of this path.
 */
#include "database/stat_xml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <QByteArray>
#include <QFile>

#include "common/text.h"
#include "database/events_export.h"

namespace {

// Integer digits from which a number is written with an exponent.
constexpr int integer_digit_limit = 7;

// printf's "%.*f" in the classic locale ("inf", "-inf" for infinities).
std::string fixed_text(double v, int decimals) {
    // A float has at most 39 integer digits, so with a sign, a point and six decimals it needs 47
    // characters. Text that would not fit comes back empty instead of cut short.
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Truncates towards zero to d decimals, in single precision.
float cut(float x, int d) {
    // With x = 12.349 and d = 2 the scale is 100: 1234.9 is cut to 1234, which gives 12.34.
    // Negative values also move towards zero.
    float scale = 1.0f;
    for (int i = 0; i < d; ++i) scale *= 10.0f;
    return std::trunc(x * scale) / scale;
}

std::string superscript(int e) {
    static const char* const digits[10] = {"\u2070", "\u00B9", "\u00B2", "\u00B3", "\u2074",
                                           "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
    std::string out;
    for (char c : std::to_string(e)) out += c == '-' ? std::string("-") : std::string(digits[c - '0']);
    return out;
}

// The reliability in whole per cent.
float whole_per_cents(float rel) { return std::trunc(rel * 100.0f) / 100.0f; }

// Holds references to the channel and the reader, so it must not outlive the call that created it.
class writer {
public:
    writer(const stat_channel& channel, bool precise, const stat_value_reader& read)
        : channel_(channel), stats_(channel.owner), precise_(precise), read_(read) {
        // The calls to code() read stats_, which the initialiser list has already set. Both
        // results are kept because they are the same for every value of the page.
        fraction_ = code("frac");
        bounds_ = code("bounds");
    }

    // Without a shift length the calendar is unknown: nothing to show.
    bool has_calendar() const { return stats_ != nullptr && stats_->position.shift_length.ticks() != 0; }
    const stat_calendar& calendar() const { return stats_->position; }

    // The whole period, with the channel's attributes.
    void root(stat_page& page, const char* name, timestamp t, statistics::period_t p) {
        page.bounds = channel_.type == stat_type_average;
        fill(page.total, name, t, p);
        // Without a configured channel these texts stay empty, and write_stat_page then leaves
        // their attributes out.
        if (const configuration::channel* c = channel_.channel()) {
            page.channel = kept_text(c->descr);
            page.name = kept_text(c->name);
            page.eu = kept_text(c->eu);
        }
        if (channel_.type != stat_type_none)
            page.type = channel_.type == stat_type_average   ? "AVG"
                        : channel_.type == stat_type_running ? "KEEP"
                                                             : "SUM";
    }

    // A group: a value that carries its number.
    stat_page_group& group(stat_page& page, const char* name, int number, timestamp t, statistics::period_t p) {
        // The returned reference lasts only until the next group is added, since the vector may
        // move its elements. Callers therefore add all rows of a group before starting the next
        // one.
        stat_page_group& g = page.groups.emplace_back();
        fill(g.value, name, t, p);
        g.value.number = std::to_string(number);
        return g;
    }

    void value(stat_page_group& group, const char* name, timestamp t, statistics::period_t p) {
        fill(group.rows.emplace_back(), name, t, p);
    }

private:
    // The element name selects the digits, so "month" and "day" values may be shown with different
    // precision. Six applies when the channel has no owner.
    int code(const std::string& element) const { return stats_ != nullptr ? stats_->code_by_name(element) : 6; }

    // The channel's texts come from the controller: a damaged one may hold
    // characters XML cannot carry, which are left out rather than losing the page.
    static std::string kept_text(const std::wstring& text) {
        std::wstring kept;
        for (wchar_t c : text) {
            // Surrogates, the code points U+FFFE and U+FFFF, and control characters other than
            // tab, line feed and carriage return are dropped.
            const auto u = static_cast<std::uint32_t>(c);
            if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE) ||
                (u >= 0x10000 && u <= 0x10FFFF))
                kept += c;
        }
        return kept.empty() ? std::string() : to_utf8(kept);
    }

    void fill(stat_page_value& e, const char* name, timestamp t, statistics::period_t p) {
        // Set before the value is formatted, because the name is what code() looks up below.
        e.name = name;
        const stat_value v = read_(t, p);
        // The time shown is the one the reader returned, not the one asked for; a null time leaves
        // the text empty.
        if (v.time) {
            e.time = export_date_text(v.time);
            if (p == statistics::hour || p == statistics::shift)
                e.time += ' ' + export_clock_text(v.time + calendar().shift_offset);
        }
        // 0.957 becomes 0.95: cut, not rounded, so reliability is never overstated.
        e.rel = whole_per_cents(v.rel);
        e.val = stat_number_text(v.val, code(e.name), fraction_, precise_);
        if (channel_.type == stat_type_average) {
            e.min = stat_number_text(v.min, bounds_, fraction_, precise_);
            e.max = stat_number_text(v.max, bounds_, fraction_, precise_);
        }
    }

    const stat_channel& channel_;
    const statistics* stats_;
    bool precise_;
    const stat_value_reader& read_;
    int fraction_ = 6;
    int bounds_ = 6;
};

void set_if_not_empty(xml::node e, const char* name, const std::string& text) {
    if (!text.empty()) e.set_attribute(name, text);
}

// The value's children: time, rel, val, and min and max when it has them.
void append_value(xml::node e, const stat_page_value& v, bool bounds) {
    e.append("time", v.time);
    e.append("rel", stat_rel_text(v.rel));
    e.append("val", v.val);
    if (bounds) {
        e.append("min", v.min);
        e.append("max", v.max);
    }
}

}  // namespace

std::string stat_number_text(float x, int significant, int fraction, bool precise) {
    // Infinity has to leave here: dividing it by ten never brings it below ten, so the loop below
    // would not end.
    if (std::isinf(x)) return fixed_text(x, 6);
    // A damaged record may hold one; there is no number to show.
    if (std::isnan(x)) return "nan";
    float a = std::fabs(x);
    // Counts integer digits: 1234.5 gives 4, and anything below ten, 0.5 included, gives 1.
    int m = 1;
    while (a >= 10.0f) {
        a = a / 10.0f;
        ++m;
    }
    if (m < integer_digit_limit) {
        // Decimals are the significant digits left after the integer part, held between zero and
        // fraction. For 1234.567 with 6 significant and 3 decimals, m is 4 and d is 2, giving
        // "1234.56". Integer digits are never dropped, even when there are more than significant.
        const int d = std::max(0, std::min(std::max(significant, m) - m, fraction));
        return fixed_text(cut(x, d), d);
    }
    // The loop worked on the absolute value, so the sign is put back here.
    const float mantissa = std::copysign(a, x);
    // A larger t leaves fewer decimals. With 6 significant and 6 decimals, 12345678 gives 1.23456
    // when precise and 1.2 otherwise, each followed by "*10" and a superscript 7.
    const int t = precise ? 1 : 5;
    const int d = std::max(0, std::min(std::max(significant, t) - t, fraction));
    std::string out = fixed_text(cut(mantissa, d), d);
    // Without decimals the text has no point of its own; one is added so that the mantissa ends in
    // it, as in "1.*10".
    if (d == 0) out += '.';
    out += "*10";
    out += superscript(m - 1);
    return out;
}

std::string stat_rel_text(float rel) { return fixed_text(rel, 6); }

xml::document& write_stat_page(xml::document& doc, const stat_page& page) {
    // Built aside and moved in at the end, so an exception on the way leaves the caller's document
    // untouched.
    xml::document out;
    if (!page.empty()) {
        xml::node root = out.set_root(page.total.name);
        append_value(root, page.total, page.bounds);
        set_if_not_empty(root, "channel", page.channel);
        set_if_not_empty(root, "name", page.name);
        set_if_not_empty(root, "eu", page.eu);
        set_if_not_empty(root, "type", page.type);
        for (const stat_page_group& g : page.groups) {
            xml::node group = root.append(g.value.name);
            append_value(group, g.value, page.bounds);
            group.set_attribute("number", g.value.number);
            for (const stat_page_value& row : g.rows) append_value(group.append(row.name), row, page.bounds);
        }
    }
    doc = std::move(out);
    return doc;
}

stat_page stat_year_page(const stat_channel& channel, bool precise, int year, const stat_value_reader& read) {
    writer w(channel, precise, read);
    stat_page page;
    if (w.has_calendar()) {
        w.root(page, "stat_year", timestamp(year, 1, 1), statistics::year);
        for (int q = 1; q <= 4; ++q) {
            // 3 * q - 2 is the first month of the quarter: 1, 4, 7 and 10.
            stat_page_group& quart = w.group(page, "quart", q, timestamp(year, 3 * q - 2, 1), statistics::quarter);
            for (int k = 0; k < 3; ++k) w.value(quart, "month", timestamp(year, 3 * q - 2 + k, 1), statistics::month);
        }
    }
    return page;
}

stat_page stat_month_page(const stat_channel& channel, bool precise, int year, int month,
                          const stat_value_reader& read) {
    writer w(channel, precise, read);
    stat_page page;
    if (w.has_calendar()) {
        const timestamp first(year, month, 1);
        w.root(page, "stat_month", first, statistics::month);
        const int days = timestamp::days_in_month(first);
        const duration one_day(duration::ticks_per_day);
        for (int i = 0; i < 3; ++i) {
            const int j = 10 * i;
            // The last decade takes what remains of the month: 11 days of 31, 10 of 30, 8 of 28.
            // The first two have 10.
            const int length = std::min(days - j, (i == 2 && days > 30) ? 11 : 10);
            stat_page_group& decade =
                w.group(page, "decade", i + 1, first + duration(j * one_day.ticks()), statistics::decade);
            for (int k = 0; k < length; ++k)
                w.value(decade, "day", first + duration((j + k) * one_day.ticks()), statistics::day);
        }
    }
    return page;
}

stat_page stat_day_page(const stat_channel& channel, bool precise, int year, int month, int day,
                        const stat_value_reader& read) {
    writer w(channel, precise, read);
    stat_page page;
    if (w.has_calendar()) {
        const stat_calendar& cal = w.calendar();
        const timestamp first(year, month, day);
        w.root(page, "stat_day", first, statistics::day);
        const std::int64_t hour = 3600 * duration::ticks_per_second;
        // Whole hours of one shift; one shift of a whole day has all 24.
        const std::int64_t hours = std::min<std::int64_t>(cal.shift_length.ticks() / hour, 24);
        // The controllers count shifts in whole seconds: a damaged length of a
        // few ticks must not make billions of shifts.
        const std::uint32_t shifts = std::min<std::uint32_t>(cal.shifts_per_day, 86400);
        for (std::uint32_t e = 0; e < shifts; ++e) {
            // Shift e starts e whole lengths after the start of the day: with 12-hour shifts, the
            // second starts at 12:00. The calendar's shift offset is not included here; fill adds
            // it to the clock text only.
            const auto offset = static_cast<std::int64_t>(static_cast<double>(cal.shift_length.ticks()) * e);
            const timestamp start = first + duration(offset);
            stat_page_group& shift = w.group(page, "shift", static_cast<int>(e + 1), start, statistics::shift);
            for (std::int64_t h = 0; h < hours; ++h)
                w.value(shift, "hour", start + duration(h * hour), statistics::hour);
        }
    }
    return page;
}

xml::document& write_stat_year(xml::document& doc, const stat_channel& channel, bool precise, int year,
                               const stat_value_reader& read) {
    // The page is complete before write_stat_page is entered, so a reader that throws never
    // reaches the document.
    return write_stat_page(doc, stat_year_page(channel, precise, year, read));
}

xml::document& write_stat_month(xml::document& doc, const stat_channel& channel, bool precise, int year,
                                int month, const stat_value_reader& read) {
    return write_stat_page(doc, stat_month_page(channel, precise, year, month, read));
}

xml::document& write_stat_day(xml::document& doc, const stat_channel& channel, bool precise, int year,
                              int month, int day, const stat_value_reader& read) {
    return write_stat_page(doc, stat_day_page(channel, precise, year, month, day, read));
}

xml::stylesheet load_stylesheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw xml::error(path.toStdString() + ": " + file.errorString().toStdString());
    // Must stay alive until the parse returns, because the string_view only points into it.
    const QByteArray text = file.readAll();
    return xml::stylesheet(xml::document::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                                path.toStdString()));
}
