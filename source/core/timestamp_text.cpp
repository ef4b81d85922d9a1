#include "core/timestamp_text.h"

#include <boost/lexical_cast.hpp>

namespace {

template <class Char>
bool digit(Char c) {
    return c >= Char('0') && c <= Char('9');
}

// An unsigned decimal number of at most max_digits digits.
template <class Char>
bool read_number(std::basic_istream<Char>& in, std::int64_t& value, int max_digits = 9) {
    using traits = std::char_traits<Char>;
    int n = 0;
    value = 0;
    for (auto c = in.peek(); c != traits::eof() && digit(traits::to_char_type(c)); c = in.peek()) {
        if (++n > max_digits) return false;
        value = value * 10 + (traits::to_char_type(c) - Char('0'));
        in.get();
    }
    return n > 0;
}

template <class Char>
bool read_char(std::basic_istream<Char>& in, Char expected) {
    using traits = std::char_traits<Char>;
    const auto c = in.peek();
    if (c == traits::eof() || traits::to_char_type(c) != expected) return false;
    in.get();
    return true;
}

// The optional part that follows a field: absent when the stream ends there.
template <class Char>
bool at_end(std::basic_istream<Char>& in) {
    return in.peek() == std::char_traits<Char>::eof();
}

template <class Char>
std::basic_istream<Char>& read_timestamp(std::basic_istream<Char>& in, timestamp& t) {
    typename std::basic_istream<Char>::sentry ok(in, true);
    if (!ok) return in;
    std::int64_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, ticks = 0;
    bool good = read_number(in, day, 2) && read_char(in, Char('.')) && read_number(in, month, 2) &&
                read_char(in, Char('.')) && read_number(in, year, 4);
    if (good && !at_end(in)) {
        good = read_char(in, Char(' ')) && read_number(in, hour, 2) && read_char(in, Char(':')) &&
               read_number(in, minute, 2) && read_char(in, Char(':')) && read_number(in, second, 2);
        if (good && !at_end(in)) {
            // Sub-second digits: a decimal fraction, kept to the 100-ns tick.
            good = read_char(in, Char('.'));
            using traits = std::char_traits<Char>;
            std::int64_t scale = duration::ticks_per_second;
            int n = 0;
            for (auto c = in.peek(); good && c != traits::eof() && digit(traits::to_char_type(c)); c = in.peek()) {
                in.get();
                ++n;
                scale /= 10;
                ticks += (traits::to_char_type(c) - Char('0')) * scale;
            }
            good = good && n > 0;
        }
    }
    if (good) {
        good = month >= 1 && month <= 12 && day >= 1 && year >= 1601 && hour < 24 && minute < 60 && second < 60;
        if (good) {
            const timestamp first(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), 1);
            good = day <= timestamp::days_in_month(first);
        }
    }
    if (!good) {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    t = timestamp(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), static_cast<std::int32_t>(day),
                  static_cast<std::int32_t>(hour), static_cast<std::int32_t>(minute),
                  static_cast<std::int32_t>(second)) +
        duration(ticks);
    return in;
}

}  // namespace

std::wistream& operator>>(std::wistream& in, timestamp& t) { return read_timestamp(in, t); }
std::istream& operator>>(std::istream& in, timestamp& t) { return read_timestamp(in, t); }

timestamp parse_timestamp(const std::wstring& text) { return boost::lexical_cast<timestamp>(text); }
