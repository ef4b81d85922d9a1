/*
 * Checks colours kept as JSON and looked up by a group number and an index, where group -1 means
 * the separate "trends" object, and a default palette that repeats. The tests write through
 * set_color, read back through color, and use text and set_text to compare or replace the whole
 * state. An invalid QColor is the answer for anything missing or malformed, so lookups need no
 * check beforehand.
 */
#include "core/color_scheme.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorScheme, NullScheme) {
    color_scheme s;
    EXPECT_FALSE(s.color(-1, 3).isValid());
    EXPECT_FALSE(s.color(0, 0).isValid());
    EXPECT_EQ(s.text(), L"");
}

TEST(ColorScheme, GroupColourGrowsTheArray) {
    color_scheme s;
    // Setting index 3 in a new group fills indices 0 to 2 with null, so an element's position
    // stays its index.
    s.set_color(2, 3, QColor(0, 0, 255), false);
    EXPECT_EQ(s.text(), L"{\"groups\":{\"2\":[null,null,null,\"#0000ff\"]}}");
    EXPECT_EQ(s.color(2, 3), QColor(0, 0, 255));
    EXPECT_FALSE(s.color(2, 4).isValid()) << "the array has four elements";
    EXPECT_FALSE(s.color(2, 0).isValid()) << "null element";
    EXPECT_FALSE(s.color(-1, 3).isValid());
    EXPECT_FALSE(s.color(3, 3).isValid());
}

TEST(ColorScheme, ForcedAndUnforcedColours) {
    color_scheme s;
    s.set_color(-1, 5, Qt::red, false);
    // Without the force flag a colour is written only where there is none yet.
    s.set_color(-1, 5, Qt::green, false);
    EXPECT_EQ(s.color(-1, 5), QColor(Qt::red)) << "an existing colour stays";
    s.set_color(-1, 5, Qt::green, true);
    EXPECT_EQ(s.color(-1, 5), QColor(Qt::green));
    s.set_color(1, 0, Qt::red, false);
    s.set_color(1, 0, Qt::blue, false);
    EXPECT_EQ(s.color(1, 0), QColor(Qt::red));
    s.set_color(1, 0, Qt::blue, true);
    EXPECT_EQ(s.color(1, 0), QColor(Qt::blue));
}

TEST(ColorScheme, JsonRoundTrip) {
    color_scheme s;
    s.set_color(-1, 10, QColor(1, 2, 3), false);
    s.set_color(-1, 2, QColor(255, 128, 0), false);
    s.set_color(0, 1, QColor(0, 64, 144), false);
    color_scheme t;
    t.set_text(s.text());
    EXPECT_EQ(t, s);
    EXPECT_EQ(t.text(), s.text());
    EXPECT_EQ(t.color(-1, 10), QColor(1, 2, 3));
    EXPECT_EQ(t.color(0, 1), QColor(0, 64, 144));
}

TEST(ColorScheme, SetTextEdgeCases) {
    color_scheme s;
    s.set_color(-1, 0, Qt::red, false);
    // Taken before the failing calls, to show that neither an empty text nor a parse error changes
    // the scheme.
    const std::wstring before = s.text();
    s.set_text(L"");
    EXPECT_EQ(s.text(), before) << "an empty text keeps the scheme";
    EXPECT_THROW(s.set_text(L"{not json"), nlohmann::json::parse_error);
    EXPECT_EQ(s.text(), before) << "a bad text keeps the scheme";
    s.set_text(L"{\"trends\":{\"1\":\"имя\"},\"groups\":{\"0\":\"#ff0000\"}}");
    // The keys come out sorted, groups before trends, although the input had them the other way
    // round.
    EXPECT_EQ(s.text(), L"{\"groups\":{\"0\":\"#ff0000\"},\"trends\":{\"1\":\"имя\"}}") << "non-ASCII kept";
    EXPECT_FALSE(s.color(-1, 1).isValid()) << "not a colour name";
    EXPECT_FALSE(s.color(0, 0).isValid()) << "a group that is not an array";
    // Writing through places of the wrong shape reshapes them.
    s.set_color(0, 0, Qt::blue, false);
    EXPECT_EQ(s.color(0, 0), QColor(Qt::blue));
    s.set_text(L"[1,2]");
    s.set_color(-1, 0, Qt::blue, false);
    EXPECT_EQ(s.color(-1, 0), QColor(Qt::blue));
}

TEST(ColorScheme, DefaultPaletteWraps) {
    const QColor palette[12] = {
        {0, 0, 0},     {160, 112, 64}, {0, 0, 255},     {0, 176, 0},  {255, 128, 0},  {255, 0, 255},
        {176, 176, 136}, {0, 184, 184}, {0, 64, 144},   {128, 0, 48}, {172, 168, 40}, {144, 104, 144},
    };
    for (std::uint32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(default_trend_color(i), palette[i]) << i;
        EXPECT_EQ(default_trend_color(i + 12), palette[i]) << i + 12;
    }
    EXPECT_EQ(default_trend_color(13), QColor(160, 112, 64));
    // 0xFFFFFFFF % 12 = 3, so even the largest index gives a valid entry.
    EXPECT_EQ(default_trend_color(0xFFFFFFFFu), palette[0xFFFFFFFFu % 12]);
    EXPECT_EQ(default_trend_color(2).name(), "#0000ff");
}

}  // namespace
