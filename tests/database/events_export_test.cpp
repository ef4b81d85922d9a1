/*
 * Checks the CSV, HTML and XML exports of event lists by comparing exact bytes, including line
 * ends and byte-order marks. Small lists are built with make_event and make_list, turned into text
 * through in-memory buffers, and compared with expected strings put together from shared heads and
 * tails. Exports are then read back by a small CSV reader and by libxml2, and large XML output is
 * compared with what QXmlStreamWriter produces. The texts from events_to_csv and events_to_html
 * end lines with LF, while the written files use CR LF, so expected values must be converted
 * before the two are compared. Write failures, characters XML refuses and the repair of broken
 * UTF-8 are covered as well.
 */
#include "database/events_export.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <utility>

#include <QBuffer>
#include <QFile>
#include <QXmlStreamWriter>

#include "common/exception.h"
#include "common/text.h"

namespace {

// The text is taken by value and moved in, so callers can pass literals or temporaries. Fields not
// set here keep the defaults of event_record.
event_record make_event(std::int32_t id, timestamp t, std::wstring text) {
    event_record e;
    e.id = id;
    e.time = t;
    e.text = std::move(text);
    return e;
}

// The subsecond flag belongs to the list, not to an event: with it 14:07:09.300 is exported as
// 14:07:09.3, without it as 14:07:09.
event_list make_list(std::initializer_list<event_record> events, bool subsecond) {
    event_list l;
    for (const auto& e : events) l.push_back(e);
    l.subsecond = subsecond;
    return l;
}

// 5 March 2024 14:07:09.3
const timestamp worked_time(2024, 3, 5, 14, 7, 9, 300);

// Calls write_events_xml directly, while file_text goes through write_events_file; comparing the
// two shows that the file route adds nothing to the XML.
std::string xml_text(const event_list& l) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write_events_xml(l, buffer);
    return buffer.data().toStdString();
}

std::string file_text(const event_list& l, events_format f) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write_events_file(l, buffer, f);
    return buffer.data().toStdString();
}

// Lines end with LF here because this is the text of events_to_csv; the CR LF ends and the
// byte-order mark appear only in the written file.
const std::string csv_head = "Номер,Дата,Время,Событие\n";
// Compared byte for byte, so the spaces before some line ends are part of the expected text.
const std::string html_head =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
    "<title>Архив событий</title><style>\n"
    "th    { font-weight: bold; border-style : solid; padding-left: 5px; padding-right: 5px;} \n"
    "td    { padding-top: 5px; padding-left: 5px; padding-right: 5px; } \n"
    "h1    { font-size: 12pt; } \n"
    "table { font-size: 10pt; border-style : none; padding-top : 0px; } \n"
    "table { width: 100% padding: 0px; margin-top: 0px; margin-bottom:0px; margin-left:0px; margin-right:0px;} \n"
    "</style></head><body bgcolor=\"#FFFFFF\"> \n"
    "<h1>Архив событий</h1><table width=100% border=1 cellspacing=0 cellpadding=0>"
    "<thead><tr><th>Номер</th><th>Дата</th><th>Время</th><th>Событие</th></tr></thead>\n";
// No line end follows the closing tag in the text of events_to_html; the written file has one more
// CR LF after it.
const std::string html_tail = "</table></body></html>";
// XML has CR LF even in this direct form, unlike the CSV and HTML heads above, because
// write_events_xml puts out the finished bytes.
const std::string xml_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Values go in as they are, so the caller must pass text that is already escaped. An empty value
// gives a pair such as <date></date>, not a self-closed tag.
std::string xml_event(const std::string& num, const std::string& date, const std::string& time,
                      const std::string& str) {
    return "    <event>\r\n        <num>" + num + "</num>\r\n        <date>" + date + "</date>\r\n        <time>" +
           time + "</time>\r\n        <str>" + str + "</str>\r\n    </event>\r\n";
}

// One list with its three expected outputs: csv and html as LF text, xml with CR LF.
struct worked_case {
    const char* name;
    event_list events;
    std::string csv;
    std::string html;
    std::string xml;
};

TEST(events_export, worked_examples) {
    const event_record comma = make_event(1, worked_time, L"Авария, насос 2");
    // The 999 milliseconds must come out as .9: tenths are cut off, not rounded. Rounding up would
    // carry 23:59:59.999 into the next day and year.
    const event_record markup = make_event(4, timestamp(2024, 12, 31, 23, 59, 59, 999), L"<b>Пуск</b> & \"стоп\"");
    // The formats differ on an event without a time: CSV and HTML print 01.01.1601 and 00:00:00,
    // XML leaves both elements empty. An empty list still gives the CSV and HTML heads, but a
    // self-closed events element in XML. Shading in HTML goes by row position, with the second of
    // three rows coloured.
    const worked_case cases[] = {
        {"one event with tenths", make_list({comma}, true),
         csv_head + "1,05.03.2024,14:07:09.3,\"Авария, насос 2\"\n",
         html_head + "<tr><td>1</td><td>05.03.2024</td><td>14:07:09.3</td><td>Авария, насос 2</td></tr>" + html_tail,
         xml_decl + "<events>\r\n" + xml_event("1", "05.03.2024", "14:07:09.3", "Авария, насос 2") + "</events>\r\n"},
        {"one event without tenths", make_list({comma}, false),
         csv_head + "1,05.03.2024,14:07:09,\"Авария, насос 2\"\n",
         html_head + "<tr><td>1</td><td>05.03.2024</td><td>14:07:09</td><td>Авария, насос 2</td></tr>" + html_tail,
         xml_decl + "<events>\r\n" + xml_event("1", "05.03.2024", "14:07:09", "Авария, насос 2") + "</events>\r\n"},
        {"no time", make_list({make_event(7, timestamp(), L"Сброс")}, false),
         csv_head + "7,01.01.1601,00:00:00,Сброс\n",
         html_head + "<tr><td>7</td><td>01.01.1601</td><td>00:00:00</td><td>Сброс</td></tr>" + html_tail,
         xml_decl + "<events>\r\n" + xml_event("7", "", "", "Сброс") + "</events>\r\n"},
        {"empty list", make_list({}, false), csv_head, html_head + html_tail,
         xml_decl + "<events/>\r\n"},
        {"markup", make_list({markup}, true),
         csv_head + "4,31.12.2024,23:59:59.9,\"<b>Пуск</b> & \"\"стоп\"\"\"\n",
         html_head + "<tr><td>4</td><td>31.12.2024</td><td>23:59:59.9</td>"
                     "<td>&lt;b&gt;Пуск&lt;/b&gt; &amp; &quot;стоп&quot;</td></tr>" + html_tail,
         xml_decl + "<events>\r\n" +
             xml_event("4", "31.12.2024", "23:59:59.9", "&lt;b&gt;Пуск&lt;/b&gt; &amp; &quot;стоп&quot;") +
             "</events>\r\n"},
        {"striped rows",
         make_list({make_event(1, timestamp(2024, 1, 2, 3, 4, 5), L"a"), make_event(2, timestamp(2024, 1, 2), L"b"),
                    make_event(3, timestamp(1999, 10, 11, 0, 0, 1), L"c")},
                   false),
         csv_head + "1,02.01.2024,03:04:05,a\n2,02.01.2024,00:00:00,b\n3,11.10.1999,00:00:01,c\n",
         html_head + "<tr><td>1</td><td>02.01.2024</td><td>03:04:05</td><td>a</td></tr>"
                     "<tr bgcolor=\"#EBEDF2\"><td>2</td><td>02.01.2024</td><td>00:00:00</td><td>b</td></tr>"
                     "<tr><td>3</td><td>11.10.1999</td><td>00:00:01</td><td>c</td></tr>" + html_tail,
         xml_decl + "<events>\r\n" + xml_event("1", "02.01.2024", "03:04:05", "a") +
             xml_event("2", "02.01.2024", "00:00:00", "b") + xml_event("3", "11.10.1999", "00:00:01", "c") +
             "</events>\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(events_to_csv(c.events).toStdString(), c.csv);
        EXPECT_EQ(events_to_html(c.events), c.html);
        EXPECT_EQ(xml_text(c.events), c.xml);
    }
}

TEST(events_export, csv_quotes_only_fields_that_need_it) {
    // A comma, a double quote, LF or CR makes a field quoted, and inner quotes are doubled: say
    // "hi" becomes "say ""hi""". Semicolons, apostrophes and tabs do not, and an empty text stays
    // empty without quotes.
    const struct {
        std::wstring text;
        std::string field;
    } cases[] = {
        {L"plain text; semicolons 'and' tabs\tstay", "plain text; semicolons 'and' tabs\tstay"},
        {L"a,b", "\"a,b\""},
        {L"say \"hi\"", "\"say \"\"hi\"\"\""},
        {L"two\nlines", "\"two\nlines\""},
        {L"cr\rhere", "\"cr\rhere\""},
        {L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(events_to_csv(make_list({make_event(2, worked_time, c.text)}, false)).toStdString(),
                  csv_head + "2,05.03.2024,14:07:09," + c.field + "\n");
    }
}

TEST(events_export, files_have_crlf_and_the_byte_order_mark_of_their_kind) {
    const event_list l = make_list({make_event(1, worked_time, L"Авария,\nнасос"), make_event(2, worked_time, L"б")},
                                   true);
    // The line break inside the quoted field becomes CR LF too. The two CR LF pairs at the end are
    // the end of the last record and the line end the file adds after the whole text.
    EXPECT_EQ(file_text(l, events_format::csv),
              "\xEF\xBB\xBFНомер,Дата,Время,Событие\r\n1,05.03.2024,14:07:09.3,\"Авария,\r\nнасос\"\r\n"
              "2,05.03.2024,14:07:09.3,б\r\n\r\n");
    const std::string html = file_text(l, events_format::html);
    EXPECT_EQ(html.substr(0, 6), "<html>");  // no byte-order mark
    // 24 is the 22 characters of the closing tags plus CR and LF.
    EXPECT_EQ(html.substr(html.size() - 24), "</table></body></html>\r\n");
    EXPECT_NE(html.find("</title><style>\r\nth    {"), std::string::npos);
    EXPECT_EQ(file_text(l, events_format::xml), xml_text(l));
    // Every line end is CR LF.
    for (auto f : {events_format::csv, events_format::html, events_format::xml}) {
        const std::string t = file_text(l, f);
        for (std::size_t i = 0; i < t.size(); ++i)
            if (t[i] == '\n') {
                // The test i > 0 comes first so that an LF at the very start fails the check
                // instead of reading before the string. ASSERT stops at the first bad line end
                // rather than reporting thousands.
                ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << static_cast<int>(f) << " at " << i;
            }
    }
}

TEST(events_export, xml_write_errors_are_reported) {
    // A valid event comes before the bad one, so the empty buffer checked below shows that event 1
    // was not written before event 9 was refused.
    const event_list bad = make_list({make_event(1, worked_time, L"ok"), make_event(9, worked_time, L"bell\x07")},
                                     false);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    try {
        write_events_xml(bad, buffer);
        ADD_FAILURE() << "no error";
    } catch (const exception& e) {
        EXPECT_EQ(e.wide_what(), L"Событие 9 содержит символ, недопустимый в XML; файл не записан");
    }
    EXPECT_EQ(buffer.size(), 0);  // nothing half-written

    const event_list good = make_list({make_event(1, worked_time, L"ok")}, false);
    // On Linux /dev/full opens normally but refuses writes with "no space left". QFile buffers
    // small writes, so for output this short the error appears only at a flush; the test passes
    // only if that happens before write_events_file returns.
    QFile full("/dev/full");
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    for (auto f : {events_format::xml, events_format::csv, events_format::html}) {
        SCOPED_TRACE(static_cast<int>(f));
        try {
            write_events_file(good, full, f);
            ADD_FAILURE() << "no error";
        } catch (const exception& e) {
            // rfind with position 0 tests for a prefix. What follows is the reason for the
            // failure, which is not compared.
            EXPECT_EQ(std::string(e.what()).rfind("Ошибка записи файла экспорта: ", 0), 0u) << e.what();
        }
    }
}

// ---- read-back by independent parsers

// RFC 4180 reader: fields separated by commas, quoted fields with doubled
// quotes and embedded line breaks; records end with LF.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // The doubled quote must be tested before the closing one. In "q""uote" the second
            // quote has another after it, so one quote is added and both are skipped; the last has
            // none after it and ends the quoted part.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // std::exchange hands the field over and leaves it empty for the next one.
            row.push_back(std::exchange(field, {}));
        } else if (c == '\n') {
            // No comma follows the last field of a record, so the LF has to store it. An empty
            // last field is kept this way: a record ending in a comma still gets its fourth field.
            row.push_back(std::exchange(field, {}));
            rows.push_back(std::exchange(row, {}));
        } else {
            field += c;
        }
    }
    EXPECT_FALSE(quoted);
    // Text that stops without a final LF leaves something in field or row and fails here, instead
    // of losing its last record unnoticed.
    EXPECT_TRUE(field.empty() && row.empty());
    return rows;
}

// A text file as a program opens it in text mode: CR LF becomes LF.
std::string text_mode(std::string s) {
    // Only a CR directly before an LF is dropped; a lone CR stays, as does one at the end of the
    // text.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

const event_list& sample_events() {
    // Built once and returned by reference, so repeated calls inside the loops see the same
    // events. They cover a comma, quotes, a line break, markup, an empty text, a missing time, a
    // leap day and 50 ms, which shows as tenth 0.
    static const event_list l = make_list(
        {make_event(1, worked_time, L"Авария, насос 2"), make_event(2, timestamp(2024, 3, 5, 0, 0, 0, 50), L"q\"uote\""),
         make_event(3, timestamp(), L"multi\nline, text"), make_event(4, timestamp(2000, 2, 29, 23, 0, 0), L"<&>'"),
         make_event(5, timestamp(2024, 3, 6), L"")},
        true);
    return l;
}

std::string date_time_of(const event_record& e) {
    // Tenths are always on, which matches sample_events; a list without subsecond would not
    // compare equal.
    return export_date_text(e.time) + " " + export_clock_text(e.time, true);
}

TEST(events_export, csv_reads_back_as_the_same_events) {
    std::string text = text_mode(file_text(sample_events(), events_format::csv));
    ASSERT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
    // The length is the size less three bytes of mark and one LF, a single byte because text_mode
    // has already run. Left in, that LF would be read as a seventh row holding one empty field,
    // where six are expected.
    text = text.substr(3, text.size() - 4);  // the mark and the final line end of the file
    const auto rows = read_csv(text);
    ASSERT_EQ(rows.size(), sample_events().size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Номер", "Дата", "Время", "Событие"}));
    for (std::size_t i = 0; i < sample_events().size(); ++i) {
        const auto& e = sample_events()[i];
        // Must be an ASSERT: the lines below index four fields.
        ASSERT_EQ(rows[i + 1].size(), 4u);
        EXPECT_EQ(rows[i + 1][0], std::to_string(e.id));
        EXPECT_EQ(rows[i + 1][1] + " " + rows[i + 1][2], date_time_of(e));
        EXPECT_EQ(from_utf8(rows[i + 1][3]), e.text);
    }
}

TEST(events_export, xml_reads_back_as_the_same_events) {
    const std::string text = file_text(sample_events(), events_format::xml);
    // The length is passed explicitly, the name serves only for messages and as base address, and
    // XML_PARSE_NONET forbids network access.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "events.xml", nullptr, XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "events");
    std::size_t i = 0;
    for (xmlNodePtr ev = root->children; ev != nullptr; ev = ev->next) {
        // The indentation between elements arrives as text nodes, which are skipped here and in
        // the inner loop.
        if (ev->type != XML_ELEMENT_NODE) continue;
        ASSERT_LT(i, sample_events().size());
        // Keyed by element name, so the order of the elements is not checked, and a missing one
        // reads as an empty string.
        std::map<std::string, std::string> fields;
        for (xmlNodePtr f = ev->children; f != nullptr; f = f->next) {
            if (f->type != XML_ELEMENT_NODE) continue;
            // libxml2 returns an allocated copy with entities decoded; it is copied into the map
            // and then released with xmlFree.
            xmlChar* c = xmlNodeGetContent(f);
            fields[reinterpret_cast<const char*>(f->name)] = reinterpret_cast<const char*>(c);
            xmlFree(c);
        }
        const auto& e = sample_events()[i++];
        EXPECT_EQ(fields["num"], std::to_string(e.id));
        // Without a time both elements are empty, so only the joining space is left.
        EXPECT_EQ(fields["date"] + " " + fields["time"], e.time ? date_time_of(e) : " ");
        // No text_mode is needed here: an XML parser turns CR LF into LF itself, so "multi\nline,
        // text" comes back unchanged.
        EXPECT_EQ(from_utf8(fields["str"]), e.text);
    }
    EXPECT_EQ(i, sample_events().size());
    xmlFreeDoc(doc);
}

// ---- files written event by event

// The file as an XML stream writer writes the document, with CR LF line ends.
std::string reference_xml(const event_list& l) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    // The default indent of four spaces gives the same layout as xml_event.
    w.setAutoFormatting(true);
    w.writeStartDocument(QStringLiteral("1.0"));
    w.writeStartElement(QStringLiteral("events"));
    for (const auto& e : l) {
        w.writeStartElement(QStringLiteral("event"));
        w.writeTextElement(QStringLiteral("num"), QString::number(e.id));
        w.writeTextElement(QStringLiteral("date"), e.time ? QString::fromStdString(export_date_text(e.time)) : QString());
        w.writeTextElement(QStringLiteral("time"),
                           e.time ? QString::fromStdString(export_clock_text(e.time, l.subsecond)) : QString());
        w.writeTextElement(QStringLiteral("str"), QString::fromStdWString(e.text));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    EXPECT_FALSE(w.hasError());
    std::string out;
    for (char c : bytes.toStdString()) {
        // Done on the finished bytes, so an LF inside an event's text gets a CR too, even where
        // one already stands before it.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Enough events for many chunks, with every text shape the formats treat apart.
event_list many_events(std::size_t n) {
    const std::wstring texts[] = {L"Авария насоса", L"a,b", L"q\"uote", L"two\nlines", L"cr\rlf\r\n", L"<&>'\"",
                                  L"tab\there", L"", L"\U0001F600 beyond the plane", L"\u00A0\u2028\uFFFD",
                                  std::wstring(300, L'Ж')};
    event_list l;
    l.subsecond = true;
    // The appended index makes the texts unique, so a lost, repeated or swapped event shows. It
    // also means the empty entry never gives an empty text. For i = 5 the event has id 6, no time
    // and the markup characters followed by 5.
    for (std::size_t i = 0; i < n; ++i)
        l.push_back(make_event(static_cast<std::int32_t>(i + 1),
                               i % 97 == 5 ? timestamp() : timestamp(2024, 3, 5) + duration(0, 0, 0, static_cast<int>(i), static_cast<int>(i % 1000)),
                               texts[i % std::size(texts)] + std::to_wstring(i)));
    return l;
}

TEST(events_export, files_written_in_chunks_are_the_whole_texts) {
    // No events, one, and 4000; in the last case the 363 long texts alone take about 218,000 bytes
    // in UTF-8.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{4000}}) {
        SCOPED_TRACE(n);
        const event_list l = many_events(n);
        EXPECT_EQ(file_text(l, events_format::xml), reference_xml(l));
        std::string csv = "\xEF\xBB\xBF" + events_to_csv(l).toStdString() + "\n";
        std::string html = events_to_html(l) + "\n";
        // Pointers let the loop convert both expected strings in place, after the mark and the
        // extra final LF have been added.
        for (std::string* t : {&csv, &html}) {
            std::string crlf;
            for (char c : *t) {
                if (c == '\n') crlf += '\r';
                crlf += c;
            }
            t->swap(crlf);
        }
        EXPECT_EQ(file_text(l, events_format::csv), csv);
        EXPECT_EQ(file_text(l, events_format::html), html);
    }
}

TEST(events_export, characters_xml_cannot_hold_are_refused_as_a_stream_writer_refuses_them) {
    // The allowed rows hold tab, LF and CR, the characters on both sides of the surrogate range
    // (U+D7FF and U+E000), U+FFFD and the highest code point. The refused ones hold other control
    // characters and U+FFFE and U+FFFF.
    const struct {
        const wchar_t* text;
        bool allowed;
    } cases[] = {{L"a\tb\nc\rd", true}, {L"\x7F\x85\uD7FF\uE000\uFFFD", true}, {L"\U0010FFFF", true},
                 {L"bell\x07", false},  {L"x\x1F", false},                     {L"\x0B", false},
                 {L"\uFFFE", false},    {L"\uFFFF", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.text));
        const event_list l = make_list({make_event(3, worked_time, c.text)}, false);
        if (c.allowed) {
            EXPECT_EQ(file_text(l, events_format::xml), reference_xml(l));
        } else {
            EXPECT_THROW(file_text(l, events_format::xml), exception);
        }
    }
}

TEST(events_export, invalid_utf8_becomes_replacement_characters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        // A sequence cut short gets one mark: E2 82 followed by x loses two bytes for one. Bytes
        // that can start or continue nothing valid get one each, so the three of ED A0 80 give
        // three. The literal before "b" is split because \x would take b as another hex digit.
        std::string in, out;
    } cases[] = {
        {"Насос 2", "Насос 2"},
        {"\U0001F600", "\U0001F600"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xC3", fffd},                                 // cut short at the end
        {"\xE2\x82" "x", fffd + "x"},                   // one mark for the whole cut sequence
        {"\xC0\xAF", fffd + fffd},                      // overlong
        {"\xED\xA0\x80", fffd + fffd + fffd},           // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\x80\x80", fffd + fffd},                      // continuation bytes alone
        {"ok\xD0", "ok" + fffd},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        // repair_utf8 changes its argument in place, hence the copy, and returns true exactly when
        // it had to change something.
        EXPECT_EQ(repair_utf8(text), c.in != c.out) << c.out;
        EXPECT_EQ(text, c.out);
    }
}

}  // namespace
