/*
 * Exercises the XML that write_stat_day, write_stat_month and write_stat_year build for a
 * statistics channel, the number texts inside it, and the rendering of such a document through a
 * stylesheet. The fixture makes a device in memory and hands the writers a reader that answers
 * from a map instead of a database. That reader also logs what it is asked, so a test can check
 * the order of reads as well as the document. Tests steer the result by changing the channel, its
 * configuration entry or stats->position before they call a writer.
 */
#include "database/stat_xml.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

#include "core/configuration.h"
#include "core/device.h"
#include "support/file_facts.h"
#include "support/test_family.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t hour_ticks = 3600 * duration::ticks_per_second;

TEST(stat_number_text, worked_examples) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float x;
        // The tighter limit wins: 1234.5678 with 6 and 3 has four whole digits, which leaves room
        // for two decimals. Surplus digits are cut, not rounded, so -3.75 with one decimal gives
        // -3.7 and 999999.9 stays at six digits. With 0 significant digits just the whole part is
        // left.
        int significant, fraction;
        // Matters for the power-of-ten form: 12345678 with 6 and 3 keeps three decimals when true
        // (1.234) and one when false (1.2).
        bool precise;
        const char* text;
    } cases[] = {
        {1234.5678f, 6, 3, false, "1234.56"},  // digits after the second decimal dropped
        {0.123456f, 6, 3, false, "0.123"},
        {12345678.0f, 6, 3, false, "1.2*10\u2077"},
        {12345678.0f, 4, 3, false, "1.*10\u2077"},
        {12345678.0f, 6, 3, true, "1.234*10\u2077"},
        {12345678.0f, 6, 0, false, "1.*10\u2077"},
        {-3.75f, 6, 1, false, "-3.7"},
        {-12345678.0f, 6, 3, false, "-1.2*10\u2077"},
        {999999.9f, 6, 3, false, "999999"},
        {1000000.0f, 6, 3, false, "1.0*10\u2076"},
        {1.5e12f, 6, 3, false, "1.5*10\u00B9\u00B2"},
        {3.0e30f, 7, 3, false, "3.00*10\u00B3\u2070"},
        {0.0f, 6, 3, false, "0.000"},
        {0.0f, 0, 3, false, "0"},
        {55.0f, 2, 3, false, "55"},
        {inf, 6, 3, false, "inf"},
        {-inf, 6, 3, false, "-inf"},
        {std::nanf(""), 6, 3, false, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stat_number_text(c.x, c.significant, c.fraction, c.precise), c.text);
    }
}

// A device of the test family with one statistics channel on configuration
// channel 3; its family's element codes: hour 0, stat_day 2, frac 3, bounds 4.
class stat_xml : public ::testing::Test {
protected:
    void SetUp() override {
        dev = test_family::make_device();
        stats = dev->get_statistics().get();
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // use a null stats.
        ASSERT_NE(stats, nullptr);
        configuration::channel c;
        // The number joins the two sides: add_channel below names 3 as well, and the writers take
        // the channel, name and eu attributes from the entry with this number.
        c.num = 3;
        c.descr = L"P02";
        c.name = L"Давление";
        c.eu = L"";
        dev->get_configuration()->channels.push_back(c);
        stats->add_channel(5, 3, stat_type_average);
        // Eight-hour shifts, shown eight hours ahead: three shifts to a day, and an hour stored at
        // 02:00 reads 10:00 in the document.
        stats->position = stat_calendar(timestamp(2024, 3, 5, 10, 30), duration(8 * hour_ticks), duration(8 * hour_ticks));
    }

    // A reference to the channel itself, so a test that sets type or num through it changes what
    // the writers see.
    stat_channel& channel() { return (*stats)[0]; }

    // Values by (time, period); anything else reads as nothing stored.
    stat_value_reader reader() {
        // The lambda looks in the fixture's map at the time of each call, so values put after
        // reader() are found too. It holds this and must not outlive the fixture.
        return [this](timestamp t, statistics::period_t p) {
            // Logged before the lookup, so requests that find nothing count as well.
            calls.emplace_back(t, p);
            auto it = values.find({t.ticks(), p});
            if (it != values.end()) return it->second;
            stat_value v;
            v.id = channel().id;
            v.time = t;
            v.period = p;
            return v;
        };
    }

    void put(timestamp t, statistics::period_t p, float val, float rel, float min = 0, float max = 0) {
        // The braces take rel last, while the parameters have it before min and max so that
        // callers can leave the bounds out. A second put for the same time and period replaces the
        // first.
        values[{t.ticks(), p}] = stat_value{channel().id, t, p, val, min, max, rel};
    }

    static std::string child_text(xml::node n, const char* name) { return n.first_child(name).text(); }

    std::unique_ptr<device> dev;
    // Borrowed from the device and not owned here; dev has to stay alive while it is used.
    statistics* stats = nullptr;
    // The period is part of the key because one instant can start several periods: midnight of 5
    // March begins a day, a shift and an hour.
    std::map<std::pair<std::int64_t, int>, stat_value> values;
    // Grows through the whole test; nothing clears it between two writes.
    std::vector<std::pair<timestamp, statistics::period_t>> calls;
};

TEST_F(stat_xml, day_has_shifts_of_hours_with_offset_clock_texts) {
    put(timestamp(2024, 3, 5, 2), statistics::hour, 12.5f, 0.956f, 1.0f, 20.0f);
    xml::document doc;
    write_stat_day(doc, channel(), false, 2024, 3, 5, reader());
    xml::node root = doc.root();
    EXPECT_EQ(root.name(), "stat_day");
    EXPECT_EQ(child_text(root, "time"), "05.03.2024");
    EXPECT_EQ(child_text(root, "rel"), "0.000000");
    const auto shifts = root.children("shift");
    ASSERT_EQ(shifts.size(), 3u);
    for (std::size_t s = 0; s < shifts.size(); ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(shifts[s].attribute("number"), std::to_string(s + 1));
        EXPECT_EQ(shifts[s].children("hour").size(), 8u);
    }
    // Shift and hour times are shown shifted by the offset; dates are not.
    EXPECT_EQ(child_text(shifts[1], "time"), "05.03.2024 16:00:00");
    // The third shift starts at 16:00, and eight hours more pass midnight. Just the clock wraps,
    // so the text keeps the 5th and does not move on to the 6th.
    EXPECT_EQ(child_text(shifts[2], "time"), "05.03.2024 00:00:00");
    const xml::node h = shifts[0].children("hour")[2];
    EXPECT_EQ(child_text(h, "time"), "05.03.2024 10:00:00");
    // 0.956 is cut to hundredths, not rounded to 0.96, and then printed with six decimals.
    EXPECT_EQ(child_text(h, "rel"), "0.950000");
    EXPECT_EQ(child_text(h, "val"), "12");      // "hour": 0 significant digits
    EXPECT_EQ(child_text(h, "min"), "1.000");   // "bounds": 4 significant, 3 decimals
    EXPECT_EQ(child_text(h, "max"), "20.00");
    EXPECT_EQ(child_text(shifts[2].children("hour")[7], "time"), "05.03.2024 07:00:00");  // date of the hour itself
    // One read per value element: day, 3 shifts, 24 hours.
    EXPECT_EQ(calls.size(), 28u);
    // Reads go depth first: the day at index 0, the first shift at 1, its eight hours at 2 to 9,
    // the second shift at 10. The reader gets the stored times, without the display offset.
    EXPECT_EQ(calls[0], std::make_pair(timestamp(2024, 3, 5), statistics::day));
    EXPECT_EQ(calls[1], std::make_pair(timestamp(2024, 3, 5), statistics::shift));
    EXPECT_EQ(calls[10], std::make_pair(timestamp(2024, 3, 5, 8), statistics::shift));
    EXPECT_EQ(calls[11], std::make_pair(timestamp(2024, 3, 5, 8), statistics::hour));
}

// Shifts and hours per shift by shift length; a damaged length stays bounded.
TEST_F(stat_xml, day_shifts_and_hours_follow_the_shift_length) {
    // Shifts are the whole lengths that fit in a day and hours the whole hours that fit in a
    // length: 7 hours give three shifts, and the last three hours of the day belong to none. A
    // length of one tick gives no more shifts than a day has seconds.
    const struct {
        std::int64_t length;
        std::size_t shifts, hours;
    } cases[] = {
        {24 * hour_ticks, 1, 24},
        {12 * hour_ticks, 2, 12},
        {7 * hour_ticks, 3, 7},
        {hour_ticks / 2, 48, 0},
        {1, 86400, 0},
    };
    // The whole-day row has to stay first: the check after the loop indexes the shared call log
    // from its start, past one day, one shift and 23 hours.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        stats->position = stat_calendar(timestamp(2024, 3, 5), duration(c.length), duration());
        xml::document doc;
        write_stat_day(doc, channel(), false, 2024, 3, 5, reader());
        const auto shifts = doc.root().children("shift");
        ASSERT_EQ(shifts.size(), c.shifts);
        EXPECT_EQ(shifts.back().children("hour").size(), c.hours);
    }
    // The last hour of a whole-day shift.
    EXPECT_EQ(calls[1 + 1 + 23], std::make_pair(timestamp(2024, 3, 5, 23), statistics::hour));
}

TEST_F(stat_xml, month_decades_follow_the_month_length) {
    // The third decade takes what is left after day 20, so 28 days leave 8 and 31 leave 11.
    // December shows that the end of the year needs no day of the next one.
    const struct {
        int year, month;
        std::size_t d1, d2, d3;
        const char* last_day;
    } cases[] = {
        {2023, 2, 10, 10, 8, "28.02.2023"},
        {2024, 2, 10, 10, 9, "29.02.2024"},
        {2024, 4, 10, 10, 10, "30.04.2024"},
        {2024, 3, 10, 10, 11, "31.03.2024"},
        {2024, 12, 10, 10, 11, "31.12.2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_day);
        xml::document doc;
        write_stat_month(doc, channel(), false, c.year, c.month, reader());
        const auto decades = doc.root().children("decade");
        ASSERT_EQ(decades.size(), 3u);
        EXPECT_EQ(decades[0].children("day").size(), c.d1);
        EXPECT_EQ(decades[1].children("day").size(), c.d2);
        EXPECT_EQ(decades[2].children("day").size(), c.d3);
        EXPECT_EQ(decades[2].attribute("number"), "3");
        EXPECT_EQ(child_text(decades[2], "time").substr(0, 2), "21");
        EXPECT_EQ(child_text(decades[2].children("day").back(), "time"), c.last_day);
    }
}

TEST_F(stat_xml, channel_type_sets_the_type_attribute_and_bounds) {
    const struct {
        Statistics_Type type;
        const char* attribute;
        bool bounds;
    } cases[] = {
        {stat_type_none, nullptr, false},      {stat_type_average, "AVG", true},
        {stat_type_sum_second, "SUM", false},  {stat_type_sum_minute, "SUM", false},
        {stat_type_sum_hour, "SUM", false},    {stat_type_running, "KEEP", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        channel().type = c.type;
        xml::document doc;
        write_stat_year(doc, channel(), false, 2024, reader());
        xml::node root = doc.root();
        // Comparing with nullopt tells a missing attribute from one that is present but empty.
        EXPECT_EQ(root.attribute("type"), c.attribute ? std::optional<std::string>(c.attribute) : std::nullopt);
        EXPECT_EQ(bool(root.first_child("min")), c.bounds);
        // Looks two levels down as well, since the bounds must follow the channel type in nested
        // periods and not just at the root.
        EXPECT_EQ(bool(root.first_child("quart").first_child("month").first_child("max")), c.bounds);
    }
}

TEST_F(stat_xml, channel_attributes_come_from_the_configuration_channel) {
    xml::document doc;
    write_stat_month(doc, channel(), false, 2024, 3, reader());
    EXPECT_EQ(doc.root().attribute("channel"), "P02");
    EXPECT_EQ(doc.root().attribute("name"), "Давление");
    EXPECT_FALSE(doc.root().attribute("eu").has_value());  // empty texts are left out

    // Characters XML cannot hold (a damaged controller text) are left out.
    dev->get_configuration()->channels.back().descr = L"P\x01" L"02\xFFFF";
    // Both characters are control codes that XML 1.0 forbids. Nothing is left once they are
    // dropped, so the attribute must go just as for an empty text; the emptiness test has to see
    // the filtered text.
    dev->get_configuration()->channels.back().eu = std::wstring(L"\x1F\x0B");
    write_stat_month(doc, channel(), false, 2024, 3, reader());
    EXPECT_EQ(doc.root().attribute("channel"), "P02");
    EXPECT_FALSE(doc.root().attribute("eu").has_value());

    channel().num = 77;  // no such configuration channel
    write_stat_month(doc, channel(), false, 2024, 3, reader());
    EXPECT_FALSE(doc.root().attribute("channel").has_value());
    EXPECT_FALSE(doc.root().attribute("name").has_value());
    // The type belongs to the statistics channel, so it survives a failed configuration lookup.
    EXPECT_EQ(doc.root().attribute("type"), "AVG");
}

TEST_F(stat_xml, no_shift_length_gives_an_empty_document) {
    stats->position = stat_calendar();
    // Starting from a document with a root proves that the writer empties it, rather than leaving
    // it as it was.
    xml::document doc("old");
    write_stat_year(doc, channel(), false, 2024, reader());
    EXPECT_TRUE(doc.empty());
    doc = xml::document("old");
    write_stat_month(doc, channel(), false, 2024, 3, reader());
    EXPECT_TRUE(doc.empty());
    doc = xml::document("old");
    write_stat_day(doc, channel(), false, 2024, 3, 5, reader());
    EXPECT_TRUE(doc.empty());
    EXPECT_TRUE(calls.empty());
}

TEST_F(stat_xml, reader_errors_leave_the_document_unchanged) {
    xml::document doc("old");
    const stat_value_reader failing = [](timestamp t, statistics::period_t) -> stat_value {
        // The third quarter starts here, so the error comes when half the year has been read. A
        // writer that filled the caller's document as it went would have lost the old root by
        // then.
        if (t == timestamp(2024, 7, 1)) throw std::runtime_error("database is locked");
        return {};
    };
    EXPECT_THROW(write_stat_year(doc, channel(), false, 2024, failing), std::runtime_error);
    EXPECT_EQ(doc.root().name(), "old");
}

// A year of an averaging channel, byte for byte.
TEST_F(stat_xml, year_document_text) {
    // One value each for the year, a quarter and a month, with numbers from the worked examples,
    // so power-of-ten, short and cut texts meet in one document. The other periods have nothing
    // stored.
    put(timestamp(2024, 1, 1), statistics::year, 12345678.0f, 0.5f, -3.75f, 1.0e7f);
    put(timestamp(2024, 4, 1), statistics::quarter, 0.123456f, 1.0f, 0.1f, 0.2f);
    put(timestamp(2024, 5, 1), statistics::month, 1234.5678f, 0.956f, 1000.0f, 1500.0f);
    stats->position = stat_calendar(timestamp(2024, 5, 20), duration(12 * hour_ticks), duration(-4 * hour_ticks));
    dev->get_configuration()->channels.back().eu = L"м³/ч";
    xml::document doc;
    write_stat_year(doc, channel(), false, 2024, reader());
    // Whitespace and attribute order count here, so a deliberate change of the output format needs
    // the expected file changed with it.
    EXPECT_EQ(doc.dump("UTF-8"), read_file(fs::path(TAMRI_SOURCE_DIR) / "tests/database/data/stat_year_avg.xml"));
}

TEST_F(stat_xml, stylesheet_from_a_file_renders_a_document) {
    std::string dir_pattern = (fs::path(::testing::TempDir()) / "stat_xsl_XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so the path may be taken from
    // the string only after this call.
    ASSERT_NE(::mkdtemp(dir_pattern.data()), nullptr);
    const fs::path dir = dir_pattern;
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded. XPath counts characters from 1: in "05.03.2024 10:00:00" position 12 gives the
    // hour and 15 the minutes.
    std::ofstream(dir / "page.xsl") <<
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "<xsl:output method=\"html\" encoding=\"utf-8\"/>\n"
        "<xsl:template match=\"/stat_day\"><html><body><p><xsl:value-of select=\"@channel\"/></p>\n"
        "<xsl:for-each select=\"shift/hour\"><a href=\"{time}?day\">"
        "<xsl:value-of select=\"substring(time, 12, 2)\"/>:<xsl:value-of select=\"substring(time, 15, 2)\"/>"
        "<xsl:if test=\"rel = 0\">---</xsl:if></a></xsl:for-each></body></html></xsl:template>\n"
        "</xsl:stylesheet>\n";
    std::ofstream(dir / "broken.xsl") << "<xsl:stylesheet";
    put(timestamp(2024, 3, 5, 2), statistics::hour, 12.5f, 1.0f);

    xml::document doc;
    write_stat_day(doc, channel(), false, 2024, 3, 5, reader());
    const xml::stylesheet ss = load_stylesheet(QString::fromStdString((dir / "page.xsl").string()));
    xml::document page = ss.apply(doc);
    // Each link was written with an href, so the later search of the dump shows that the removal
    // reaches nested elements.
    page.root().remove_attribute_recursive("href");
    const auto links = page.root().first_child("body").children("a");
    ASSERT_EQ(links.size(), 24u);
    // Nothing is stored for the first hour, so its rel is 0 and the dashes appear; the third hour
    // has a rel of 1 and shows the clock alone.
    EXPECT_EQ(links[0].text(), "08:00---");
    EXPECT_EQ(links[2].text(), "10:00");
    EXPECT_EQ(page.root().first_child("body").first_child("p").text(), "P02");
    EXPECT_EQ(page.dump().find("href"), std::string::npos);

    // A file that is absent and one that is not well-formed must raise the same error type, so a
    // caller can handle both in one place.
    EXPECT_THROW(load_stylesheet(QString::fromStdString((dir / "none.xsl").string())), xml::error);
    EXPECT_THROW(load_stylesheet(QString::fromStdString((dir / "broken.xsl").string())), xml::error);
    fs::remove_all(dir);
}

}  // namespace
