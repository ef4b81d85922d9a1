/*
 * Turns events into CSV, HTML and XML text. The head and row functions append through text_output,
 * which writes into a string it does not own and picks LF or CR LF, so the in-memory texts and the
 * files share one layout. events_file_writer puts the head into its buffer when constructed, add()
 * appends a row and hands the buffer to the device once it is full enough, and finish() adds the
 * tail, writes the remainder and flushes. Without finish() the end of the document never reaches
 * the device, as nothing does it on destruction.
 */
#include "database/events_export.h"

#include <array>
#include <charconv>

#include <QFileDevice>
#include <QIODevice>

#include "common/exception.h"
#include "common/text.h"

namespace {

// The export files are Russian whatever catalogue the program has loaded.
constexpr const char* number_title = "Номер";
constexpr const char* date_title = "Дата";
constexpr const char* time_title = "Время";
constexpr const char* event_title = "Событие";
constexpr const char* archive_title = "Архив событий";

// Starts a CSV file only; events_to_csv leaves it out of its text.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// A file's chunk goes out once it holds this much.
constexpr std::size_t chunk_size = 64 * 1024;

// Collects the digits lowest first in buf, then appends the zeros and the digits in reverse. The
// width is a minimum, not a limit: 7 to width 2 gives "07", 123 to width 2 stays "123".
void append_padded(std::string& out, int value, int width) {
    char buf[16];
    int n = 0;
    // A negative value is written as 0; cast directly, -1 would come out as a ten-digit number.
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    // The body runs once even for 0, which therefore gives the digit "0" and not an empty number.
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 16);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

// "a.b.c" with the separator, zero-padded: a and b to two digits, c to its width.
void append_three_parts(std::string& s, int a, int b, int c, char separator, int c_width) {
    append_padded(s, a, 2);
    s += separator;
    append_padded(s, b, 2);
    s += separator;
    append_padded(s, c, c_width);
}

void append_date(std::string& s, timestamp t) {
    const auto d = t.to_date();
    append_three_parts(s, d.day, d.month, d.year, '.', 4);
}

void append_clock(std::string& s, timestamp t, bool subsecond) {
    const auto c = t.to_time();
    append_three_parts(s, c.hour, c.minute, c.second, ':', 2);
    if (subsecond) {
        s += '.';
        // The tenth is cut, not rounded: 987 ms gives 9, so a carry into the seconds cannot arise.
        append_padded(s, t.to_fraction().millisecond / 100, 1);
    }
}

}  // namespace

std::string export_date_text(timestamp t) {
    std::string s;
    append_date(s, t);
    return s;
}

std::string export_clock_text(timestamp t, bool subsecond) {
    std::string s;
    append_clock(s, t, subsecond);
    return s;
}

// Works in two passes: the first only looks for an ill-formed sequence, so a valid text costs no
// allocation, and the second copies from there with replacements. For "A", E2, 82, "B" the
// sequence at 1 breaks off at "B" with bad = 2, so the two bytes become one U+FFFD and the copy
// goes on at "B".
bool repair_utf8(std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // The length of the well-formed sequence at i, 0 when there is none
    // (with `bad` the length of the maximal ill-formed prefix).
    auto sequence = [&](std::size_t i, std::size_t& bad) -> std::size_t {
        const unsigned char b = p[i];
        // At least one byte counts as bad, so the repairing loop moves forward on every round.
        bad = 1;
        if (b < 0x80) return 1;
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the last branch, as
        // do stray continuation bytes and F5 to FF; each of these is replaced singly.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;       // no overlong forms
            if (b == 0xED) high = 0x9F;      // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;      // nothing above U+10FFFF
        } else {
            return 0;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // A sequence cut off by the end of the text is ill-formed too; bad then covers the
            // bytes that are there.
            if (i + k >= n) return 0;
            const unsigned char c = p[i + k];
            // Only the second byte has a narrowed range. E0 80 fails here with bad still 1, so 80
            // is examined again by itself and the pair yields two replacements.
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
            bad = k + 1;
        }
        return length;
    };
    std::size_t i = 0, bad = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = sequence(i, bad);
        if (length == 0) break;
        i += length;
    }
    if (i == n) return false;
    std::string out(text, 0, i);
    // A replacement takes three bytes and may stand for a single one, so the result can outgrow
    // the source; the reserve is only a starting size.
    out.reserve(n + 8);
    while (i < n) {
        const std::size_t length = sequence(i, bad);
        if (length != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    // p points into the old contents of text, so the exchange has to wait until the loop is done.
    text.swap(out);
    return true;
}

namespace {

// The pieces of the three formats, appended to a text whose line ends are
// either LF (texts for the program's own use) or CR LF (files).
class text_output {
public:
    // Holds a reference, so the text must outlive this object; making one costs next to nothing,
    // and callers create one per call.
    text_output(std::string& text, bool crlf) : text_(text), crlf_(crlf) {}

    void put(std::string_view piece) {
        if (!crlf_) {
            text_ += piece;
            return;
        }
        // Everything ends with CR LF in the files, also line breaks inside texts.
        for (std::size_t at = 0;;) {
            const std::size_t lf = piece.find('\n', at);
            if (lf == std::string_view::npos) {
                text_.append(piece, at);
                return;
            }
            text_.append(piece, at, lf - at);
            text_ += "\r\n";
            at = lf + 1;
        }
    }
    // A piece without line breaks.
    void raw(std::string_view piece) { text_.append(piece.data(), piece.size()); }
    void put(char c) {
        if (c == '\n' && crlf_) text_ += '\r';
        text_ += c;
    }
    void number(std::int32_t n) {
        char digits[16];
        // An int32 needs at most 11 characters with its sign, so the conversion cannot run out of
        // room and its error code needs no check.
        const auto r = std::to_chars(digits, digits + sizeof digits, n);
        text_.append(digits, r.ptr);
    }
    void date(timestamp t) { append_date(text_, t); }
    void clock(timestamp t, bool subsecond) { append_clock(text_, t, subsecond); }

    // A text without special characters goes out unquoted. Otherwise it is wrapped in quotes and
    // each inner quote doubled: a"b becomes "a""b".
    void csv_field(std::string_view text) {
        if (!has_class(text, quoted_in_csv)) {
            put(text);
            return;
        }
        put('"');
        for (char c : text) {
            if (c == '"') put('"');
            // Goes through put() so that a line break inside the field also gets the line end of
            // the output.
            put(c);
        }
        put('"');
    }

    void html_escaped(std::string_view text) {
        // Marks the start of the stretch not copied yet. For a<b the hit at 1 appends "a" and the
        // entity and moves the mark to 2; the append after the loop brings "b". The escaped bytes
        // are all ASCII, so a multi-byte character is never split.
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!(byte_class(text[i]) & escaped)) continue;
            escape(text, at, i);
        }
        text_.append(text, at);
    }

    // As an XML stream writer escapes character data; false, with nothing
    // appended, for a character XML cannot hold (controls other than tab and
    // line ends, U+FFFE, U+FFFF).
    bool xml_escaped(std::string_view text) {
        // Stretches may already be appended when a refused character turns up; cutting back to
        // this size removes them.
        const std::size_t before = text_.size();
        std::size_t at = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char k = byte_class(text[i]);
            if (k == 0) continue;
            if (k & refused_in_xml) {
                text_.resize(before);
                return false;
            }
            if (k & lead_of_noncharacter) {
                // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the lowest bit matches both.
                // U+FFFD ends in BD, which masks to BC, so texts mended by repair_utf8 pass.
                if (i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    text_.resize(before);
                    return false;
                }
                // Other characters beginning with EF are ordinary; they stay in the pending
                // stretch and are copied with it.
                continue;
            }
            if (k & escaped) escape(text, at, i);
        }
        text_.append(text, at);
        return true;
    }

private:
    // What a byte of a text asks of the writers, one table lookup per byte.
    enum : unsigned char { escaped = 1, quoted_in_csv = 2, refused_in_xml = 4, lead_of_noncharacter = 8 };
    static unsigned char byte_class(char c) {
        // Built once, on the first call; bytes left at 0 need no treatment in any format.
        static const std::array<unsigned char, 256> table = [] {
            std::array<unsigned char, 256> t{};
            for (unsigned c = 0; c < 0x20; ++c)
                if (c != '\t' && c != '\n' && c != '\r') t[c] = refused_in_xml;
            for (unsigned char c : {'&', '<', '>'}) t[c] = escaped;
            t['"'] = escaped | quoted_in_csv;
            // Marked as escaped not for an entity but so that escape() hands it to put(), which
            // writes CR LF in files.
            t['\n'] = escaped | quoted_in_csv;
            t['\r'] = quoted_in_csv;
            t[','] = quoted_in_csv;
            t[0xEF] = lead_of_noncharacter;
            return t;
        }();
        // Where char is signed, bytes from 0x80 up are negative; the cast keeps the index within 0
        // to 255.
        return table[static_cast<unsigned char>(c)];
    }
    static bool has_class(std::string_view text, unsigned char k) {
        for (char c : text)
            if (byte_class(c) & k) return true;
        return false;
    }
    // The text before the special character at i, then the character escaped.
    void escape(std::string_view text, std::size_t& at, std::size_t i) {
        text_.append(text, at, i - at);
        switch (text[i]) {
        case '&': text_ += "&amp;"; break;
        case '<': text_ += "&lt;"; break;
        case '>': text_ += "&gt;"; break;
        case '"': text_ += "&quot;"; break;
        // Of the bytes marked escaped only LF is left here.
        default: put('\n');
        }
        at = i + 1;
    }

public:
    void newline() {
        if (crlf_)
            text_.append("\r\n", 2);
        else
            text_ += '\n';
    }
    std::size_t size() const { return text_.size(); }
    // Together with size() this lets a row be taken back after part of it was appended.
    void truncate(std::size_t size) { text_.resize(size); }

private:
    std::string& text_;
    bool crlf_;
};

void csv_head(text_output& o) {
    o.put(number_title);
    o.put(',');
    o.put(date_title);
    o.put(',');
    o.put(time_title);
    o.put(',');
    o.put(event_title);
    o.put('\n');
}

void csv_row(text_output& o, std::int32_t id, timestamp t, bool subsecond, std::string_view text) {
    o.number(id);
    o.put(',');
    o.date(t);
    o.put(',');
    o.clock(t, subsecond);
    o.put(',');
    // Only the text can need quoting: number, date and clock consist of digits, a sign and the
    // separators '.' and ':'.
    o.csv_field(text);
    o.put('\n');
}

// Without the heading: the head of a printed page after the first.
void html_head(text_output& o, bool heading = true) {
    o.put("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>");
    o.put(archive_title);
    o.put("</title><style>\n"
          "th    { font-weight: bold; border-style : solid; padding-left: 5px; padding-right: 5px;} \n"
          "td    { padding-top: 5px; padding-left: 5px; padding-right: 5px; } \n"
          "h1    { font-size: 12pt; } \n"
          "table { font-size: 10pt; border-style : none; padding-top : 0px; } \n"
          "table { width: 100% padding: 0px; margin-top: 0px; margin-bottom:0px; margin-left:0px; "
          "margin-right:0px;} \n"
          "</style></head><body bgcolor=\"#FFFFFF\"> \n");
    if (heading) {
        o.put("<h1>");
        o.put(archive_title);
        o.put("</h1>");
    }
    o.put("<table width=100% border=1 cellspacing=0 cellpadding=0><thead><tr><th>");
    o.put(number_title);
    o.put("</th><th>");
    o.put(date_title);
    o.put("</th><th>");
    o.put(time_title);
    o.put("</th><th>");
    o.put(event_title);
    o.put("</th></tr></thead>\n");
}

void html_row_start(text_output& o, std::size_t index) {
    // The shade follows the place in the list, not the event's number: index 0 is plain, 1 shaded,
    // 2 plain.
    o.put(index % 2 == 1 ? "<tr bgcolor=\"#EBEDF2\"><td>" : "<tr><td>");
}

void html_row(text_output& o, std::size_t index, std::int32_t id, timestamp t, bool subsecond,
              std::string_view text) {
    html_row_start(o, index);
    o.number(id);
    o.put("</td><td>");
    o.date(t);
    o.put("</td><td>");
    o.clock(t, subsecond);
    o.put("</td><td>");
    o.html_escaped(text);
    o.put("</td></tr>");
}

// Carries no line end; finish() adds one for files, while events_to_html ends right here.
constexpr std::string_view html_tail = "</table></body></html>";

// false, with nothing of the row appended, when the text holds a character
// XML cannot carry.
bool xml_row(text_output& o, std::int32_t id, timestamp t, bool subsecond, std::string_view text) {
    // xml_escaped takes back only its own text; the tags, number and times before it are removed
    // by cutting to this size.
    const std::size_t before = o.size();
    o.raw(std::string_view("    <event>"));
    o.newline();
    o.raw(std::string_view("        <num>"));
    o.number(id);
    o.raw(std::string_view("</num>"));
    o.newline();
    o.raw(std::string_view("        <date>"));
    // No time gives empty date and time texts here (unlike CSV and HTML).
    if (t) o.date(t);
    o.raw(std::string_view("</date>"));
    o.newline();
    o.raw(std::string_view("        <time>"));
    if (t) o.clock(t, subsecond);
    o.raw(std::string_view("</time>"));
    o.newline();
    o.raw(std::string_view("        <str>"));
    if (!o.xml_escaped(text)) {
        o.truncate(before);
        return false;
    }
    o.raw(std::string_view("</str>"));
    o.newline();
    o.raw(std::string_view("    </event>"));
    o.newline();
    return true;
}

[[noreturn]] void throw_write_error(const QIODevice& out) {
    throw exception(L"Ошибка записи файла экспорта: %s", out.errorString().toStdWString());
}

// A write the disk took only in part (it filled up) leaves no reason behind;
// writing the rest fails at once with the system's own.
void write_all(QIODevice& out, const char* data, std::size_t size) {
    // Each round continues after the bytes the device accepted: of 70000 bytes with 65536 taken,
    // 4464 are tried next. A result of 0 counts as failure as well, or the loop would never end.
    while (size > 0) {
        const qint64 written = out.write(data, static_cast<qint64>(size));
        if (written <= 0) throw_write_error(out);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The same for a flush that wrote part of the buffer: the second one says why.
void flush_device(QIODevice& out) {
    // A device that is not a file, such as a memory buffer, gives null here and is not flushed.
    auto* file = qobject_cast<QFileDevice*>(&out);
    if (file && !file->flush() && !file->flush()) throw_write_error(out);
}

}  // namespace

events_file_writer::events_file_writer(QIODevice& out, events_format format, bool subsecond)
    : device_(out), format_(format), subsecond_(subsecond) {
    // The buffer is handed over only after a row has carried it past the chunk size, so there is
    // some headroom; a longer row simply makes it grow.
    buffer_.reserve(chunk_size + 4096);
    text_output o(buffer_, true);
    switch (format_) {
    case events_format::csv:
        o.put(byte_order_mark);
        csv_head(o);
        break;
    case events_format::html: html_head(o); break;
    // The root element is not opened yet, since a document without events gets a self-closing one
    // in finish().
    case events_format::xml: o.put(xml_declaration); break;
    }
}

void events_file_writer::add(std::int32_t id, timestamp time, std::string_view text) {
    text_output o(buffer_, true);
    switch (format_) {
    case events_format::csv: csv_row(o, id, time, subsecond_, text); break;
    case events_format::html: html_row(o, row_, id, time, subsecond_, text); break;
    case events_format::xml:
        // The root opens with the first event; finish() tells by the same counter whether there is
        // one to close.
        if (row_ == 0) o.put("<events>\n");
        // An XML stream writer would drop the character and only raise its flag.
        if (!xml_row(o, id, time, subsecond_, text))
            throw exception(L"Событие %d содержит символ, недопустимый в XML; файл не записан", id);
        break;
    }
    // Counts the rows added, which gives HTML its shading and XML its root handling; it is
    // independent of the event's id.
    ++row_;
    flush_if_full();
}

// To be called once, after the last add(): each call would append another tail.
void events_file_writer::finish() {
    text_output o(buffer_, true);
    switch (format_) {
    case events_format::csv: o.put('\n'); break;
    case events_format::html:
        o.put(html_tail);
        o.put('\n');
        break;
    // With no events the whole body is the self-closing root.
    case events_format::xml: o.put(row_ == 0 ? "<events/>\n" : "</events>\n"); break;
    }
    write_all(device_, buffer_.data(), buffer_.size());
    buffer_.clear();
    // A file device may still hold the data in its own buffer; flushing here makes a late write
    // error throw instead of passing unnoticed.
    flush_device(device_);
}

void events_file_writer::flush_if_full() {
    // Checked after whole rows, so the buffer can exceed the chunk size by up to the row just
    // added, and everything in it goes out together.
    if (buffer_.size() < chunk_size) return;
    write_all(device_, buffer_.data(), buffer_.size());
    buffer_.clear();
}

void write_events_xml(const event_list& events, QIODevice& out) {
    write_events_file(events, out, events_format::xml);
}

QString events_to_csv(const event_list& events) {
    std::string text;
    text_output o(text, false);
    csv_head(o);
    for (const auto& e : events) csv_row(o, e.id, e.time, events.subsecond, to_utf8(e.text));
    return QString::fromStdString(text);
}

std::string events_to_html(const event_list& events) {
    std::string text;
    // A rough estimate to spare reallocations: 1000 events reserve 121024 bytes. Longer texts only
    // make the string grow.
    text.reserve(1024 + events.size() * 120);
    text_output o(text, false);
    html_head(o);
    std::size_t i = 0;
    for (const auto& e : events) html_row(o, i++, e.id, e.time, events.subsecond, to_utf8(e.text));
    o.put(html_tail);
    return text;
}

std::string events_html_head(bool heading) {
    std::string text;
    text_output o(text, false);
    html_head(o, heading);
    return text;
}

// Appends to the caller's string, so a page is built as head, rows, then tail in the same text.
void append_events_html_row(std::string& html, std::size_t index, std::int32_t id, timestamp t, bool subsecond,
                            std::string_view text) {
    text_output o(html, false);
    html_row(o, index, id, t, subsecond, text);
}

void append_events_html_rest(std::string& html, std::size_t index, std::string_view text) {
    text_output o(html, false);
    html_row_start(o, index);
    // The row start has already opened the number cell; this closes it empty, adds empty date and
    // time cells and opens the one for the text. Passing the index of the row being continued
    // keeps its shade.
    o.put("</td><td></td><td></td><td>");
    o.html_escaped(text);
    o.put("</td></tr>");
}

std::string_view events_html_tail() { return html_tail; }

void write_events_file(const event_list& events, QIODevice& out, events_format format) {
    events_file_writer w(out, format, events.subsecond);
    // Each text is converted just before its row is written, so beyond the list itself only one
    // converted text and the writer's buffer are held.
    for (const auto& e : events) w.add(e.id, e.time, to_utf8(e.text));
    w.finish();
}
