// The console's events and statistics exports against a real archive file.

#include "shell/export_events.h"
#include "shell/export_failure.h"
#include "shell/export_stat.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QStringList>

#include "core/configuration.h"
#include "core/device.h"
#include "database/event_store.h"
#include "database/events_export.h"
#include "database/stat_store.h"
#include "database/store_fixture.h"
#include "export_fixture.h"

namespace {

using export_test::read_file;
using export_test::read_workbook;
using export_test::same_parts;
namespace fs = std::filesystem;

// A small archive with one device, K1, is written to a real file, reopened and exported, and the
// results are read back from disk as bytes, as parsed XML or through an independent workbook
// reader. Statistics exports take their values and dates from callbacks in `sources`; the
// fixture's date callback ignores the text asked for, records it in `dates` and answers with
// `date`, so a test picks the period by changing that member before exporting. The tests cover
// names, contents, channel selection and log lines, and check after failures that no new file
// appears and an older one survives.
const std::string bom = "\xEF\xBB\xBF";

// The run's parameters hold paths as QString; fromStdString takes the bytes as UTF-8, which keeps
// the Cyrillic folder and file names intact.
QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The callbacks in `sources` capture this object and `dev` points into the database's device list,
// so both are good only while the fixture and the open archive last.
class ExportTest : public store_test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        device& d = add_test_device(L"K1");
        configuration& config = *d.get_configuration();
        // Each name has a job. P02 and P102 both contain "02", to test selection by part of a
        // name. The third is spelled with Latin P, E and M among Cyrillic letters. The last has a
        // slash, which cannot stand in a file name, so its exports are called P04-chan.
        const struct {
            int num;
            const wchar_t *descr, *name;
        } channels[] = {{1, L"P02", L"secnd calc"}, {2, L"P102", L"x"}, {3, L"P03", L"PEЖИM"}, {4, L"P04", L"a/b"}};
        for (const auto& c : channels) {
            configuration::channel ch;
            ch.num = c.num;
            ch.descr = c.descr;
            ch.name = c.name;
            config.channels.push_back(ch);
        }
        // The second argument is matched with a configuration channel's num. Number 9 has no
        // match, so its exports are titled by number alone, counted from one: "Канал 10".
        statistics& stats = *d.get_statistics();
        stats.add_channel(0, 1, stat_type_average);
        stats.add_channel(0, 2, stat_type_sum_hour);
        stats.add_channel(0, 3, stat_type_sum_hour);
        stats.add_channel(0, 4, stat_type_average);
        stats.add_channel(0, 9, stat_type_running);  // no configuration channel
        // Pages need this calendar: StatisticsHtmlPagesCarryNoLinks replaces it with an empty one
        // and gets a page without a table.
        stats.position = stat_calendar(timestamp(2024, 3, 6, 10), duration(0, 12, 0, 0), duration(0, 8, 0, 0));
        db().write_device(d);
        db().write_stat_channels(stats);
        stat_value v;
        v.id = stats[0].id;
        v.time = timestamp(2024, 3, 5);
        v.period = statistics::day;
        v.val = 42;
        v.rel = 1;
        db().write_statistics(stats, {v});

        event_list events;
        for (int i = 1; i <= 3; ++i) {
            event_record e;
            e.time = timestamp(2024, 3, i, 10, 0, 0);
            e.text = L"Событие " + std::to_wstring(i);
            events.push_back(e);
        }
        db().write_events(d, events, false);
        // The system event goes to the other log, chosen by the last argument of write_events. Its
        // time lies between the second and third ordinary events, so it is well inside the
        // exported span and only the choice of log keeps it out.
        event_list system;
        event_record s;
        s.time = timestamp(2024, 3, 2, 11, 0, 0);
        s.text = L"SYSTEM";
        system.push_back(s);
        db().write_events(d, system, true);

        // Exports read what the file holds, as an export-only run does.
        reopen();
        // Taken after the reopening, so that it points at the device loaded from the file and not
        // at the one filled in above.
        dev = &db().devices().items.front();

        // The reader keeps a reference to the channel, so the channel must outlive it. Each call
        // makes one read of the archive; StatisticsReadAheadGivesTheWorkbookOfSingleReads uses
        // this as its yardstick.
        sources.values = [](const stat_channel& c) -> stat_value_reader {
            return [&c](timestamp t, statistics::period_t p) { return db().read_stat_value(c, t, p, true); };
        };
        sources.date = [this](const QString& text) {
            dates.push_back(text);
            return date;
        };
        sources.stylesheet = QStringLiteral(TAMRI_SOURCE_DIR "/resources/xsl/stat_html.xsl");
    }

    // Device name, output file, output folder and channel filter stay unset, so by default every
    // channel is exported and files land beside the database. The date text is only recorded by
    // the fixture's callback; it does not choose the period.
    run_parameters params(std::uint32_t format) {
        run_parameters p;
        p.mode = run_mode::export_;
        p.format = format;
        p.database_path = q(file);
        p.date = QStringLiteral("05.03.2024");
        return p;
    }

    // The archive and SQLite's two companion files are skipped, since they share the folder with
    // the exports. Subfolders are not listed either, so tests that put folders in the way look for
    // those separately. Sorting is needed because directory_iterator promises no order.
    std::vector<std::string> files_in(const fs::path& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() != ".tdb" && e.path().extension() != ".tdb-wal" &&
                e.path().extension() != ".tdb-shm")
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    device* dev = nullptr;
    stat_export_sources sources;
    // Read by the callback at the time of each call, so a change here takes effect with the next
    // export.
    stat_date date{statistics::day, timestamp(2024, 3, 5)};
    QStringList dates;
};

TEST_F(ExportTest, EventFileNamesAndFolders) {
    const struct {
        std::uint32_t format;
        const char *device_name, *output_file, *output_dir, *expected;
    } cases[] = {
        {export_format::html, "", "", "", "K1_events.html"},                  // beside the database
        {export_format::xml, "Boiler", "", "", "Boiler_events.xml"},           // the run's name wins
        {export_format::csv, "", "x/ev.txt", "", "x/ev.txt"},                  // exactly the output file
        {export_format::csv, "", "", "Отчёты/март", "Отчёты/март/K1_events.csv"},
        {export_format::xml, "../up/a:b", "", "", ".._up_a_b_events.xml"},     // never outside the folder
    };
    // An empty string in a case leaves the parameter unset, which brings the fallback into play.
    // For the last case, "../up/a:b" has its slashes and colon turned into underscores, giving
    // .._up_a_b_events.xml; the check after the loop makes sure no folder "up" appeared one level
    // higher.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        run_parameters p = params(c.format);
        p.device_name = QString::fromUtf8(c.device_name);
        if (*c.output_file) p.output_file = q(dir / c.output_file);
        if (*c.output_dir) p.output_dir = q(dir / c.output_dir);
        EXPECT_TRUE(export_events(dev, p));
        EXPECT_TRUE(fs::is_regular_file(dir / c.expected));
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "up"));
}

TEST_F(ExportTest, EventFileContents) {
    run_parameters p = params(export_format::csv);
    ASSERT_TRUE(export_events(dev, p));
    const std::string csv = read_file(dir / "K1_events.csv");
    EXPECT_EQ(csv.substr(0, 3), bom);
    EXPECT_NE(csv.find("Событие 3"), std::string::npos);
    EXPECT_EQ(csv.find("SYSTEM"), std::string::npos);  // only the ordinary log
    EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");

    p.format = export_format::html;
    ASSERT_TRUE(export_events(dev, p));
    const std::string html = read_file(dir / "K1_events.html");
    // Unlike the CSV file, the HTML page must not begin with a byte order mark.
    EXPECT_NE(html.substr(0, 3), bom);
    EXPECT_NE(html.find("Событие 1"), std::string::npos);
    EXPECT_EQ(html.find("SYSTEM"), std::string::npos);

    p.format = export_format::xml;
    ASSERT_TRUE(export_events(dev, p));
    const xml::document doc = xml::document::parse(read_file(dir / "K1_events.xml"));
    EXPECT_EQ(doc.root().name(), "events");
    // Three is the count of ordinary events alone; with the system one it would be four.
    EXPECT_EQ(doc.root().children("event").size(), 3u);
}

// Two kinds of failure are kept apart. A format with no events form or a null device returns
// false, while a folder or file the system will not give throws export_failure with the path and
// the reason.
TEST_F(ExportTest, EventExportFailures) {
    run_parameters p = params(export_format::xlsx);
    EXPECT_FALSE(export_events(dev, p));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
    p.format = export_format::csv;
    EXPECT_FALSE(export_events(nullptr, p));
    // A folder that cannot be made: a file stands in the way.
    db_test::write_file(dir / "blocker", "x");
    p.output_dir = q(dir / "blocker" / "out");
    EXPECT_THROW(export_events(dev, p), export_failure);
    // A file that cannot be opened: a folder of its name.
    fs::create_directory(dir / "taken.csv");
    // The blocked folder has to be dropped first, or it would still be in the parameters when the
    // next case names its own file.
    p.output_dir.clear();
    p.output_file = q(dir / "taken.csv");
    try {
        export_events(dev, p);
        ADD_FAILURE() << "exported";
    } catch (const export_failure& e) {
        EXPECT_EQ(std::string(e.what()), "Не удалось записать файл " + (dir / "taken.csv").string() + ": Is a directory");
    }
}

// The file the archive's events make, as the list writer writes them.
std::string list_file(const device& d, events_format f) {
    // The yardstick for the streamed export: the ordinary events are loaded as one list and
    // written to memory, with no file involved.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write_events_file(db().read_events(d, false), buffer, f);
    return buffer.data().toStdString();
}

// Comparing whole files covers the byte order mark, line ends, event order and escaping at once,
// so a change in either writer has to be made in both.
TEST_F(ExportTest, StreamedEventFilesAreTheListWritersBytes) {
    const struct {
        std::uint32_t format;
        events_format kind;
        const char* file;
    } cases[] = {{export_format::csv, events_format::csv, "K1_events.csv"},
                 {export_format::html, events_format::html, "K1_events.html"},
                 {export_format::xml, events_format::xml, "K1_events.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(export_events(dev, params(c.format)));
        EXPECT_EQ(read_file(dir / c.file), list_file(*dev, c.kind));
    }
}

TEST_F(ExportTest, InvalidUtf8InAStoredTextIsReplacedAndLogged) {
    // Event 2 (newest first) holds a byte no UTF-8 text has.
    sql("UPDATE event SET str = CAST(X'41D0FF42' AS TEXT) WHERE num = 2;");
    QStringList lines;
    ASSERT_TRUE(export_events(dev, params(export_format::csv), [&](const QString& l) { lines << l; }));
    const std::string csv = read_file(dir / "K1_events.csv");
    // D0 opens a two-byte character that FF cannot continue, and FF can begin none, so each
    // becomes its own U+FFFD (EF BF BD) between A and B. The literal is split before the B because
    // B is a hex digit and would be read as part of the escape \xBD.
    EXPECT_NE(csv.find("\r\n2,02.03.2024,10:00:00,A\xEF\xBF\xBD\xEF\xBF\xBD" "B\r\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("Событие 1"), std::string::npos);  // the rest of the archive stays
    // The line is logged once per event, not per byte: two bad bytes in one text give a single
    // line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("event 2: invalid UTF-8"))) << lines[0].toStdString();
}

TEST_F(ExportTest, FailedEventExportLeavesNoFileAndKeepsAnOlderOne) {
    // Character 7 is a control character that XML 1.0 cannot hold, so the export fails on the
    // content and not on the file system.
    sql("UPDATE event SET str = 'bell' || char(7) WHERE num = 1;");
    run_parameters p = params(export_format::xml);
    // `p` is captured by reference, so later changes to the format and file apply to the next
    // call. An export that succeeds gives "no failure", which then fails the searches for the
    // file's name.
    const auto failure_of = [&] {
        try {
            export_events(dev, p);
        } catch (const export_failure& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    std::string failure = failure_of();
    EXPECT_NE(failure.find("K1_events.xml"), std::string::npos) << failure;
    // The 3 is the event's place in the export, not its stored number: events are counted newest
    // first, so the row with num 1 comes last of the three.
    EXPECT_NE(failure.find("Событие 3 содержит символ"), std::string::npos) << failure;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});

    db_test::write_file(dir / "K1_events.xml", "older");
    failure = failure_of();
    EXPECT_NE(failure.find("K1_events.xml"), std::string::npos) << failure;
    EXPECT_EQ(read_file(dir / "K1_events.xml"), "older");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"K1_events.xml"});

    // A folder standing where the file goes: no temporary file stays behind.
    fs::create_directory(dir / "taken.csv");
    // The bell character is still stored and would be a reason of its own for an XML export to
    // fail, so this case uses CSV.
    p.format = export_format::csv;
    p.output_file = q(dir / "taken.csv");
    failure = failure_of();
    EXPECT_NE(failure.find("taken.csv"), std::string::npos) << failure;
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"K1_events.xml"});
}

TEST_F(ExportTest, RunStepsLogTheirLines) {
    QStringList lines;
    const export_log log = [&](const QString& line) { lines << line; };
    const device bare;  // no model: no parts
    run_parameters p = params(export_format::csv);
    EXPECT_TRUE(run_events_export(bare, p, log));
    EXPECT_TRUE(run_statistics_export(bare, p, log, sources));
    EXPECT_TRUE(run_events_export(*dev, p, log));
    EXPECT_FALSE(run_statistics_export(*dev, p, log, sources));  // no CSV form
    p.format = export_format::xlsx;
    EXPECT_FALSE(run_events_export(*dev, p, log));
    // Traced by call: the bare device gives one line for each of its two steps and both succeed;
    // the good events export logs only its opening line; the statistics export as CSV and the
    // events export as a workbook each log an opening line and a failure line. That makes 2 + 1 +
    // 2 + 2 = 7.
    EXPECT_EQ(lines, QStringList({"device has not any events.", "Device has not any statistics.",
                                  "exporting events ...", "exporting statistics data ...",
                                  "statistics export files not generated.", "exporting events ...",
                                  "events exporting failed."}));
}

TEST_F(ExportTest, StatisticsChannelSelection) {
    const struct {
        const char* param;
        std::vector<std::string> files;
    } cases[] = {
        {"02", {"P02-secnd calc-среднее.xml", "P102-x-сумма, ч.xml"}},
        {"РЕЖИМ", {"P03-PEЖИM-сумма, ч.xml"}},  // Cyrillic look-alikes typed, Latin stored
        {"Канал", {}},                           // a channel without configuration is not matched
        {"", {"P02-secnd calc-среднее.xml", "P03-PEЖИM-сумма, ч.xml", "P04-chan.xml", "P102-x-сумма, ч.xml",
              "Канал 10-нарастающий.xml"}},
    };
    // Each case writes to a fresh folder, so the list holds this case's files and none from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        db_test::temp_folder out;
        run_parameters p = params(export_format::xml);
        p.param = QString::fromUtf8(c.param);
        p.output_dir = q(out.path());
        EXPECT_TRUE(export_statistics(dev, p, sources));
        EXPECT_EQ(files_in(out.path()), c.files);
    }
    // The date is read for every channel exported.
    EXPECT_EQ(dates.size(), 2 + 1 + 0 + 5);
    // The conversion behind the second case: Cyrillic Р, Е and М become their Latin twins and №
    // becomes N, while Ж, И, ё and ° have no twin and stay. Typed text then equals the stored
    // spelling.
    EXPECT_EQ(to_controller_charset(L"РЕЖИМ №5 ё°"), L"PEЖИM N5 ё°");
}

TEST_F(ExportTest, StatisticsXmlDocumentsByPeriod) {
    run_parameters p = params(export_format::xml);
    p.param = QStringLiteral("P02");
    p.output_file = q(dir / "out" / "rep.xml");  // only its folder is used
    ASSERT_TRUE(export_statistics(dev, p, sources));
    EXPECT_FALSE(fs::exists(dir / "out" / "rep.xml"));
    const std::string text = read_file(dir / "out" / "P02-secnd calc-среднее.xml");
    // rfind with position 0 can match only at the start, so this is a test of the prefix.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    xml::document doc = xml::document::parse(text);
    EXPECT_EQ(doc.root().name(), "stat_day");
    EXPECT_EQ(doc.root().attribute("name"), "secnd calc");
    EXPECT_EQ(doc.root().first_child("time").text(), "05.03.2024");
    EXPECT_EQ(doc.root().first_child("rel").text(), "1.000000");

    const struct {
        std::int32_t period;
        const char* root;
    } periods[] = {{statistics::month, "stat_month"}, {statistics::year, "stat_year"}};
    // The file name does not carry the period, so each export replaces the one before and must be
    // read before the next. Only a day value is stored for this channel; month and year documents
    // are still made without values of their own.
    for (const auto& c : periods) {
        date.period = c.period;
        ASSERT_TRUE(export_statistics(dev, p, sources));
        doc = xml::document::parse(read_file(dir / "out" / "P02-secnd calc-среднее.xml"));
        EXPECT_EQ(doc.root().name(), c.root);
    }
}

TEST_F(ExportTest, StatisticsHtmlPagesCarryNoLinks) {
    run_parameters p = params(export_format::html);
    p.param = QStringLiteral("P02");
    ASSERT_TRUE(export_statistics(dev, p, sources));
    const std::string page = read_file(dir / "P02-secnd calc-среднее.html");
    EXPECT_NE(page.substr(0, 3), bom);
    EXPECT_EQ(page.find("href"), std::string::npos);
    EXPECT_NE(page.find("Хозучет (средний): P02 - secnd calc за 5 марта 2024 г."), std::string::npos);
    // Parsing the page as XML also proves it well formed, which a search for text would not.
    const xml::document doc = xml::document::parse(page);
    EXPECT_EQ(doc.root().name(), "html");

    // Without a statistics calendar there is nothing to show, but a page.
    dev->get_statistics()->position = stat_calendar();
    // Only the device in memory lost its calendar. The export still succeeds and overwrites the
    // first page, so what is read next is the empty one.
    ASSERT_TRUE(export_statistics(dev, p, sources));
    const xml::document empty = xml::document::parse(read_file(dir / "P02-secnd calc-среднее.html"));
    EXPECT_EQ(empty.root().name(), "html");
    EXPECT_FALSE(empty.root().first_child("body").first_child("table"));
}

// A channel's file is tried under its full name and then under the shorter "-chan" name. With
// folders standing at both names for P102 there is nothing left to try, and the export throws
// instead of skipping the channel.
TEST_F(ExportTest, StatisticsStopWhenNeitherNameCanBeWritten) {
    run_parameters p = params(export_format::xml);
    p.param = QStringLiteral("P");
    fs::create_directory(dir / "P102-x-сумма, ч.xml");
    fs::create_directory(dir / "P102-chan.xml");
    try {
        export_statistics(dev, p, sources);
        ADD_FAILURE() << "exported";
    } catch (const export_failure& e) {
        // The last name tried, and the system's reason.
        EXPECT_EQ(e.path, q(dir / "P102-chan.xml"));
        EXPECT_EQ(std::string(e.what()), "Не удалось записать файл " + (dir / "P102-chan.xml").string() +
                                             ": Is a directory");
    }
    // The file written before the failure is not published either: the
    // run's files come together or not at all.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
    // files_in leaves folders out, so they are listed here; a temporary folder forgotten by the
    // run would show up as a third name.
    std::vector<std::string> folders;  // the two in the way, and none of the run's
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.is_directory()) folders.push_back(e.path().filename().string());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"P102-chan.xml", "P102-x-сумма, ч.xml"}));

    db_test::write_file(dir / "blocker", "x");
    p.output_dir = q(dir / "blocker" / "out");
    EXPECT_THROW(export_statistics(dev, p, sources), export_failure);
    p.output_dir.clear();
    p.format = export_format::csv;
    // As with events, a format without a statistics form and a null device return false and do not
    // throw.
    EXPECT_FALSE(export_statistics(dev, p, sources));
    p.format = export_format::xml;
    EXPECT_FALSE(export_statistics(nullptr, p, sources));
}

TEST_F(ExportTest, StatisticsWorkbook) {
    run_parameters p = params(export_format::xlsx);
    p.device_name = QStringLiteral("Котёл");
    ASSERT_TRUE(export_statistics(dev, p, sources));
    const auto sheets = read_workbook(dir / "Котёл_statistics.xlsx");
    std::vector<std::string> titles;
    for (const auto& s : sheets) titles.push_back(s.title);
    // Sheets follow the order of the statistics channels, not the alphabet, and carry the same
    // names as the single files without their extension.
    EXPECT_EQ(titles, (std::vector<std::string>{"P02-secnd calc-среднее", "P102-x-сумма, ч", "P03-PEЖИM-сумма, ч",
                                                "P04-chan", "Канал 10-нарастающий"}));
    // Stops the test when the workbook could not be read, since sheets[0] on an empty vector is
    // undefined behaviour.
    ASSERT_FALSE(sheets.empty());
    EXPECT_EQ(sheets[0]["A32"], "Confidence");
    // The stored rel of 1 is shown as a percentage.
    EXPECT_EQ(sheets[0]["C32"], "100%");
    EXPECT_EQ(sheets[0]["C31"], "42");  // the stored day value
    EXPECT_EQ(sheets[0]["F15"], "Shift 1");

    // The output file's name, and nothing at all when no channel is selected.
    p.output_file = q(dir / "book" / "r.xlsx");
    p.param = QStringLiteral("P04");
    ASSERT_TRUE(export_statistics(dev, p, sources));
    ASSERT_EQ(read_workbook(dir / "book" / "r.xlsx").size(), 1u);
    p.param = QStringLiteral("none");
    p.output_file = q(dir / "empty" / "r.xlsx");
    // Selecting no channel counts as success, so the return value alone does not tell that a
    // workbook exists.
    EXPECT_TRUE(export_statistics(dev, p, sources));
    EXPECT_FALSE(fs::exists(dir / "empty" / "r.xlsx"));
}

// The archive's sources read the pages ahead on a thread of their own while
// the sheets are laid out: the workbook holds what single reads give, part
// for part (all but the creation time), for a year, a month and a day. A
// reading that fails fails the export and writes nothing.
TEST_F(ExportTest, StatisticsReadAheadGivesTheWorkbookOfSingleReads) {
    std::vector<stat_value> values;
    for (const stat_channel& c : dev->get_statistics()->items)
        for (int m = 1; m <= 12; m += 1 + static_cast<int>(c.id % 3)) {
            stat_value v;
            v.id = c.id;
            v.time = timestamp(2023, m, 1);
            v.period = statistics::month;
            // The value tells its place and channel: m = 7 with id 2 gives 72.
            v.val = static_cast<float>(m * 10 + c.id);
            // At 5 the confidence is zero, so a stored value with no confidence is compared too.
            // Channels with remainder 2 skip 5 and have no such value.
            v.rel = m == 5 ? 0.0f : 1.0f;
            values.push_back(v);
            // The same record is reused with the same value and confidence, now as a day of March
            // 2024 where it was a month of 2023.
            v.time = timestamp(2024, 3, m);
            v.period = statistics::day;
            values.push_back(v);
        }
    db().write_statistics(*dev->get_statistics(), values);
    // The dates fit the values written above: the year 2023 has its months, March 2024 its first
    // twelve days.
    const stat_date dates[] = {{statistics::year, timestamp(2023, 1, 1)},
                               {statistics::month, timestamp(2024, 3, 1)},
                               {statistics::day, timestamp(2024, 3, 5)}};
    for (const stat_date& d : dates) {
        SCOPED_TRACE(d.period);
        date = d;
        stat_export_sources program = archive_stat_sources();
        // Only the date callback is replaced, by the fixture's own, so both exports are for the
        // same date and differ just in how values are read.
        program.date = sources.date;
        run_parameters p = params(export_format::xlsx);
        p.output_file = q(dir / "ahead.xlsx");
        ASSERT_TRUE(export_statistics(dev, p, program));
        p.output_file = q(dir / "single.xlsx");
        ASSERT_TRUE(export_statistics(dev, p, sources));
        // Both files are written anew for each date, and the ASSERTs above keep a failed export
        // from leaving the previous date's pair to be compared.
        EXPECT_TRUE(same_parts(dir / "ahead.xlsx", dir / "single.xlsx"));
    }

    // The table the reading needs is gone (another program's schema).
    sql("ALTER TABLE stat_data RENAME TO gone;");
    stat_export_sources program = archive_stat_sources();
    program.date = sources.date;
    run_parameters p = params(export_format::xlsx);
    p.output_file = q(dir / "failed.xlsx");
    // Any std::exception will do here, where other tests ask for export_failure: it is the reading
    // that fails, not the writing of a file.
    EXPECT_THROW(export_statistics(dev, p, program), std::exception);
    // Neither the file nor the one it was being written as.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind("failed.xlsx", 0), 0u) << entry.path();
}

}  // namespace
