/*
 * Turns raw controller bytes into times and readable text. A packed date passes through
 * decode_packed_time, and event records can then refine it with add_hundredths, which leaves a
 * null time alone. Text goes through decode_device_text, which maps one byte to one character by a
 * fixed order of tests and trims the end.
 */
#include "core/encodings.h"

#include <array>

timestamp decode_packed_time(const std::uint8_t* b, std::uint8_t mod_letter) {
    const std::uint32_t w = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                            static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    if (w == 0 || w == 0xFFFFFFFFu) return timestamp();

    const int second = b[0] & 0x3F;
    const int minute = b[1] & 0x3F;
    const int hour = b[2] & 0x1F;
    const int day = b[3] & 0x1F;
    // The month is split over two bytes and stored from zero: top bits 10 in b[1] and 01 in b[0]
    // give 8 | 1 = 9, plus 1 is October.
    const int month = ((b[1] >> 6) << 2 | (b[0] >> 6)) + 1;
    const bool narrow_year = mod_letter == 'G' || mod_letter == 'H' || mod_letter == 'I';
    const int mask = narrow_year ? 0x60 : 0xE0;
    // With 0x60 in b[3] and 1 in the top bits of b[2] this is 24 | 1, the year 2025. The narrow
    // mask ends at 2031, the wide one at 2063.
    const int year = 2000 + (((b[3] & mask) >> 2) | (b[2] >> 5));
    // Out-of-range parts (second 63, day 0, month 16) carry as the timestamp does.
    return timestamp(year, month, day, hour, minute, second);
}

timestamp add_hundredths(timestamp t, std::uint8_t hundredths) {
    if (t.is_null()) return t;
    // Bit 7 is dropped before the value is used, so 0x85 adds 50 ms.
    const int ms = ((hundredths & 0x7F) % 99) * 10;
    return t + duration(std::int64_t{ms} * (duration::ticks_per_second / 1000));
}

namespace {

// Code points of the 47 letters (Windows-1251 code + 848).
constexpr std::array<std::uint8_t, 47> letter_cp1251 = {
    0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xC8, 0xC9, 0xCB, 0xCF, 0xD3, 0xD4, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE1, 0xE2, 0xE3, 0xE4, 0xE9, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB,
    0xEC, 0xED, 0xEF, 0xF2, 0xF4, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};

wchar_t special_char(std::uint8_t c) {
    switch (c) {
    case 153: return L'\u0451';
    case 177: return L'\u00B2';
    case 178: return L'\u00B3';
    case 184:
    case 248: return L'\u00B0';
    case 185: return L'\u2191';
    case 186: return L'\u2193';
    case 188: return L'\u2190';
    case 189: return L'\u2192';
    default: return 0;
    }
}

}  // namespace

std::wstring decode_device_text(bool alternate, const std::uint8_t* bytes, std::size_t length) {
    const unsigned lo = alternate ? 128 : 160;
    std::wstring out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t c = bytes[i];
        // Symbols are tested first because their codes overlap the letter ranges: 177 is a
        // superscript two even when letters start at 160.
        if (wchar_t s = special_char(c))
            out += s;
        else if (c >= lo && c < lo + letter_cp1251.size())
            out += static_cast<wchar_t>(letter_cp1251[c - lo] + 848);
        else if (c >= 32 && c <= 128)
            out += static_cast<wchar_t>(c);
        else
            out += L' ';
    }
    // Text of nothing but white space finds no last character and is erased from 0, giving an
    // empty string.
    const auto last = out.find_last_not_of(L" \t\n\v\f\r");
    out.erase(last == std::wstring::npos ? 0 : last + 1);
    return out;
}
