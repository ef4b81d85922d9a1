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
    char buf[128];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Truncates towards zero to d decimals, in single precision.
float cut(float x, int d) {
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

// The reliability in whole per cent, as a fraction with six decimals.
std::string rel_text(float rel) {
    return fixed_text(std::trunc(rel * 100.0f) / 100.0f, 6);
}

class writer {
public:
    writer(const stat_channel& channel, bool precise, const stat_value_reader& read)
        : channel_(channel), stats_(channel.owner), precise_(precise), read_(read) {
        fraction_ = code("frac");
        bounds_ = code("bounds");
    }

    // Without a shift length the calendar is unknown: nothing to show.
    bool has_calendar() const { return stats_ != nullptr && stats_->position.shift_length.ticks() != 0; }
    const stat_calendar& calendar() const { return stats_->position; }

    // The root: a value element of the whole period with the channel's attributes.
    xml::node root(xml::document& doc, const char* name, timestamp t, statistics::period_t p) {
        xml::node r = doc.set_root(name);
        fill(r, t, p);
        if (const configuration::channel* c = channel_.channel()) {
            set_if_not_empty(r, "channel", c->descr);
            set_if_not_empty(r, "name", c->name);
            set_if_not_empty(r, "eu", c->eu);
        }
        if (channel_.type != stat_type_none)
            r.set_attribute("type", channel_.type == stat_type_average   ? "AVG"
                                    : channel_.type == stat_type_running ? "KEEP"
                                                                         : "SUM");
        return r;
    }

    // A group element: a value element that carries its number.
    xml::node group(xml::node parent, const char* name, int number, timestamp t, statistics::period_t p) {
        xml::node g = value(parent, name, t, p);
        g.set_attribute("number", std::to_string(number));
        return g;
    }

    xml::node value(xml::node parent, const char* name, timestamp t, statistics::period_t p) {
        xml::node e = parent.append(name);
        fill(e, t, p);
        return e;
    }

private:
    int code(const std::string& element) const { return stats_ != nullptr ? stats_->code_by_name(element) : 6; }

    // The channel's texts come from the controller: a damaged one may hold
    // characters XML cannot carry, which are left out rather than losing the page.
    static void set_if_not_empty(xml::node e, const char* name, const std::wstring& text) {
        std::wstring kept;
        for (wchar_t c : text) {
            const auto u = static_cast<std::uint32_t>(c);
            if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE) ||
                (u >= 0x10000 && u <= 0x10FFFF))
                kept += c;
        }
        if (!kept.empty()) e.set_attribute(name, to_utf8(kept));
    }

    void fill(xml::node e, timestamp t, statistics::period_t p) {
        const stat_value v = read_(t, p);
        std::string time;
        if (v.time) {
            time = export_date_text(v.time);
            if (p == statistics::hour || p == statistics::shift)
                time += ' ' + export_clock_text(v.time + calendar().shift_offset);
        }
        e.append("time", time);
        e.append("rel", rel_text(v.rel));
        e.append("val", stat_number_text(v.val, code(e.name()), fraction_, precise_));
        if (channel_.type == stat_type_average) {
            e.append("min", stat_number_text(v.min, bounds_, fraction_, precise_));
            e.append("max", stat_number_text(v.max, bounds_, fraction_, precise_));
        }
    }

    const stat_channel& channel_;
    const statistics* stats_;
    bool precise_;
    const stat_value_reader& read_;
    int fraction_ = 6;
    int bounds_ = 6;
};

}  // namespace

std::string stat_number_text(float x, int significant, int fraction, bool precise) {
    if (std::isinf(x)) return fixed_text(x, 6);
    // A damaged record may hold one; there is no number to show.
    if (std::isnan(x)) return "nan";
    float a = std::fabs(x);
    int m = 1;
    while (a >= 10.0f) {
        a = a / 10.0f;
        ++m;
    }
    if (m < integer_digit_limit) {
        const int d = std::max(0, std::min(std::max(significant, m) - m, fraction));
        return fixed_text(cut(x, d), d);
    }
    const float mantissa = std::copysign(a, x);
    const int t = precise ? 1 : 5;
    const int d = std::max(0, std::min(std::max(significant, t) - t, fraction));
    std::string out = fixed_text(cut(mantissa, d), d);
    if (d == 0) out += '.';
    out += "*10";
    out += superscript(m - 1);
    return out;
}

xml::document& write_stat_year(xml::document& doc, const stat_channel& channel, bool precise, int year,
                               const stat_value_reader& read) {
    writer w(channel, precise, read);
    xml::document out;
    if (w.has_calendar()) {
        xml::node root = w.root(out, "stat_year", timestamp(year, 1, 1), statistics::year);
        for (int q = 1; q <= 4; ++q) {
            xml::node quart = w.group(root, "quart", q, timestamp(year, 3 * q - 2, 1), statistics::quarter);
            for (int k = 0; k < 3; ++k) w.value(quart, "month", timestamp(year, 3 * q - 2 + k, 1), statistics::month);
        }
    }
    doc = std::move(out);
    return doc;
}

xml::document& write_stat_month(xml::document& doc, const stat_channel& channel, bool precise, int year,
                                int month, const stat_value_reader& read) {
    writer w(channel, precise, read);
    xml::document out;
    if (w.has_calendar()) {
        const timestamp first(year, month, 1);
        xml::node root = w.root(out, "stat_month", first, statistics::month);
        const int days = timestamp::days_in_month(first);
        const duration one_day(duration::ticks_per_day);
        for (int i = 0; i < 3; ++i) {
            const int j = 10 * i;
            const int length = std::min(days - j, (i == 2 && days > 30) ? 11 : 10);
            xml::node decade = w.group(root, "decade", i + 1, first + duration(j * one_day.ticks()), statistics::decade);
            for (int k = 0; k < length; ++k)
                w.value(decade, "day", first + duration((j + k) * one_day.ticks()), statistics::day);
        }
    }
    doc = std::move(out);
    return doc;
}

xml::document& write_stat_day(xml::document& doc, const stat_channel& channel, bool precise, int year,
                              int month, int day, const stat_value_reader& read) {
    writer w(channel, precise, read);
    xml::document out;
    if (w.has_calendar()) {
        const stat_calendar& cal = w.calendar();
        const timestamp first(year, month, day);
        xml::node root = w.root(out, "stat_day", first, statistics::day);
        const std::int64_t hour = 3600 * duration::ticks_per_second;
        // Whole hours of one shift; one shift of a whole day has all 24.
        const std::int64_t hours = std::min<std::int64_t>(cal.shift_length.ticks() / hour, 24);
        // The controllers count shifts in whole seconds: a damaged length of a
        // few ticks must not make billions of shifts.
        const std::uint32_t shifts = std::min<std::uint32_t>(cal.shifts_per_day, 86400);
        for (std::uint32_t e = 0; e < shifts; ++e) {
            const auto offset = static_cast<std::int64_t>(static_cast<double>(cal.shift_length.ticks()) * e);
            const timestamp start = first + duration(offset);
            xml::node shift = w.group(root, "shift", static_cast<int>(e + 1), start, statistics::shift);
            for (std::int64_t h = 0; h < hours; ++h)
                w.value(shift, "hour", start + duration(h * hour), statistics::hour);
        }
    }
    doc = std::move(out);
    return doc;
}

xml::stylesheet load_stylesheet(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw xml::error(path.toStdString() + ": " + file.errorString().toStdString());
    const QByteArray text = file.readAll();
    return xml::stylesheet(xml::document::parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                                path.toStdString()));
}
