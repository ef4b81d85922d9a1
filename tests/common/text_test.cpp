/*
 * Pins down the text helpers by exact input and output: conversion between UTF-8, wide text and
 * Windows-1251, Russian plural forms, and printf-style formatting into wide and narrow strings.
 * The tests share no state, so they can run in any order. Most work from literal tables, with
 * encoded bytes spelled out where the exact encoding matters. Code points such as 1F600 are held
 * in one wide character, so the expectations need a 32-bit wchar_t.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <string>

#include "common/constants.h"

namespace {

// Taking int lets callers write 0xF0 in braces; a list of char would reject it as narrowing where
// char is signed.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

TEST(text, utf8_conversions) {
    struct { std::string utf8; std::wstring wide; } cases[] = {
        {"", L""},
        {bytes({0xD0, 0xB0}), L"\x430"},
        {bytes({0xF0, 0x9F, 0x98, 0x80}), std::wstring(1, wchar_t(0x1F600))},
        {"Контроллер 7", L"Контроллер 7"},
        {bytes({0xE2, 0x84, 0x96}), L"\x2116"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_utf8(c.utf8), c.wide);
        EXPECT_EQ(to_utf8(c.wide), c.utf8);
    }
}

TEST(text, surrogates_in_wide_text) {
    const std::string emoji = bytes({0xF0, 0x9F, 0x98, 0x80});
    const std::string high = bytes({0xED, 0xA0, 0xBD}), low = bytes({0xED, 0xB8, 0x80});
    // The pair joins as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, so the output is one four-byte
    // sequence and not two of three bytes.
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), emoji);
    // A lone surrogate is a code point of its own and comes back as it went.
    struct { std::wstring wide; std::string utf8; } lone[] = {
        {{wchar_t(0xD83D)}, high},
        {{wchar_t(0xDE00), L'A'}, low + "A"},
        {{wchar_t(0xD83D), L'A'}, high + "A"},  // never joined with a following non-surrogate
        {{wchar_t(0xDE00), wchar_t(0xD83D)}, low + high},
    };
    for (const auto& c : lone) {
        EXPECT_EQ(to_utf8(c.wide), c.utf8);
        EXPECT_EQ(from_utf8(c.utf8), c.wide);
    }
    // Values up to 2^21 - 1 keep their four-byte layout; larger ones are dropped.
    EXPECT_EQ(to_utf8(std::wstring{wchar_t(0x110000)}), bytes({0xF4, 0x90, 0x80, 0x80}));
    // Four bytes carry 3 + 6 + 6 + 6 = 21 bits. 0x200000 needs 22, so it vanishes without a
    // replacement mark and its neighbours close up.
    EXPECT_EQ(to_utf8(std::wstring{L'a', wchar_t(0x200000), wchar_t(0x7FFFFFFF), L'b'}), "ab");
}

TEST(text, malformed_utf8_ends_and_never_reads_past_the_text) {
    const std::string two = bytes({0xD0, 0xB0});
    // The second byte is in memory but outside the given length, so it must not complete the
    // letter.
    EXPECT_EQ(from_utf8(two.data(), 1), L"\xFFFD");
    EXPECT_EQ(from_utf8(bytes({'a', 0xF0, 0x9F})), L"a\xFFFD");
    // Neither F8 nor FF starts a sequence, so each costs one mark and decoding resumes at the next
    // byte. The literal is split because b would otherwise be read as another hex digit of the
    // escape.
    EXPECT_EQ(from_utf8(bytes({0xF8, 'b', 0xFF})), L"\xFFFD" L"b\xFFFD");
    // A length of -1 means the text runs to its first NUL.
    EXPECT_EQ(from_utf8("abc\0def", -1), L"abc");
    EXPECT_EQ(from_utf8(nullptr), L"");
    // Encoded surrogates pass through as their values and join again on output.
    const std::string cesu = bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80});
    EXPECT_EQ(to_utf8(from_utf8(cesu)), bytes({0xF0, 0x9F, 0x98, 0x80}));
}

TEST(text, windows_1251) {
    EXPECT_EQ(ansi_to_wide(std::string()), L"");
    EXPECT_EQ(ansi_to_wide(bytes({0xE0})), L"\x430");
    EXPECT_EQ(ansi_to_wide(bytes({0xA8, 0xB9, 0x88, 0xC0, 0xFF})), L"Ё№€Ая");
    EXPECT_EQ(to_ansi(L"Привет, world"), bytes({0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2}) + ", world");
    // One question mark stands for each wide character that has no Windows-1251 byte.
    EXPECT_EQ(to_ansi(L"日\x1F600"), "??");
    EXPECT_EQ(utf8_to_ansi("ёЁ"), bytes({0xB8, 0xA8}));
    // The round trip holds for all 256 bytes, NUL included, so no two bytes may decode to the same
    // character.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(to_ansi(ansi_to_wide(one)), one) << b;
    }
    EXPECT_EQ(ansi_to_wide("ab\0c", 4), std::wstring(L"ab\0c", 4));
}

// The last two digits decide before the last one: 111 ends in 11 and takes the third form, while
// 122 ends in 22 and takes the second. The final case does not fit in 32 bits.
TEST(text, plural_forms) {
    const plural_forms years{L"год", L"года", L"лет"};
    struct { std::int64_t n; const wchar_t* text; } cases[] = {
        {0, L"0 лет"},    {1, L"1 год"},     {2, L"2 года"},     {5, L"5 лет"},    {11, L"11 лет"},
        {12, L"12 лет"},  {21, L"21 год"},   {111, L"111 лет"},  {122, L"122 года"}, {-1, L"-1 лет"},
        {5'000'000'001, L"5000000001 год"},
    };
    for (const auto& c : cases) EXPECT_EQ(plural_text(c.n, years), c.text);
}

TEST(text, wide_format_has_windows_string_directives) {
    const std::wstring wide = L"Канал";
    const std::string narrow = "Вход";
    EXPECT_EQ(wformat(L"%s %s", wide, L"3"), L"Канал 3");
    EXPECT_EQ(wformat(L"%S|%hs|%ls", narrow, narrow.c_str(), wide), L"Вход|Вход|Канал");
    EXPECT_EQ(wformat(L"[%6s][%-6s][%.2s]", L"ab", L"ab", wide), L"[    ab][ab    ][Ка]");
    EXPECT_EQ(wformat(L"%c%C%%", L'ж', 'z'), L"жz%");
    EXPECT_EQ(wformat(L"%d %u %02u %x %X %lld %I64d", -5, 7u, 3u, 0xabu, 0xabu, -(1LL << 40), 1LL << 40),
              L"-5 7 03 ab AB -1099511627776 1099511627776");
    // The double nearest to 1.005 lies slightly below it, hence 1.00.
    EXPECT_EQ(wformat(L"%8g|%g|%.2f|%e", 12.5, 0.1, 1.005, 1.5), L"    12.5|0.1|1.00|1.500000e+00");
    // Each star takes its width or precision from the argument before the value. 2.25 is an exact
    // tie and rounds to the even digit, 2.2.
    EXPECT_EQ(wformat(L"%*d|%-*d|%.*f", 4, 7, 3, 1, 1, 2.25), L"   7|1  |2.2");
    EXPECT_EQ(wformat(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
    EXPECT_EQ(wformat(L"50%"), L"50%");
}

TEST(text, narrow_format) {
    const std::wstring wide = L"ёлка";
    EXPECT_EQ(sformat("%s=%S %ls", std::string("имя"), wide, wide), "имя=ёлка ёлка");
    EXPECT_EQ(sformat("%u.%u.%u.%u", 3u, 0u, 14u, 26909u), "3.0.14.26909");
    EXPECT_EQ(sformat("%.1f %5.2f", 2.25, 3.14159), "2.2  3.14");
    // Precision counts bytes here: three would cover ё (two bytes) and half of л, so the cut moves
    // back to two.
    EXPECT_EQ(sformat("[%.3s]", std::string("ёлка")), "[ё]");  // never half a character
}

TEST(text, discrete_value_words) {
    EXPECT_STREQ(discrete_value_text(0.0), L"откл");
    // The threshold itself still reads as off. Negative values do too, so the sign matters and not
    // just the magnitude.
    EXPECT_STREQ(discrete_value_text(DBL_EPSILON), L"откл");
    EXPECT_STREQ(discrete_value_text(1e-10), L"вкл");
    EXPECT_STREQ(discrete_value_text(-1.0), L"откл");
    EXPECT_EQ(wformat(analog_value_format, 12.5), L"    12.5");
    EXPECT_EQ(wformat(date_and_time_format, L"05.03.2021", L"14:07:09") + wformat(tenths_format, 5),
              L"05.03.2021 14:07:09,5");
    EXPECT_STREQ(date_time_format, "dd.MM.yyyy HH:mm:ss");
}

}  // namespace
