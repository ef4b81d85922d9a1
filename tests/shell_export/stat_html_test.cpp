// The statistics page stylesheet on small statistics documents of each root,
// checked with XPath on the result tree.

#include <gtest/gtest.h>

#include <libxml/xpath.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <QFile>
#include <QString>

#include "database/stat_xml.h"
#include "database/xml.h"

namespace {

// Adjacent literals join at compile time, so the path points into the source tree and the tests
// read the stylesheet from disk. The last test ties it to the copy built into the resources.
const QString source_stylesheet = QStringLiteral(TAMRI_SOURCE_DIR "/resources/xsl/stat_html.xsl");

// Result of an XPath expression: a string value (string(...)) or the number
// of nodes of a node set.
class xpath {
public:
    // Keeps the document it reads.
    explicit xpath(xml::document doc)
        : doc_(std::move(doc)), ctx_(xmlXPathNewContext(doc_.raw()), &xmlXPathFreeContext) {}

    // string() of a node set is the text of its first node in document order, and of an empty set
    // it is "". An absent attribute therefore reads the same as an empty one; where the difference
    // matters, count() is used.
    std::string text(const std::string& expr) const {
        auto r = eval("string(" + expr + ")");
        // The returned std::string is built before r goes out of scope and frees the XPath object
        // that owns the characters.
        return r && r->stringval ? reinterpret_cast<const char*>(r->stringval) : "";
    }
    int count(const std::string& expr) const {
        auto r = eval("count(" + expr + ")");
        // XPath numbers are doubles, hence floatval and the cast. A failed evaluation gives -1,
        // which no real count can equal, so a comparison with 0 cannot pass by accident.
        return r ? static_cast<int>(r->floatval) : -1;
    }

private:
    // Hands the evaluated object to its owner. A malformed expression gives null: the test is
    // marked failed with the expression in the message but goes on, so both callers check the
    // pointer before reading it.
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> eval(const std::string& expr) const {
        xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx_.get());
        EXPECT_NE(r, nullptr) << expr;
        return {r, &xmlXPathFreeObject};
    }
    // Declared before ctx_ and must stay so: the context is created from this document, and
    // members are destroyed in reverse order, so the context goes while the document it points to
    // still exists.
    xml::document doc_;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> ctx_;
};

// Each XPath expression's string value.
void expect_texts(const xpath& x, std::initializer_list<std::pair<std::string, std::string>> cases) {
    for (const auto& [expr, text] : cases) EXPECT_EQ(x.text(expr), text) << expr;
}

// One element with its time, rel and val, and inner appended after them. The strings are pasted in
// unescaped, so callers pass text that is already valid XML.
std::string value(const char* name, const std::string& time, const char* rel, const char* val,
                  const std::string& inner = {}) {
    return std::string("<") + name + "><time>" + time + "</time><rel>" + rel + "</rel><val>" + val + "</val>" +
           inner + "</" + name + ">";
}

// Loads the stylesheet anew on each call and returns the result tree after that stylesheet is
// gone. The path is a parameter so that the built-in copy can go through the same steps.
xml::document render(const std::string& text, const QString& stylesheet = source_stylesheet) {
    const xml::stylesheet ss = load_stylesheet(stylesheet);
    return ss.apply(xml::document::parse(text));
}

// A day of two shifts: a night shift from 20:00 with 12 hours, then one of 7.
std::string day_document(const std::string& attributes = " channel=\"P02\" name=\"secnd calc\" eu=\"м³\" type=\"AVG\"") {
    std::string night;
    for (int h = 0; h < 12; ++h) {
        // Hours wrap at midnight: h = 0 gives 20, h = 4 gives 0 and h = 11 gives 7.
        const int hour = (20 + h) % 24;
        char t[32];
        // An hour below 20 is already past midnight and belongs to the 6th; 20 to 23 belong to the
        // 5th.
        std::snprintf(t, sizeof t, "%02d.03.2024 %02d:00:00", hour < 20 ? 6 : 5, hour);
        // The first three hours cover the three ways a value is shown: rel 0 (dashes, although a
        // value of 7 is present), rel 0.5 (marked, with a percentage) and rel 1 (plain).
        night += value("hour", t, h == 0 ? "0.000000" : h == 1 ? "0.500000" : "1.000000", h == 1 ? "2.5" : "7");
    }
    std::string day;
    // Hours 8 to 14 make seven, an odd number, so the shift's two rows come out uneven.
    for (int h = 8; h < 15; ++h) {
        char t[32];
        std::snprintf(t, sizeof t, "06.03.2024 %02d:00:00", h);
        day += value("hour", t, "1.000000", "3");
    }
    // The attributes are glued to the element name, so a non-empty string must begin with a space.
    // The totals are not sums of their parts: the shifts hold 80 and 21 while the day holds 84, so
    // a page showing 84 has copied the stored value, not added one up.
    return "<stat_day" + attributes + "><time>05.03.2024</time><rel>0.500000</rel><val>84</val>"
           "<min>1.5</min><max>9.5</max>" +
           "<shift number=\"1\"><time>05.03.2024 20:00:00</time><rel>0.950000</rel><val>80</val>" + night + "</shift>" +
           "<shift number=\"2\"><time>06.03.2024 08:00:00</time><rel>1.000000</rel><val>21</val>" + day + "</shift>" +
           "</stat_day>";
}

TEST(stat_html, page_frame_heading_and_style) {
    const xpath x(render(day_document()));
    EXPECT_EQ(x.text("/html/head/title"), "Хозучетная статистика");
    EXPECT_EQ(x.text("/html/head/style/@type"), "text/css");
    const std::string style = x.text("/html/head/style");
    // Only these fragments are looked for, each with its exact spacing; the rest of the style may
    // change freely.
    for (const char* rule : {"h1 { font-size: 12pt; }", ".xrel { color: blue; }", "background-color: #F4EEDE",
                             "border-radius: 5px", "color: #5D351B", "background-color: #F0F0F0"})
        EXPECT_NE(style.find(rule), std::string::npos) << rule;
    EXPECT_EQ(x.text("/html/body/h1"), "Хозучет (средний): P02 - secnd calc (м³) за 5 марта 2024 г.");
}

TEST(stat_html, heading_by_type_name_and_unit) {
    // Each part of the heading depends on its own attribute. Without a type there are no brackets
    // and no colon; a missing name drops the dash, while an empty one keeps it; a blank unit drops
    // its parentheses. The tab is written as a character reference because a literal one would be
    // normalized to a space by the parser.
    const struct {
        const char* attributes;
        const char* heading;
    } cases[] = {
        {" channel=\"P1\" name=\"a\" eu=\"кг\" type=\"SUM\"", "Хозучет (суммарный): P1 - a (кг) за 5 марта 2024 г."},
        {" channel=\"P1\" type=\"KEEP\" eu=\" &#9;\"", "Хозучет (нарастающий): P1 за 5 марта 2024 г."},
        {" channel=\"P1\" name=\"\" eu=\"\"", "Хозучет P1 -  за 5 марта 2024 г."},
        {" channel=\"P1\"", "Хозучет P1 за 5 марта 2024 г."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        EXPECT_EQ(xpath(render(day_document(c.attributes))).text("/html/body/h1"), c.heading);
    }
}

TEST(stat_html, day_page_rows_values_and_links) {
    const xpath x(render(day_document()));
    const std::string table = "/html/body/table";
    EXPECT_EQ(x.text(table + "/@width"), "100%");
    EXPECT_EQ(x.text(table + "/@height"), "100%");
    EXPECT_EQ(x.text(table + "/@cellspacing"), "10");
    // Two rows per shift, then totals and confidence.
    ASSERT_EQ(x.count(table + "/tr"), 6);
    // Night shift: 6 + 6 hours, the shift cell at the right of row one.
    EXPECT_EQ(x.count(table + "/tr[1]/td[@class='simple_td']"), 6);
    EXPECT_EQ(x.count(table + "/tr[2]/td[@class='simple_td']"), 6);
    // text() takes the cell's own text, without the value in the nested paragraph. Cell 5 is h =
    // 4, the first hour after midnight, and cell 6 of the second row is h = 11.
    EXPECT_EQ(x.text(table + "/tr[1]/td[1]/text()"), "20:00 - 21:00");
    EXPECT_EQ(x.text(table + "/tr[1]/td[5]/text()"), "00:00 - 01:00");
    EXPECT_EQ(x.text(table + "/tr[2]/td[6]/text()"), "07:00 - 08:00");
    const std::string shift = table + "/tr[1]/td[@class='main_td']";
    expect_texts(x, {
        {shift + "/@rowspan", "2"},
        {shift + "/@height", "100%"},
        {shift + "/@style", "padding:30;"},
        {shift + "/text()", "СМЕНА 1:20:00 - 08:00"},
        {shift + "/p[@class='xrel']/@title", "95%"},
        {shift + "/p", "80"},
    });
    // Seven hours: four in the first row, three in the second.
    EXPECT_EQ(x.count(table + "/tr[3]/td[@class='simple_td']"), 4);
    EXPECT_EQ(x.count(table + "/tr[4]/td[@class='simple_td']"), 3);
    expect_texts(x, {
        {table + "/tr[3]/td[@class='main_td']/text()", "СМЕНА 2:08:00 - 15:00"},
        // Hour values: rel 0, 0.5, 1; only second-row values carry value_text.
        {table + "/tr[1]/td[1]/p", "---"},
        {table + "/tr[1]/td[1]/p/@class", ""},
        {table + "/tr[1]/td[2]/p/@class", "xrel"},
        {table + "/tr[1]/td[2]/p/@title", "50%"},
        {table + "/tr[1]/td[2]/p", "2.5"},
        {table + "/tr[1]/td[3]/p", "7"},
    });
    // A fully valid hour has no title at all. This is counted because text() would also give ""
    // for an empty title.
    EXPECT_EQ(x.count(table + "/tr[1]/td[3]/p/@title"), 0);
    expect_texts(x, {
        {table + "/tr[4]/td[1]/p/@class", "value_text"},
        // Totals: the day's value links to its month.
        {table + "/tr[5]/td[1]", "Итого за сутки:"},
        {table + "/tr[5]/td[2]/@class", "xrel"},
        {table + "/tr[5]/td[2]/a/@href", "05.03.2024?month"},
        {table + "/tr[5]/td[2]/a", "84"},
        {table + "/tr[5]/td[3]", "min = 1.5"},
        {table + "/tr[5]/td[4]", "max = 9.5"},
        {table + "/tr[6]/td[1]", "Достоверность:"},
        {table + "/tr[6]/td[2]", "50%"},
    });
}

// With rel 0 the stored 12, 1 and 2 must not reach the page, nor may the link. The document has no
// shifts, so the totals are row 1 and the confidence row 2.
TEST(stat_html, no_valid_data_shows_dashes) {
    const std::string doc = "<stat_day channel=\"P1\" type=\"AVG\"><time>05.03.2024</time><rel>0.000000</rel>"
                            "<val>12</val><min>1</min><max>2</max></stat_day>";
    const xpath x(render(doc));
    EXPECT_EQ(x.text("//tr[1]/td[2]"), "---");
    EXPECT_EQ(x.count("//tr[1]/td[2]/a"), 0);
    EXPECT_EQ(x.text("//tr[1]/td[3]"), "min = ---");
    EXPECT_EQ(x.text("//tr[1]/td[4]"), "max = ---");
    EXPECT_EQ(x.text("//tr[2]/td[2]"), "---");
}

TEST(stat_html, month_page_rows_of_five_days) {
    std::string decades;
    const int lengths[] = {10, 10, 11};
    // Declared outside the decade loop and advanced by the inner one, so the numbering runs on:
    // the decades start at days 1, 11 and 21 and the last ends at 31.
    int day = 1;
    for (int d = 0; d < 3; ++d) {
        std::string days;
        for (int k = 0; k < lengths[d]; ++k, ++day) {
            char t[40];
            std::snprintf(t, sizeof t, "%02d.03.2024", day);
            days += value("day", t, "1.000000", std::to_string(day).c_str());
        }
        // The decade values are the words D1 to D3, so the page has to pass them through as text.
        decades += "<decade number=\"" + std::to_string(d + 1) + "\"><rel>1.000000</rel><val>D" + std::to_string(d + 1) +
                   "</val>" + days + "</decade>";
    }
    const std::string doc = "<stat_month channel=\"P1\" type=\"SUM\"><time>01.03.2024</time><rel>1.000000</rel>"
                            "<val>496</val>" + decades + "</stat_month>";
    const xpath x(render(doc));
    EXPECT_EQ(x.text("/html/body/h1"), "Хозучет (суммарный): P1 за март 2024 г.");
    const std::string table = "/html/body/table";
    EXPECT_EQ(x.text(table + "/@cellpadding"), "0");
    // 2 + 2 + 3 day rows, totals, confidence.
    ASSERT_EQ(x.count(table + "/tr"), 9);
    // The first two decades take rows 1 to 4, so the third starts at row 5. Its 11 days fill two
    // rows of five and leave the 31st alone in row 7.
    EXPECT_EQ(x.count(table + "/tr[5]/td[@class='simple_td']"), 5);
    EXPECT_EQ(x.count(table + "/tr[6]/td[@class='simple_td']"), 5);
    EXPECT_EQ(x.count(table + "/tr[7]/td[@class='simple_td']"), 1);
    EXPECT_EQ(x.text(table + "/tr[5]/td[@class='main_td']/@rowspan"), "3");
    EXPECT_EQ(x.text(table + "/tr[5]/td[@class='main_td']/text()"), "Декада 3");
    EXPECT_EQ(x.text(table + "/tr[5]/td[@class='main_td']/p"), "D3");
    // The decade cell spans its rows from the first one, so a later row must not repeat it.
    EXPECT_EQ(x.count(table + "/tr[6]/td[@class='main_td']"), 0);
    expect_texts(x, {
        {table + "/tr[1]/td[@class='main_td']/@rowspan", "2"},
        {table + "/tr[7]/td[1]/text()", "31 марта"},
        {table + "/tr[7]/td[1]/@width", "15%"},
        {table + "/tr[1]/td[1]/text()", "1 марта"},
        {table + "/tr[1]/td[1]/p[@class='value_text']/a/@href", "01.03.2024?day"},
        {table + "/tr[8]/td[1]", "Итого за месяц:"},
        {table + "/tr[8]/td[2]/a/@href", "01.03.2024?year"},
        {table + "/tr[9]/td[2]", "100%"},
    });
}

TEST(stat_html, year_page_quarters_of_months) {
    std::string quarters;
    for (int q = 1; q <= 4; ++q) {
        std::string months;
        for (int k = 0; k < 3; ++k) {
            char t[40];
            // The first month of quarter q is 3q - 2: q = 2 starts at 04, and q = 4 with k = 2
            // reaches 12.
            std::snprintf(t, sizeof t, "01.%02d.2024", 3 * q - 2 + k);
            months += value("month", t, "1.000000", "5");
        }
        quarters += "<quart number=\"" + std::to_string(q) + "\"><rel>1.000000</rel><val>15</val>" + months + "</quart>";
    }
    const std::string doc = "<stat_year channel=\"P1\" type=\"SUM\"><time>01.01.2024</time><rel>1.000000</rel>"
                            "<val>60</val>" + quarters + "</stat_year>";
    const xpath x(render(doc));
    // The two spaces before the year are part of the expected heading, which is compared exactly.
    EXPECT_EQ(x.text("/html/body/h1"), "Хозучет (суммарный): P1 за  2024 г.");
    const std::string table = "/html/body/table";
    ASSERT_EQ(x.count(table + "/tr"), 6);
    EXPECT_EQ(x.count(table + "/tr[1]/td[@class='simple_td']"), 3);
    expect_texts(x, {
        {table + "/tr[1]/td[1]/@width", "25%"},
        {table + "/tr[2]/td[1]/text()", "апрель"},
        {table + "/tr[4]/td[3]/text()", "декабрь"},
        {table + "/tr[2]/td[1]/p/a/@href", "01.04.2024?month"},
        {table + "/tr[4]/td[@class='main_td']/text()", "КВАРТАЛ 4"},
        {table + "/tr[5]/td[1]", "Итого за год:"},
    });
    // The day and month totals link to the next longer period; the year's total has no link, so
    // its value is read from the cell itself.
    EXPECT_EQ(x.count(table + "/tr[5]/td[2]/a"), 0);
    EXPECT_EQ(x.text(table + "/tr[5]/td[2]"), "60");
}

// The program loads the stylesheet from its resources; both copies agree.
TEST(stat_html, built_in_resource_is_the_source_file) {
    // The ":/" prefix makes QFile read the resources compiled into the program. Neither file is
    // opened in text mode, so the comparison below is of raw bytes.
    QFile built_in(QStringLiteral(":/xsl/stat_html.xsl"));
    QFile source(source_stylesheet);
    ASSERT_TRUE(built_in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(built_in.readAll(), source.readAll());
    // Equal bytes alone do not show that the stylesheet loads from a resource path, so a page is
    // also rendered through it.
    EXPECT_EQ(xpath(render(day_document(), QStringLiteral(":/xsl/stat_html.xsl"))).text("/html/head/title"),
              "Хозучетная статистика");
}

}  // namespace
