#include "database/events_export.h"

#include <algorithm>

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QXmlStreamWriter>

#include "common/exception.h"
#include "common/text.h"

namespace {

// The export files are Russian whatever catalogue the program has loaded.
constexpr const char* number_title = "Номер";
constexpr const char* date_title = "Дата";
constexpr const char* time_title = "Время";
constexpr const char* event_title = "Событие";
constexpr const char* archive_title = "Архив событий";

void append_padded(std::string& out, int value, int width) {
    char buf[16];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 16);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += buf[--n];
}

// "a.b.c" with the separator, zero-padded: a and b to two digits, c to its width.
std::string three_parts(int a, int b, int c, char separator, int c_width) {
    std::string s;
    append_padded(s, a, 2);
    s += separator;
    append_padded(s, b, 2);
    s += separator;
    append_padded(s, c, c_width);
    return s;
}

}  // namespace

std::string export_date_text(timestamp t) {
    const auto d = t.to_date();
    return three_parts(d.day, d.month, d.year, '.', 4);
}

std::string export_clock_text(timestamp t, bool subsecond) {
    const auto c = t.to_time();
    std::string s = three_parts(c.hour, c.minute, c.second, ':', 2);
    if (subsecond) {
        s += '.';
        append_padded(s, t.to_fraction().millisecond / 100, 1);
    }
    return s;
}

namespace {

// Everything ends with CR LF in the files, also line breaks inside texts.
QByteArray with_crlf(const char* data, qsizetype size) {
    const auto breaks = static_cast<qsizetype>(std::count(data, data + size, '\n'));
    QByteArray out(size + breaks, Qt::Uninitialized);
    char* p = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == '\n') *p++ = '\r';
        *p++ = data[i];
    }
    return out;
}

void write_all(QIODevice& out, const QByteArray& bytes) {
    bool ok = out.write(bytes) == bytes.size();
    if (ok)
        if (auto* file = qobject_cast<QFileDevice*>(&out)) ok = file->flush();
    if (!ok) throw exception(L"Ошибка записи файла экспорта: %s", out.errorString().toStdWString());
}

std::string csv_field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

std::string html_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Four cells: open, the cells with the separator between them, close.
void append_row(std::string& out, const char* open, const char* separator, const char* close,
                const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    out += open;
    out += a;
    out += separator;
    out += b;
    out += separator;
    out += c;
    out += separator;
    out += d;
    out += close;
}

// The text after the prefix (the file's byte-order mark).
std::string csv_utf8(const event_list& events, const char* prefix = "") {
    std::string out = prefix;
    out.reserve(64 + events.size() * 80);
    append_row(out, "", ",", "\n", number_title, date_title, time_title, event_title);
    for (const auto& e : events)
        append_row(out, "", ",", "\n", std::to_string(e.id), export_date_text(e.time),
                   export_clock_text(e.time, events.subsecond), csv_field(to_utf8(e.text)));
    return out;
}

QByteArray events_xml(const event_list& events) {
    QByteArray buffer;
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("events"));
    for (const auto& e : events) {
        w.writeStartElement(QStringLiteral("event"));
        w.writeTextElement(QStringLiteral("num"), QString::number(e.id));
        // No time gives empty date and time texts here (unlike CSV and HTML).
        w.writeTextElement(QStringLiteral("date"),
                           e.time ? QString::fromStdString(export_date_text(e.time)) : QString());
        w.writeTextElement(QStringLiteral("time"), e.time
                                                       ? QString::fromStdString(export_clock_text(e.time, events.subsecond))
                                                       : QString());
        w.writeTextElement(QStringLiteral("str"), QString::fromStdWString(e.text));
        w.writeEndElement();
        // The writer drops what XML cannot hold and only raises its flag.
        if (w.hasError())
            throw exception(L"Событие %d содержит символ, недопустимый в XML; файл не записан", e.id);
    }
    w.writeEndElement();
    w.writeEndDocument();
    if (w.hasError()) throw exception(L"Ошибка записи XML");
    return buffer;
}

}  // namespace

void write_events_xml(const event_list& events, QIODevice& out) {
    const QByteArray xml = events_xml(events);
    write_all(out, with_crlf(xml.constData(), xml.size()));
}

QString events_to_csv(const event_list& events) {
    return QString::fromStdString(csv_utf8(events));
}

std::string events_to_html(const event_list& events) {
    std::string out;
    out.reserve(1024 + events.size() * 120);
    out += "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>";
    out += archive_title;
    out += "</title><style>\n"
           "th    { font-weight: bold; border-style : solid; padding-left: 5px; padding-right: 5px;} \n"
           "td    { padding-top: 5px; padding-left: 5px; padding-right: 5px; } \n"
           "h1    { font-size: 12pt; } \n"
           "table { font-size: 10pt; border-style : none; padding-top : 0px; } \n"
           "table { width: 100% padding: 0px; margin-top: 0px; margin-bottom:0px; margin-left:0px; "
           "margin-right:0px;} \n"
           "</style></head><body bgcolor=\"#FFFFFF\"> \n<h1>";
    out += archive_title;
    out += "</h1><table width=100% border=1 cellspacing=0 cellpadding=0>";
    append_row(out, "<thead><tr><th>", "</th><th>", "</th></tr></thead>\n", number_title, date_title, time_title,
               event_title);
    std::size_t i = 0;
    for (const auto& e : events)
        append_row(out, (i++ % 2 == 1) ? "<tr bgcolor=\"#EBEDF2\"><td>" : "<tr><td>", "</td><td>", "</td></tr>",
                   std::to_string(e.id), export_date_text(e.time), export_clock_text(e.time, events.subsecond),
                   html_escaped(to_utf8(e.text)));
    out += "</table></body></html>";
    return out;
}

void write_events_file(const event_list& events, QIODevice& out, events_format format) {
    switch (format) {
    case events_format::xml:
        write_events_xml(events, out);
        return;
    case events_format::csv: {
        std::string text = csv_utf8(events, "\xEF\xBB\xBF");
        text += '\n';
        write_all(out, with_crlf(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    case events_format::html: {
        std::string text = events_to_html(events);
        text += '\n';
        write_all(out, with_crlf(text.data(), static_cast<qsizetype>(text.size())));
        return;
    }
    }
}
