/*
 * Parses a date with optional time and fraction in one pass over the stream's buffer, for narrow
 * and wide streams alike. Each part is read by a reader call that reports failure, and the first
 * failure stops the chain. Ranges are checked after the syntax, and the target is assigned only
 * once everything has passed. parse_timestamp runs the wide operator through lexical_cast.
 */
#include "core/timestamp_text.h"

#include <boost/lexical_cast.hpp>

namespace {

template <class Char>
bool digit(Char c) {
    return c >= Char('0') && c <= Char('9');
}

// The characters are taken from the stream's buffer: peeking through the
// stream itself would turn the end of the text into a failure.
template <class Char>
class reader {
public:
    using traits = std::char_traits<Char>;
    explicit reader(std::basic_streambuf<Char>* buf) : buf_(buf) {}

    bool at_end() const { return traits::eq_int_type(buf_->sgetc(), traits::eof()); }
    // The next character when it is a digit.
    bool next_digit(int& d) const {
        if (at_end()) return false;
        const Char c = traits::to_char_type(buf_->sgetc());
        if (!digit(c)) return false;
        d = c - Char('0');
        return true;
    }
    void skip() { buf_->sbumpc(); }

    // An unsigned decimal number of at most max_digits digits.
    bool number(std::int64_t& value, int max_digits) {
        // Leading zeros count towards max_digits: "007" fails with a limit of 2. An empty run of
        // digits fails too.
        int n = 0, d = 0;
        value = 0;
        for (; next_digit(d); skip()) {
            if (++n > max_digits) return false;
            value = value * 10 + d;
        }
        return n > 0;
    }
    bool character(Char expected) {
        if (at_end() || traits::to_char_type(buf_->sgetc()) != expected) return false;
        skip();
        return true;
    }

private:
    std::basic_streambuf<Char>* buf_;
};

template <class Char>
std::basic_istream<Char>& read_timestamp(std::basic_istream<Char>& in, timestamp& t) {
    // The true argument keeps the sentry from skipping white space, so a text with a leading space
    // fails at the first digit.
    typename std::basic_istream<Char>::sentry ok(in, true);
    if (!ok) return in;
    reader<Char> r(in.rdbuf());
    std::int64_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0, ticks = 0;
    bool good = r.number(day, 2) && r.character(Char('.')) && r.number(month, 2) && r.character(Char('.')) &&
                r.number(year, 4);
    if (good && !r.at_end()) {
        good = r.character(Char(' ')) && r.number(hour, 2) && r.character(Char(':')) && r.number(minute, 2) &&
               r.character(Char(':')) && r.number(second, 2);
        if (good && !r.at_end()) {
            // Sub-second digits: a decimal fraction, kept to the 100-ns tick.
            good = r.character(Char('.'));
            // The scale drops tenfold per digit: ".25" gives 2 * 1,000,000 + 5 * 100,000 =
            // 2,500,000 ticks. From the eighth digit on it is 0, so further digits are accepted
            // but add nothing.
            std::int64_t scale = duration::ticks_per_second;
            int n = 0, d = 0;
            for (; good && r.next_digit(d); r.skip(), ++n) {
                scale /= 10;
                ticks += d * scale;
            }
            // A point with no digit after it is an error.
            good = good && n > 0;
        }
    }
    if (good) {
        good = month >= 1 && month <= 12 && day >= 1 && year >= 1601 && hour < 24 && minute < 60 && second < 60;
        if (good) {
            // The month's length is looked up only after year and month are known to be in range;
            // 29.2.2023 is refused here, 29.2.2024 passes.
            const timestamp first(static_cast<std::int32_t>(year), static_cast<std::int32_t>(month), 1);
            good = day <= timestamp::days_in_month(first);
        }
    }
    if (!good) {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    // Reading the buffer directly leaves the stream's state alone, so reaching the end has to be
    // recorded by hand.
    if (r.at_end()) in.setstate(std::ios_base::eofbit);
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
