#pragma once
// The events export texts: XML, CSV and an HTML page of an event list, taken
// as it is (its order, its numbers, its sub-second flag). Headings are Russian.

#include <string>
#include <string_view>

#include <QString>

#include "core/event_log.h"

class QIODevice;

// Writes the XML document onto the device: UTF-8, indented four blanks per
// level, CR LF line ends (as every export file). A text XML cannot hold or a
// failed write throws `exception` (the device may then hold a part: files are
// written through a temporary file that a failure removes).
void write_events_xml(const event_list& events, QIODevice& out);

// The CSV text: a heading line and one line per event, LF line ends. A field
// holding a comma, a quote or a line break is quoted (RFC 4180).
QString events_to_csv(const event_list& events);

// The HTML page in UTF-8 (for printing and export); event texts are escaped.
std::string events_to_html(const event_list& events);

// The pieces of that page, for one printed page of a list at a time: the
// head, with the heading (the first page) or without; one row, `index` its
// place in the whole list (every second row is shaded), its text UTF-8; the
// tail. The rest of a row's text that its page did not hold goes on the
// next page under empty number, date and time cells.
std::string events_html_head(bool heading);
void append_events_html_row(std::string& html, std::size_t index, std::int32_t id, timestamp t, bool subsecond,
                            std::string_view text);
void append_events_html_rest(std::string& html, std::size_t index, std::string_view text);
std::string_view events_html_tail();

// The date and clock texts of the exports: "DD.MM.YYYY" and "HH:MM:SS", the
// clock followed by "." and the tenth of the second when asked for.
std::string export_date_text(timestamp t);
std::string export_clock_text(timestamp t, bool tenths = false);

// An export file as both programs write it: CR LF line ends; XML as
// write_events_xml; CSV with a UTF-8 byte-order mark; CSV and HTML followed by
// one line end. A failed write throws `exception`.
enum class events_format { xml, csv, html };
void write_events_file(const event_list& events, QIODevice& out, events_format format);

// The same file written event by event in chunks of bounded size, so that
// memory does not grow with the number of events: add() each event in the
// order it is to appear, then finish(). Texts are UTF-8 (see repair_utf8).
class events_file_writer {
public:
    events_file_writer(QIODevice& out, events_format format, bool subsecond);
    events_file_writer(const events_file_writer&) = delete;
    events_file_writer& operator=(const events_file_writer&) = delete;

    void add(std::int32_t id, timestamp time, std::string_view text);
    void finish();

private:
    void flush_if_full();

    QIODevice& device_;
    events_format format_;
    bool subsecond_;
    std::string buffer_;
    std::size_t row_ = 0;
};

// Makes the text valid UTF-8: each maximal ill-formed byte sequence becomes
// U+FFFD. false when the text was valid as it stood.
bool repair_utf8(std::string& text);
