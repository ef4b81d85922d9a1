/*
 * Pins down how controller bytes are decoded: packed four-byte times, a separate hundredths byte
 * and one-byte text. The table-driven tests run labelled rows through a decoder, and the label
 * names the row that failed. The others check single rules on values written out by hand. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/encodings.h"

namespace {

struct time_case {
    const char* label;
    std::array<std::uint8_t, 4> bytes;
    std::uint8_t letter;
    timestamp expected;
};

TEST(PackedTime, WorkedExamples) {
    // The 11:10:30 row shows the layout. The low six bits of 0x1E are second 30 and those of 0x4A
    // minute 10; the low five bits of 0x2B are hour 11 and those of 0x18 day 24. The top pairs of
    // the first two bytes hold the month less one, the second byte's pair being the higher: 01 and
    // 00 make 4, so May. The top three bits of 0x2B are 001, for 2001.
    const time_case cases[] = {
        {"zero word", {0, 0, 0, 0}, 'V', timestamp()},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 'V', timestamp()},
        {"2001-05-24 11:10:30", {0x1E, 0x4A, 0x2B, 0x18}, 'V', timestamp(2001, 5, 24, 11, 10, 30)},
        {"bit 7 of b3 is a record flag for I", {0x1E, 0x4A, 0x2B, 0x98}, 'I', timestamp(2001, 5, 24, 11, 10, 30)},
        {"bit 7 of b3 is a record flag for G", {0x1E, 0x4A, 0x2B, 0x98}, 'G', timestamp(2001, 5, 24, 11, 10, 30)},
        {"bit 7 of b3 is a record flag for H", {0x1E, 0x4A, 0x2B, 0x98}, 'H', timestamp(2001, 5, 24, 11, 10, 30)},
        {"bit 7 of b3 adds 32 years for V", {0x1E, 0x4A, 0x2B, 0x98}, 'V', timestamp(2033, 5, 24, 11, 10, 30)},
        {"no mod uses the wide year", {0x1E, 0x4A, 0x2B, 0x98}, 0, timestamp(2033, 5, 24, 11, 10, 30)},
        // Second 63 and day 0 carry as the timestamp carries them.
        {"second 63", {0x7F, 0x00, 0x20, 0x01}, 'V', timestamp(2001, 2, 1, 0, 0, 63)},
        {"day 0", {0x40, 0x00, 0x20, 0x00}, 'V', timestamp(2001, 2, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_packed_time(c.bytes.data(), c.letter).ticks(), c.expected.ticks()) << c.label;
}

TEST(PackedTime, MonthBitsBeyondDecemberStayInsideTheCalendar) {
    // Month bits 15 (month 16): never a read outside the month table; a valid time results.
    const std::uint8_t b[4] = {0xC0, 0xC0, 0x20, 0x01};
    const timestamp t = decode_packed_time(b, 'V');
    // Stops the test here, since a null time has no date worth checking.
    ASSERT_FALSE(t.is_null());
    const auto d = t.to_date();
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
}

TEST(PackedTime, Hundredths) {
    const timestamp base(2001, 5, 24, 11, 10, 30);
    const std::int64_t ms = duration::ticks_per_second / 1000;
    EXPECT_EQ((add_hundredths(base, 45) - base).ticks(), 450 * ms);
    EXPECT_EQ((add_hundredths(base, 99) - base).ticks(), 0);   // modulo 99, not 100
    // The top bit is dropped before the modulo: 0x85 leaves 5, and 0xC5 leaves 0x45, which is 69.
    EXPECT_EQ((add_hundredths(base, 0x85) - base).ticks(), 50 * ms);
    EXPECT_EQ((add_hundredths(base, 0xC5) - base).ticks(), 690 * ms);
    // A missing date stays missing: never a time just after 1601.
    EXPECT_TRUE(add_hundredths(timestamp(), 45).is_null());
}

struct text_case {
    const char* label;
    bool alternate;
    std::vector<std::uint8_t> bytes;
    std::wstring expected;
};

TEST(ControllerText, WorkedExamples) {
    // The alternate mode has its letters 32 codes lower: я is 206 in the normal mode and 174 in
    // the alternate one. 0xB8 lies within the normal letter range yet gives the degree sign, so
    // symbols must be looked up first.
    const text_case cases[] = {
        {"letter, Latin, degree", false, {0xA0, 0x41, 0xB8}, L"Б" L"A" L"°"},
        {"alternate letters and yo", true, {0x80, 0x99}, L"Бё"},
        {"zeros become spaces, trailing ones go", false, {0x41, 0x42, 0x00, 0x00, 0x20}, L"AB"},
        {"leading spaces stay", false, {0x20, 0x41, 0x09}, L" A"},
        {"0x80 passes in the normal mode", false, {0x80}, L"\u0080"},
        {"0xCF past the alternate range", true, {0xCF, 0x41}, L" A"},
        {"last letter of the normal range", false, {206}, L"я"},
        {"past the normal range", false, {207, 0x41}, L" A"},
        {"symbols before letters", true, {177, 178, 184, 248, 185, 186, 188, 189},
         L"\u00B2\u00B3\u00B0\u00B0\u2191\u2193\u2190\u2192"},
        {"first and last of the capital run", false, {160, 180}, L"БЯ"},
        {"small letters", true, {149, 150, 174}, L"бвя"},
        {"empty", false, {}, L""},
        {"only blanks", false, {0, 0x20, 0x1F}, L""},
    };
    // The empty row may pass a null pointer, so the decoder has to go by the length.
    for (const auto& c : cases)
        EXPECT_EQ(decode_device_text(c.alternate, c.bytes.data(), c.bytes.size()), c.expected) << c.label;
}

}  // namespace
