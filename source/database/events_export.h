#pragma once
// The events export texts: XML, CSV and an HTML page of an event list, taken
// as it is (its order, its numbers, its sub-second flag). Headings are Russian.

#include <string>

#include <QString>

#include "core/event_log.h"

class QIODevice;

// Writes the XML document onto the device: UTF-8, indented four blanks per
// level, CR LF line ends (as every export file). A text XML cannot hold or a
// failed write throws `exception`.
void write_events_xml(const event_list& events, QIODevice& out);

// The CSV text: a heading line and one line per event, LF line ends. A field
// holding a comma, a quote or a line break is quoted (RFC 4180).
QString events_to_csv(const event_list& events);

// The HTML page in UTF-8 (for printing and export); event texts are escaped.
std::string events_to_html(const event_list& events);

// The date and clock texts of the exports: "DD.MM.YYYY" and "HH:MM:SS", the
// clock followed by "." and the tenth of the second when asked for.
std::string export_date_text(timestamp t);
std::string export_clock_text(timestamp t, bool tenths = false);

// An export file as both programs write it: CR LF line ends; XML as
// write_events_xml; CSV with a UTF-8 byte-order mark; CSV and HTML followed by
// one line end. A failed write throws `exception`.
enum class events_format { xml, csv, html };
void write_events_file(const event_list& events, QIODevice& out, events_format format);
