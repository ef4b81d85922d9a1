#pragma once
// The statistics XML documents of one statistics channel (a year, a month or
// a day, with their quarters and months, decades and days, shifts and hours),
// which the statistics page stylesheet turns into HTML.

#include <functional>
#include <string>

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
