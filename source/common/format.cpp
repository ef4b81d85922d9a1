// printf-style formatting with the Windows meaning of the string directives:
// in a wide format %s is a wide string and %S a narrow one, in a narrow format
// the other way round; %ls/%ws and %hs name the width explicitly. Narrow strings
// are UTF-8. Numbers are always formatted in the classic "C" locale.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include <locale.h>

#include "common/text.h"

namespace {

// Makes this thread format numbers in the "C" locale for the guard's life,
// whatever the process locale (Qt sets it from the environment).
class classic_numbers {
public:
    // uselocale returns the thread's former locale, kept for the destructor. If the "C" locale
    // could not be made, previous_ stays null and the thread's locale is left alone.
    classic_numbers() : previous_(c_locale() ? uselocale(c_locale()) : nullptr) {}
    ~classic_numbers() {
        if (previous_) uselocale(previous_);
    }
    classic_numbers(const classic_numbers&) = delete;
    classic_numbers& operator=(const classic_numbers&) = delete;

private:
    static locale_t c_locale() {
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t previous_;
};

enum class length { none, hh, h, l, ll, L, j, z, t, i32, i64 };

// A width or precision of -1 means it was not given, which differs from 0: %.0f rounds to a whole
// number, %f prints six decimals.
struct directive {
    std::string flags;
    int width = -1;
    int precision = -1;
    length size = length::none;
    bool explicit_wide = false;  // l or w
    bool explicit_narrow = false;  // h
    char conversion = 0;
};

template <class Ch>
int read_number(const Ch*& p) {
    // v stops growing once it reaches a million, though further digits are still consumed, so the
    // result is at most 9999999 and fits an int. No digits give 0, so "%.f" has precision 0.
    long long v = 0;
    while (*p >= Ch('0') && *p <= Ch('9')) {
        if (v < 1'000'000) v = v * 10 + (*p - Ch('0'));
        ++p;
    }
    return static_cast<int>(v);
}

// Parses the directive after '%'; p ends after the conversion character
// (or at the terminating zero of a truncated directive, conversion 0).
template <class Ch>
directive parse(const Ch*& p, va_list& args) {
    // args comes by reference, so a width or precision taken by * moves the caller's list on to
    // the value to be formatted.
    directive d;
    for (;; ++p) {
        if (*p == Ch('-') || *p == Ch('+') || *p == Ch(' ') || *p == Ch('#') || *p == Ch('0'))
            d.flags += static_cast<char>(*p);
        else if (*p != Ch('\''))
            break;
    }
    if (*p == Ch('*')) {
        ++p;
        d.width = va_arg(args, int);
        if (d.width < 0) {
            // A negative * width means left alignment: -8 becomes the flag '-' and width 8.
            // INT32_MIN has no positive counterpart in int, so it becomes 0.
            d.flags += '-';
            d.width = d.width == INT32_MIN ? 0 : -d.width;
        }
    } else if (*p >= Ch('1') && *p <= Ch('9')) {
        d.width = read_number(p);
    }
    if (*p == Ch('.')) {
        ++p;
        if (*p == Ch('*')) {
            ++p;
            d.precision = va_arg(args, int);
            if (d.precision < 0) d.precision = -1;
        } else {
            d.precision = read_number(p);
        }
    }
    switch (static_cast<char>(*p)) {
    case 'h':
        ++p;
        // The conversion letter is not read yet, so h sets both meanings: size for numbers,
        // explicit_narrow for strings and characters. l does the same with explicit_wide.
        d.explicit_narrow = true;
        d.size = length::h;
        if (*p == Ch('h')) { ++p; d.size = length::hh; }
        break;
    case 'l':
        ++p;
        d.explicit_wide = true;
        d.size = length::l;
        if (*p == Ch('l')) { ++p; d.size = length::ll; }
        break;
    case 'w': ++p; d.explicit_wide = true; break;
    case 'L': case 'q': ++p; d.size = length::L; break;
    case 'j': ++p; d.size = length::j; break;
    case 'z': ++p; d.size = length::z; break;
    case 't': ++p; d.size = length::t; break;
    case 'I':
        ++p;
        if (p[0] == Ch('6') && p[1] == Ch('4')) { p += 2; d.size = length::i64; }
        else if (p[0] == Ch('3') && p[1] == Ch('2')) { p += 2; d.size = length::i32; }
        else d.size = length::z;
        break;
    default: break;
    }
    // At the terminating zero p stays put, so the loop in format_list still sees the end of the
    // format.
    if (*p) d.conversion = static_cast<char>(*p++);
    return d;
}

std::string c_format(const std::string& spec, ...) {
    va_list args;
    va_start(args, spec);
    // The first vsnprintf uses up args, so the second pass for a longer result needs its own copy.
    va_list again;
    va_copy(again, args);
    char small[128];
    const int n = std::vsnprintf(small, sizeof small, spec.c_str(), args);
    va_end(args);
    std::string out;
    if (n < 0) {
        va_end(again);
        return out;
    }
    // n leaves out the terminating zero: 127 characters fit the buffer, 128 take the second pass,
    // which gets one more byte for the zero and trims it afterwards.
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), spec.c_str(), again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

// Rebuilds the directive with the size the caller passes, which must match the type of the value
// handed to c_format: %-8I64d becomes %-8lld.
std::string number_spec(const directive& d, const char* size) {
    std::string spec = "%" + d.flags;
    if (d.width >= 0) spec += std::to_string(d.width);
    if (d.precision >= 0) spec += "." + std::to_string(d.precision);
    return spec + size + d.conversion;
}

// Types narrower than int arrive promoted, so they are read as int and then narrowed: %hhd with
// 300 prints 44. The result is widened to long long, so one "ll" spec serves all the sizes.
long long fetch_signed(length size, va_list& args) {
    switch (size) {
    case length::hh: return static_cast<signed char>(va_arg(args, int));
    case length::h: return static_cast<short>(va_arg(args, int));
    case length::l: return va_arg(args, long);
    case length::ll: case length::L: case length::i64: return va_arg(args, long long);
    case length::j: return static_cast<long long>(va_arg(args, std::intmax_t));
    case length::z: case length::t: return static_cast<long long>(va_arg(args, std::ptrdiff_t));
    default: return va_arg(args, int);
    }
}

// Reading at the argument's own width before widening keeps negative values short: %x with -1
// gives ffffffff, not sixteen f's.
unsigned long long fetch_unsigned(length size, va_list& args) {
    switch (size) {
    case length::hh: return static_cast<unsigned char>(va_arg(args, unsigned));
    case length::h: return static_cast<unsigned short>(va_arg(args, unsigned));
    case length::l: return va_arg(args, unsigned long);
    case length::ll: case length::L: case length::i64: return va_arg(args, unsigned long long);
    case length::j: return static_cast<unsigned long long>(va_arg(args, std::uintmax_t));
    case length::z: case length::t: return static_cast<unsigned long long>(va_arg(args, std::size_t));
    default: return va_arg(args, unsigned);
    }
}

// Output in the format's own character type: wide text or UTF-8.
void append_text(std::wstring& out, const std::wstring& wide) { out += wide; }
void append_text(std::wstring& out, const std::string& utf8) { out += from_utf8(utf8); }
void append_text(std::string& out, const std::wstring& wide) { out += to_utf8(wide); }
void append_text(std::string& out, const std::string& utf8) { out += utf8; }

// Number text in the "C" locale is ASCII, so widening it byte by byte is enough.
void append_ascii(std::wstring& out, const std::string& ascii) { out.append(ascii.begin(), ascii.end()); }
void append_ascii(std::string& out, const std::string& ascii) { out += ascii; }

// Cuts to at most n characters without splitting a UTF-8 sequence.
void cut(std::wstring& s, std::size_t n) {
    if (s.size() > n) s.resize(n);
}
// n counts bytes here. While the first byte to be dropped is a continuation byte, n steps back:
// "Привет" cut to 3 bytes keeps "П", which is 2 bytes.
void cut(std::string& s, std::size_t n) {
    if (s.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

template <class S>
void append_padded(S& out, S text, const directive& d, bool is_string) {
    // The cut comes before the padding, so %5.2s with "abc" gives three blanks and "ab". Width and
    // precision count units of the output: wchar_t in wide text, bytes in UTF-8. The 0 flag has no
    // effect here.
    if (is_string && d.precision >= 0) cut(text, static_cast<std::size_t>(d.precision));
    if (d.width >= 0 && text.size() < static_cast<std::size_t>(d.width)) {
        const S fill(static_cast<std::size_t>(d.width) - text.size(), ' ');
        if (d.flags.find('-') != std::string::npos) text += fill;
        else text = fill + text;
    }
    out += text;
}

// Whether a string or character directive takes a wide argument: the lower-case
// letter takes the format's own width, the capital the other one, unless l/w or
// h names the width.
bool wide_argument(const directive& d, bool wide_format) {
    if (d.explicit_wide) return true;
    if (d.explicit_narrow) return false;
    // %s in a wide format compares true with true and is wide; %S in a narrow format compares
    // false with false and is wide too.
    const bool own = d.conversion == 's' || d.conversion == 'c';
    return own == wide_format;
}

template <class Ch>
std::basic_string<Ch> format_list(const Ch* format, va_list& args) {
    using S = std::basic_string<Ch>;
    constexpr bool wide_format = sizeof(Ch) != 1;
    S out;
    if (!format) return out;
    // The guard lives until the return, so 1.5 keeps its point even where the process locale
    // writes a comma.
    classic_numbers numbers;
    for (const Ch* p = format; *p;) {
        if (*p != Ch('%')) {
            out += *p++;
            continue;
        }
        const Ch* start = p++;
        if (*p == Ch('%')) {
            out += *p++;
            continue;
        }
        const directive d = parse(p, args);
        const char c = d.conversion;
        switch (c) {
        case 'd': case 'i':
            append_ascii(out, c_format(number_spec(d, "ll"), fetch_signed(d.size, args)));
            break;
        case 'u': case 'o': case 'x': case 'X':
            append_ascii(out, c_format(number_spec(d, "ll"), fetch_unsigned(d.size, args)));
            break;
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            if (d.size == length::L)
                append_ascii(out, c_format(number_spec(d, "L"), va_arg(args, long double)));
            else
                append_ascii(out, c_format(number_spec(d, ""), va_arg(args, double)));
            break;
        case 'p': {
            // The flags are dropped, '-' among them, so a pointer shorter than its width is
            // aligned to the right.
            directive plain = d;
            plain.flags.clear();
            append_ascii(out, c_format(number_spec(plain, ""), va_arg(args, void*)));
            break;
        }
        // The pointer is still taken from the list, or the directives after it would read the
        // wrong arguments.
        case 'n':
            (void)va_arg(args, void*);  // writes nothing back
            break;
        case 's': case 'S': {
            S text;
            if (wide_argument(d, wide_format)) {
                // A null pointer prints as (null) and obeys precision and width like other text:
                // %.3s gives (nu.
                const wchar_t* s = va_arg(args, const wchar_t*);
                append_text(text, std::wstring(s ? s : L"(null)"));
            } else {
                const char* s = va_arg(args, const char*);
                append_text(text, std::string(s ? s : "(null)"));
            }
            append_padded(out, std::move(text), d, true);
            break;
        }
        case 'c': case 'C': {
            S text;
            if (wide_argument(d, wide_format))
                append_text(text, std::wstring(1, static_cast<wchar_t>(va_arg(args, wint_t))));
            else
                append_text(text, std::string(1, static_cast<char>(va_arg(args, int))));
            append_padded(out, std::move(text), d, false);
            break;
        }
        // A '%' at the end of the format also lands here, with conversion 0: "50%" comes out as
        // written. No argument is taken at this point, but those read for * stay consumed.
        default:
            // Not a directive we know: kept as written.
            out.append(start, p);
            break;
        }
    }
    return out;
}

}  // namespace

namespace {

// Ends the argument list however formatting leaves.
struct va_end_guard {
    va_list& args;
    ~va_end_guard() { va_end(args); }
};

}  // namespace

namespace detail {

// va_arg cannot check types, so an argument must arrive as the type its directive reads, a wide
// string as const wchar_t*.
std::wstring vwformat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const va_end_guard guard{args};
    return format_list(format, args);
}

std::string vformat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const va_end_guard guard{args};
    return format_list(format, args);
}

}  // namespace detail
