/*
 * Checks text conversion between wide strings, UTF-8 and UTF-16, and then how C++ values are
 * stored in and read back from SQLite. The conversion tests call the functions directly and need
 * no database. The binding tests share a fixture with a one-column table in a temporary file: a
 * value goes in through a bound variable or as raw SQL, comes back through the session, and is
 * also looked at in the file itself through cli. The second view shows the storage class and exact
 * bytes, which a round trip alone would hide.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/protocol.h"
#include "database/binding.h"
#include "db_fixture.h"

using namespace sqlitepp;
using db_test::cli;
using db_test::temp_folder;

namespace {

std::string bytes(std::initializer_list<unsigned> list) {
    std::string s;
    for (unsigned b : list) s += static_cast<char>(b);
    return s;
}

// One text in three encodings. The wide form has one element per code point, so U+1F600 is a
// single wchar_t there, four bytes in UTF-8 and two units in UTF-16.
struct conversion_case {
    const char* name;
    std::wstring wide;
    std::string utf8;
    std::u16string utf16;
};

class WideConversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(WideConversion, RoundTrips) {
    const auto& c = GetParam();
    EXPECT_EQ(wide_to_utf8(c.wide), c.utf8);
    EXPECT_EQ(utf8_to_wide(c.utf8), c.wide);
    // Appended after what the buffer holds.
    std::u16string expected(1, u'x');
    expected.append(c.utf16);
    std::u16string units(1, u'x');
    append_utf16(c.utf8, units);
    EXPECT_EQ(units, expected);
    units.assign(1, u'x');
    // The overload for a single code point must agree with the one for a whole UTF-8 string. For
    // 0x1F600 it appends two units: 0xF600 is left after taking off 0x10000, which splits into
    // D83D and DE00.
    for (const wchar_t cp : c.wide) append_utf16(static_cast<std::uint32_t>(cp), units);
    EXPECT_EQ(units, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideConversion,
    ::testing::Values(conversion_case{"empty", L"", "", u""}, conversion_case{"ascii", L"COM1", "COM1", u"COM1"},
                      conversion_case{"cyrillic", L"\x0422\x043E\x043A", bytes({0xD0, 0xA2, 0xD0, 0xBE, 0xD0, 0xBA}),
                                      u"\x0422\x043E\x043A"},
                      conversion_case{"three_bytes", L"\x20AC", bytes({0xE2, 0x82, 0xAC}), u"\x20AC"},
                      conversion_case{"astral", L"\x1F600", bytes({0xF0, 0x9F, 0x98, 0x80}), u"\xD83D\xDE00"}),
    [](const auto& info) { return std::string(info.param.name); });

// UTF-16 has no form for a code point past U+10FFFF, which a stored
// five-byte sequence gives: U+FFFD stands for it.
TEST(WideConversionErrors, PastTheLastCodePointIsTheReplacementInUtf16) {
    // The lead byte F8 adds no bits and 88 gives 8, shifted left by 18: 0x200000. The wide form
    // keeps that value unchanged.
    const std::string five = bytes({0xF8, 0x88, 0x80, 0x80, 0x80});
    EXPECT_EQ(utf8_to_wide(five), std::wstring(1, wchar_t(0x200000)));
    std::u16string units;
    // The "a" after the sequence shows that all five bytes are consumed as one character and that
    // decoding goes on behind them.
    append_utf16(five + "a", units);
    EXPECT_EQ(units, u"\uFFFD" u"a");
}

TEST(WideConversionErrors, ExactTexts) {
    struct wide_case {
        std::wstring text;
        const char* message;
    };
    const wide_case wide_cases[] = {
        {std::wstring(1, wchar_t(0xD83D)), "unicode: utf16 high surrogate found without low surrogate"},
        // A high half followed by something else must not swallow that character.
        {std::wstring{wchar_t(0xD83D), L'a'}, "unicode: utf16 high surrogate found without low surrogate"},
        {std::wstring{L'a', wchar_t(0xDE00)}, "unicode: utf16 low surrogate found without high surrogate"},
    };
    for (const auto& c : wide_cases) {
        try {
            wide_to_utf8(c.text);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
            // The error is not of the library's own exception class, so a handler for
            // sqlitepp::exception alone would not catch it.
            EXPECT_EQ(dynamic_cast<const sqlitepp::exception*>(&e), nullptr);
        }
    }

    struct utf8_case {
        std::string text;
        const char* message;
    };
    const utf8_case utf8_cases[] = {
        {bytes({0x80}), "unicode: ill-defined utf8 (< 192)"},
        {"ab" + bytes({0xE2}), "unicode: utf32 conversion ran out of input"},
        {bytes({0xD0}), "unicode: utf32 conversion ran out of input"},
        {bytes({0xFE}), "unicode: ill-defined utf8 (>= 254)"},
        {bytes({0xFF, 0x41}), "unicode: ill-defined utf8 (>= 254)"},
    };
    for (const auto& c : utf8_cases) {
        try {
            utf8_to_wide(c.text);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The same failure for the UTF-16 form, which leaves the buffer as it was.
        std::u16string units = u"kept";
        try {
            append_utf16(c.text, units);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The "ab" case matters most here: two good characters come before the failure, and
        // neither may stay in the buffer.
        EXPECT_EQ(units, u"kept");
    }
}

TEST(WideConversionErrors, SurrogatePairInWideTextJoins) {
    EXPECT_EQ(wide_to_utf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), bytes({0xF0, 0x9F, 0x98, 0x80}));
}

using float_page = array<float, 128>;

class BindingTest : public ::testing::Test {
protected:
    // Column x is declared without a type, so SQLite applies no conversion and typeof() reports
    // the storage class that was really bound.
    void SetUp() override {
        file = dir / "b.db";
        s.open(file.string());
        s << "CREATE TABLE v(x)";
    }
    // Replaces the only row. The DELETE is a statement of its own, so when binding throws the
    // table is left empty.
    template <class T>
    void store(const T& value) {
        s << "DELETE FROM v";
        s << "INSERT INTO v VALUES(:x)", use(value);
    }
    // The text is pasted in as an SQL expression, so strings need their own quotes. This puts in
    // values such as malformed UTF-8 that the typed bindings refuse to write.
    void store_sql(const std::string& literal) {
        s << "DELETE FROM v";
        s << "INSERT INTO v VALUES(" << literal << ")";
    }
    template <class T>
    T load() {
        T value{};
        s << "SELECT x FROM v", into(value);
        return value;
    }
    // hex() works on the text form of a number, so integer 1 shows as "integer:31"; NULL gives an
    // empty string after the colon.
    std::string stored() { return cli(file, "SELECT typeof(x) || ':' || hex(x) FROM v;"); }

    temp_folder dir;
    std::filesystem::path file;
    session s;
};

TEST_F(BindingTest, WideText) {
    store(std::wstring(L"\x0422\x043E\x043A"));
    EXPECT_EQ(stored(), "text:D0A2D0BED0BA");
    EXPECT_EQ(load<std::wstring>(), L"\x0422\x043E\x043A");

    // An empty wide string is stored as NULL, not as empty text, and NULL reads back as an empty
    // string.
    store(std::wstring());
    EXPECT_EQ(stored(), "null:");
    EXPECT_EQ(load<std::wstring>(), L"");

    EXPECT_THROW(store(std::wstring(1, wchar_t(0xDC00))), std::runtime_error);

    store_sql("x'80'");
    try {
        load<std::wstring>();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unicode: ill-defined utf8 (< 192)");
    }
    store_sql("'a' || x'E2'");
    try {
        load<std::wstring>();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unicode: utf32 conversion ran out of input");
    }
}

// Bit n is stored in byte n / 8, lowest bit first, and trailing zero bytes are dropped: bit 9
// gives 00 02. An empty mask becomes an empty BLOB and not NULL.
TEST_F(BindingTest, Masks) {
    struct mask_case {
        std::bitset<128> bits;
        const char* stored;
    };
    std::bitset<128> all;
    all.set();
    std::bitset<128> bit9;
    bit9.set(9);
    const mask_case cases[] = {
        {std::bitset<128>(1), "blob:01"},
        {all, "blob:FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {std::bitset<128>(), "blob:"},
        {bit9, "blob:0002"},
    };
    for (const auto& c : cases) {
        store(c.bits);
        EXPECT_EQ(stored(), c.stored);
        EXPECT_EQ(load<std::bitset<128>>(), c.bits);
    }
    // A longer BLOB gives its first 16 bytes; a short one leaves the rest zero.
    store_sql("x'0100000000000000000000000000008001'");
    // Byte 0 is 01, which is bit 0; byte 15 is 80, which is bit 15 * 8 + 7 = 127. The seventeenth
    // byte must not show up.
    std::bitset<128> expected(1);
    expected.set(127);
    EXPECT_EQ(load<std::bitset<128>>(), expected);
    store_sql("NULL");
    EXPECT_TRUE(load<std::bitset<128>>().none());
}

TEST_F(BindingTest, FloatPages) {
    array<float, 128> page;
    // Only the first count values are written, four little-endian bytes each: 3 values make 12
    // bytes, and 5.0f (0x40A00000) appears as 0000A040.
    page.count = 3;
    page.values[0] = 5.0f, page.values[1] = -1.5f, page.values[2] = 0.1f;
    store(page);
    EXPECT_EQ(stored(), "blob:0000A0400000C0BFCDCCCC3D");
    EXPECT_EQ(load<float_page>(), page);

    store_sql("x'0000A0400000C0BFCDCCCC3D00'");  // 13 bytes
    // The count comes from whole floats only: 13 / 4 gives 3, and the odd byte is ignored.
    EXPECT_EQ(load<float_page>().count, 3u);
    store_sql("zeroblob(600)");
    // 600 bytes would be 150 floats; the count stops at the capacity of 128.
    EXPECT_EQ(load<float_page>().count, 128u);
    store_sql("NULL");
    EXPECT_EQ(load<float_page>().count, 0u);
}

TEST_F(BindingTest, Numbers) {
    store(true);
    EXPECT_EQ(stored(), "integer:31");
    store_sql("2");
    EXPECT_TRUE(load<bool>());
    store_sql("300");
    // Narrowing keeps the low byte: 300 - 256 = 44.
    EXPECT_EQ(load<unsigned char>(), 44);
    store(0xFFFFFFFFu);
    // A 32-bit unsigned value is stored through its signed form, so other readers of the file see
    // -1; loading it as unsigned restores 0xFFFFFFFF.
    EXPECT_EQ(cli(file, "SELECT x FROM v;"), "-1");
    EXPECT_EQ(load<unsigned>(), 0xFFFFFFFFu);
    store(std::int64_t(1) << 40);
    EXPECT_EQ(load<long long>(), 1LL << 40);

    store(0.1f);
    // The float is widened to a double as it is, so the file shows the float's own rounding of
    // 0.1, and narrowing it again gives the same float.
    EXPECT_EQ(cli(file, "SELECT typeof(x), printf('%.15f', x) FROM v;"), "real|0.100000001490116");
    EXPECT_EQ(load<float>(), 0.1f);

    store_sql("NULL");
    EXPECT_EQ(load<int>(), 0);
    EXPECT_EQ(load<double>(), 0.0);
    EXPECT_EQ(load<timestamp>(), timestamp());
}

TEST_F(BindingTest, TimesAndEnumerations) {
    const timestamp t(133'000'000'000'000'000LL);
    // Times, durations and enumerations are stored as plain integers, with the sign kept for a
    // negative duration.
    store(t);
    EXPECT_EQ(cli(file, "SELECT x FROM v;"), "133000000000000000");
    EXPECT_EQ(load<timestamp>(), t);
    store(duration(-36'000'000'000LL));
    EXPECT_EQ(load<duration>().ticks(), -36'000'000'000LL);

    store(protocol::dat_file);
    EXPECT_EQ(cli(file, "SELECT x FROM v;"), "3");
    EXPECT_EQ(load<protocol::types>(), protocol::dat_file);
}

TEST_F(BindingTest, TextsPathsAndBytes) {
    s << "DELETE FROM v";
    s << "INSERT INTO v VALUES(:x)", use_value("literal");
    EXPECT_EQ(load<std::string>(), "literal");

    // The stored text has five bytes, but reading into std::string stops at the zero byte.
    store_sql("'ab' || x'00' || 'cd'");
    EXPECT_EQ(load<std::string>(), "ab");

    const std::filesystem::path path(u8"/данные/eepr0007.dat");
    store(path);
    EXPECT_EQ(load<std::filesystem::path>(), path);
    store(std::filesystem::path());
    EXPECT_EQ(stored(), "null:");

    // Unlike text, a BLOB keeps its inner zero byte. An empty vector is stored as NULL, where an
    // empty mask gives an empty BLOB.
    store(std::vector<unsigned char>{0x86, 0x00, 0x01});
    EXPECT_EQ(stored(), "blob:860001");
    EXPECT_EQ(load<std::vector<unsigned char>>(), (std::vector<unsigned char>{0x86, 0x00, 0x01}));
    store(std::vector<unsigned char>());
    EXPECT_EQ(stored(), "null:");
    EXPECT_TRUE(load<std::vector<unsigned char>>().empty());

    // Nine bytes hold two little-endian ints, and the leftover FF is dropped.
    store_sql("x'0100000002000000FF'");
    EXPECT_EQ(load<std::vector<int>>(), (std::vector<int>{1, 2}));
}

// use() refers to the variable and reads it at each execution: 1 + 10 gives 11, then 2 + 10 gives
// 12. Had the value been taken when the statement was built, both rows would be 11.
TEST_F(BindingTest, UseReadsVariableAtEachBind) {
    int value = 1;
    const int copy_source = 10;
    statement insert(s);
    insert << "INSERT INTO v VALUES(:x + :y)", use(value), use_value(copy_source);
    insert.exec();
    value = 2;
    // The statement is reset before it runs again, and its bindings still apply to the second run.
    insert.reset(true);
    insert.exec();
    EXPECT_EQ(cli(file, "SELECT x FROM v ORDER BY x;"), "11\n12");
}

}  // namespace
