#pragma once
// The statistics XML documents of one statistics channel (a year, a month or
// a day, with their quarters and months, decades and days, shifts and hours),
// which the statistics page stylesheet turns into HTML.

#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "core/statistics.h"
#include "database/xml.h"

// The value of the channel for the period that starts at the time: the stored
// one, or one computed from its sub-periods (the statistics store's reader,
// with caching on).
using stat_value_reader = std::function<stat_value(timestamp time, statistics::period_t period)>;

// The text of a statistics number: at most `significant` digits, at most
// `fraction` decimals, cut (never rounded); from seven integer digits on a
// mantissa and "*10" with the exponent in superscript digits (UTF-8). With
// `precise` the mantissa keeps more digits.
std::string stat_number_text(float x, int significant, int fraction, bool precise);

// What a statistics page shows, as the texts of its values: the one account
// of a page's rows that the XML document and the workbook sheet are both
// made from.
struct stat_page_value {
    std::string name;    // the element: "stat_year", "quart", "month" ...
    std::string number;  // a group's number; empty for other elements
    // "dd.MM.yyyy", with " hh:mm:ss" for hours and shifts; empty without a time
    std::string time;
    float rel = 0;               // whole per cents, as its text gives them
    std::string val, min, max;   // min and max only of averaging channels
};

struct stat_page_group {
    stat_page_value value;
    std::vector<stat_page_value> rows;
};

struct stat_page {
    stat_page_value total;  // the whole period; without a name there is no page
    // The root's attributes ("channel", "name", "eu", "type"); empty ones are left out.
    std::string channel, name, eu, type;
    std::vector<stat_page_group> groups;
    bool bounds = false;  // the values carry min and max (averaging channels)

    bool empty() const { return total.name.empty(); }
};

// The page of a year, month or day; empty without a shift length in the
// statistics calendar. Errors of the reader propagate.
stat_page stat_year_page(const stat_channel& channel, bool precise, int year, const stat_value_reader& read);
stat_page stat_month_page(const stat_channel& channel, bool precise, int year, int month,
                          const stat_value_reader& read);
stat_page stat_day_page(const stat_channel& channel, bool precise, int year, int month, int day,
                        const stat_value_reader& read);

// The reliability text of the documents: the whole per cents as a fraction
// with six decimals ("0.950000").
std::string stat_rel_text(float rel);

// Replaces the document by the page's (an empty one for an empty page).
xml::document& write_stat_page(xml::document& doc, const stat_page& page);

// Each writer replaces the document by the one of its period and returns it;
// without a shift length in the statistics calendar the document is empty.
// Errors of the reader propagate and leave the document as it was.
xml::document& write_stat_year(xml::document& doc, const stat_channel& channel, bool precise, int year,
                               const stat_value_reader& read);
xml::document& write_stat_month(xml::document& doc, const stat_channel& channel, bool precise, int year,
                                int month, const stat_value_reader& read);
xml::document& write_stat_day(xml::document& doc, const stat_channel& channel, bool precise, int year,
                              int month, int day, const stat_value_reader& read);

// The XSLT stylesheet in the file (a Qt resource path such as
// ":/xsl/stat_html.xsl" included). Unreadable or not a stylesheet: xml::error.
xml::stylesheet load_stylesheet(const QString& path);
