// The trends CSV export of the main window on a real archive: the rows of a
// second_ticks's grid over hours in which the clocks change, against a table made
// here from the stored samples and the C library's own reading of the zone;
// the writing on a thread of its own, held by the export's hook, with the
// window served; and a stop that publishes nothing and says so.
#include <QFile>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/trend.h"
#include "core/trend_data.h"
#include "database/database.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/held_export.h"
#include "harness/scripted_prompt.h"
#include "support/folder_listing.h"

namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::optional<std::string>)

namespace {

constexpr std::int64_t second_ticks = duration::ticks_per_second;

// The zone of the C library for one test: a zone's name, none (the
// machine's own, /etc/localtime), or as the process runs.
class zone_as {
public:
    explicit zone_as(const std::optional<std::string>& zone) {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        if (!zone) return;
        if (zone->empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", zone->c_str(), 1);
        ::tzset();
    }
    ~zone_as() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    zone_as(const zone_as&) = delete;
    zone_as& operator=(const zone_as&) = delete;

private:
    std::optional<std::string> saved_;
};

// The calendar fields of a timestamp's ticks (local time, counted from
// 1601-01-01), by the standard library's civil calendar.
std::tm fields_of(std::int64_t ticks) {
    using namespace std::chrono;
    const std::int64_t seconds = ticks / second_ticks;
    const year_month_day day{sys_days{year{1601} / January / 1} + days{seconds / 86400}};
    std::tm tm{};
    tm.tm_year = int(day.year()) - 1900;
    tm.tm_mon = int(unsigned(day.month())) - 1;
    tm.tm_mday = int(unsigned(day.day()));
    tm.tm_hour = int(seconds % 86400 / 3600);
    tm.tm_min = int(seconds % 3600 / 60);
    tm.tm_sec = int(seconds % 60);
    return tm;
}

// "dd.mm.yyyy,hh:mm:ss.zzz" of a local time, or "," for one the clocks of
// the zone skip: a time the C library does not give back as it was asked.
std::string date_and_time(std::int64_t ticks) {
    const std::tm asked = fields_of(ticks);
    std::tm tm = asked;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm back{};
    localtime_r(&t, &back);
    if (back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon || back.tm_mday != asked.tm_mday ||
        back.tm_hour != asked.tm_hour || back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec)
        return ",";
    char text[80];  // room for any int the compiler sees, not only the date's
    std::snprintf(text, sizeof text, "%02d.%02d.%04d,%02d:%02d:%02d.%03d", asked.tm_mday, asked.tm_mon + 1,
                  asked.tm_year + 1900, asked.tm_hour, asked.tm_min, asked.tm_sec,
                  int(ticks % second_ticks / 10'000));
    return text;
}

// Two trends over [from, to]: "Тренд 1" every second_ticks holding a sample every
// 3 s, "Тренд 2" a discrete one every 2 s holding one every 4 s.
struct stored_trends {
    std::int64_t from = 0, to = 0;
    std::map<std::int64_t, float> analog, discrete;

    stored_trends(std::int64_t from_, std::int64_t to_) : from(from_), to(to_) {
        for (std::int64_t t = from, i = 0; t <= to; t += 3 * second_ticks, ++i) analog[t] = float(i % 41) * 0.25f - 3;
        for (std::int64_t t = from, i = 0; t <= to; t += 4 * second_ticks, ++i) discrete[t] = float(i / 3 % 2);
    }

    void store(const fs::path& file) const {
        build_archive(file, {{L"Котёл", 0, 2, 0}});
        database& db = database::instance();
        db.open(file, nullptr);
        auto part = db.devices()[0].get_trend_groups();
        part->records[0].info.period = duration(0, 0, 0, 1);
        part->records[1].info.period = duration(0, 0, 0, 2);
        part->records[1].info.discrete = true;
        db.write_trend_groups(*part);
        const auto write = [&](trend_record& r, const std::map<std::int64_t, float>& values) {
            std::vector<trend_sample> samples;
            for (const auto& [t, v] : values) samples.push_back({timestamp(t), v});
            db.write_trend_page(r, samples.data(), int(samples.size()));
        };
        write(part->records[0], analog);
        write(part->records[1], discrete);
        db.close();
    }

    // The file the export of [from, to] on the second_ticks's grid is.
    QByteArray csv() const {
        std::string text = "\xEF\xBB\xBF" "Дата,Время,Тренд 1,Тренд 2\r\n";
        for (std::int64_t t = from; t <= to; t += second_ticks) {
            text += date_and_time(t) + ',';
            if (const auto a = analog.find(t); a != analog.end()) {
                char value[32];
                std::snprintf(value, sizeof value, "%8g", double(a->second));
                text += value;
            }
            text += ',';
            if (const auto d = discrete.find(t); d != discrete.end())
                text += d->second > std::numeric_limits<double>::epsilon() ? "вкл" : "откл";
            text += "\r\n";
        }
        return QByteArray::fromStdString(text);
    }
    std::size_t rows() const { return std::size_t((to - from) / second_ticks) + 1; }
};

QByteArray read_file(const fs::path& name) {
    QFile f(QString::fromStdString(name.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The main window on the archive, its device's trends shown.
std::unique_ptr<main_window> window_on(const fs::path& archive) {
    auto w = std::make_unique<main_window>(
        QStringList{QStringLiteral("tamri_qt"), QString::fromStdString(archive.string())});
    w->resize(1000, 700);
    w->project_tree()->setCurrentIndex(w->model()->index(0, 0, w->model()->index(0, 0)));
    return w;
}

// Export, CSV, into FILE over [from, to].
void export_to(main_window& w, scripted_prompt& answers, const fs::path& file, std::int64_t from, std::int64_t to) {
    answers.files.push_back(QString::fromStdString(file.string()));
    answers.filters.push_back(QStringLiteral("CSV files (*.csv)"));
    answers.dialogs.push_back([from, to](QDialog& d) {
        auto& range = dynamic_cast<export_trend_dialog&>(d);
        range.begin_time = timestamp(from);
        range.end_time = timestamp(to);
        return int(QDialog::Accepted);
    });
    w.on_export();
}

qint64 at(int year, int month, int day, int hour) { return timestamp(year, month, day, hour, 0, 0).ticks(); }

}  // namespace

class trends_export_test : public QObject {
    Q_OBJECT

    test_folder folder;

private slots:
    // Hours in which the clocks go forward (their times skipped have no
    // date and time) or back, in zones with and without such changes; the
    // writer held half-way while the window's loop turns.
    void a_finished_export_is_the_stored_table_data() {
        QTest::addColumn<std::optional<std::string>>("zone");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        using zone = std::optional<std::string>;
        QTest::newRow("Berlin, forward") << zone("Europe/Berlin") << at(2024, 3, 31, 0) << at(2024, 3, 31, 5);
        QTest::newRow("Berlin, back") << zone("Europe/Berlin") << at(2024, 10, 27, 0) << at(2024, 10, 27, 5);
        QTest::newRow("New York, forward") << zone("America/New_York") << at(2024, 3, 10, 0) << at(2024, 3, 10, 5);
        QTest::newRow("New York, back") << zone("America/New_York") << at(2024, 11, 3, 0) << at(2024, 11, 3, 4);
        QTest::newRow("Lord Howe, half an hour forward")
            << zone("Australia/Lord_Howe") << at(2024, 10, 5, 23) << at(2024, 10, 6, 4);
        QTest::newRow("Lord Howe, half an hour back")
            << zone("Australia/Lord_Howe") << at(2024, 4, 7, 0) << at(2024, 4, 7, 3);
        // Moscow's clocks went forward in 2010, as Berlin's did.
        QTest::newRow("the process's zone") << zone() << at(2010, 3, 28, 0) << at(2010, 3, 28, 5);
        QTest::newRow("the machine's zone") << zone("") << at(2010, 3, 28, 0) << at(2010, 3, 28, 5);
    }
    void a_finished_export_is_the_stored_table() {
        QFETCH(std::optional<std::string>, zone);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        const zone_as local(zone);
        const stored_trends trends(from, to);
        const fs::path archive = folder / "trends.tdb", file = folder / "trends.csv";
        trends.store(archive);
        const auto w = window_on(archive);
        std::function<void()> release;
        held_writer held(trends.rows() / 2, 10, [&] { release(); });
        release = [&held] { held.release(); };
        scripted_prompt answers;
        export_to(*w, answers, file, from, to);
        QVERIFY2(answers.messages().empty(), qPrintable(answers.asked_lines()));
        const QByteArray written = read_file(file), expected = trends.csv();
        // The first line that differs, rather than the two files.
        if (written != expected) {
            const QList<QByteArray> a = written.split('\n'), b = expected.split('\n');
            for (int i = 0; i < std::min(a.size(), b.size()); ++i) QCOMPARE(a[i], b[i]);
            QCOMPARE(a.size(), b.size());
        }
        QVERIFY2(held.turns() >= 10,
                 qPrintable(QStringLiteral("the window's loop turned %1 times while the export was held")
                                .arg(held.turns())));
    }

    // Прервать pressed while the writer is held half-way: no file, a file of
    // that name already there stays as it was, and the user is told.
    void a_stop_publishes_nothing_data() {
        QTest::addColumn<bool>("older");
        QTest::newRow("a new name") << false;
        QTest::newRow("a file of that name there") << true;
    }
    void a_stop_publishes_nothing() {
        QFETCH(bool, older);
        const qint64 from = at(2024, 3, 5, 0), to = at(2024, 3, 5, 2);
        const stored_trends trends(from, to);
        const fs::path archive = folder / "trends.tdb", out = folder / (older ? "stop_older" : "stop_new"),
                       file = out / "trends.csv";
        trends.store(archive);
        fs::create_directories(out);
        if (older) std::ofstream(file) << "older";
        const auto before = support::folder_listing(out);
        const auto w = window_on(archive);
        held_writer held(trends.rows() / 2, 10, press_interrupt);
        scripted_prompt answers;
        export_to(*w, answers, file, from, to);
        QCOMPARE(support::folder_listing(out), before);
        const auto shown = answers.messages();
        QVERIFY2(shown.size() == 1, qPrintable(answers.asked_lines()));
        QCOMPARE(shown[0].icon, QMessageBox::Information);
        QCOMPARE(shown[0].title, QStringLiteral("Экспорт"));
        QCOMPARE(shown[0].text, QStringLiteral("Экспорт прерван: файл %1 не записан.")
                                    .arg(QString::fromStdString(file.string())));
        QVERIFY2(held.turns() >= 10,
                 qPrintable(QStringLiteral("the window's loop turned %1 times while the export was held")
                                .arg(held.turns())));
    }
};

TAMRI_GUI_TEST("trends_export_test", trends_export_test);
#include "trends_export_test.moc"
