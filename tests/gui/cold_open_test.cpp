// An archive of many events opened by the main window from the disk, its
// pages not in the OS cache: the window answers all through the open's check
// of the pages, its box showing a busy gauge; the tree comes within twice
// what one reading of the file in order and the check of the cached file
// take; and Прервать during the check stops the open, the window as before.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "database/database.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/unit_model.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "support/cold_archive.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Some hundred MB: its check from the disk lasts seconds, its build (SQL in
// a process of its own) a few.
constexpr long event_count = 1'000'000;
// The longest the window may go without its event loop running.
constexpr std::chrono::milliseconds longest_gap_allowed{200};

database& db() { return database::instance(); }

QString name_of(const fs::path& p) { return QString::fromStdString(p.string()); }

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// One reading of the file in its order, as `cat file >/dev/null`.
void read_through(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> block(4 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

// The check of the pages as the open makes it, through a small cache.
std::string quick_check(const fs::path& file) {
    sqlite3* h = nullptr;
    std::string result;
    if (sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_exec(h, "PRAGMA cache_size = -2048", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return result;
}

// The event loop's turns while the open's progress box is up, from its first
// sight to its end: a timer's ticks every 10 ms, the longest time without
// one, and what the box showed. The box is pressed Прервать once it has been
// seen for `press_after`.
class loop_watch {
public:
    explicit loop_watch(std::optional<std::chrono::milliseconds> press_after = std::nullopt) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, press_after] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<progress_dlg*>(w);
                if (!p || !p->isVisible()) continue;
                const auto now = clock_type::now();
                if (!box_seen) {
                    box_seen = now;
                    // Its end is the last turn: it ends as the open returns.
                    QObject::connect(p, &QObject::destroyed, &timer_, [this] {
                        note_turn();
                        box_ended = true;
                    });
                }
                note_turn();
                titles << p->windowTitle();
                const auto* gauge = p->findChild<QProgressBar*>(QStringLiteral("progress"));
                busy_gauge = busy_gauge || (gauge->minimum() == 0 && gauge->maximum() == 0);
                if (press_after && !pressed_at && now - *box_seen >= *press_after) {
                    p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                    pressed_at = now;
                }
            }
        });
        timer_.start();
    }

    std::chrono::milliseconds longest_gap() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_);
    }

    QStringList titles;
    bool busy_gauge = false, box_ended = false;
    std::optional<clock_type::time_point> box_seen, pressed_at;

private:
    void note_turn() {
        const auto now = clock_type::now();
        if (last_) longest_ = std::max(longest_, now - *last_);
        last_ = now;
    }

    QTimer timer_;
    std::optional<clock_type::time_point> last_;
    clock_type::duration longest_{};
};

}  // namespace

class cold_open_test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(folder.isValid());
        cold_archive::build(large, event_count);
        cold_archive::build(other, 10);
        QVERIFY(cold_archive::drop_pages(large));
        if (cold_archive::resident_share(large) > 0.1)
            QSKIP("this folder's file system keeps its files in memory: no open from the disk to try");
    }
    void cleanup() { db().close(); }

    void opens_answering_and_in_time() {
        // The reference: one reading from the disk in order, then the check
        // of the file the cache now holds.
        QVERIFY(cold_archive::drop_pages(large));
        const auto read_start = clock_type::now();
        read_through(large);
        const double read_s = seconds_since(read_start);
        const auto check_start = clock_type::now();
        QCOMPARE(quick_check(large), std::string("ok"));
        const double check_s = seconds_since(check_start);

        main_window w({QStringLiteral("tamri_qt")});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        scripted_prompt prompt;
        QVERIFY(cold_archive::drop_pages(large));
        QVERIFY(cold_archive::resident_share(large) < 0.1);
        loop_watch watch;
        const auto open_start = clock_type::now();
        w.open_database_file(name_of(large));
        const double open_s = seconds_since(open_start);

        QVERIFY2(prompt.messages().empty(), qPrintable(prompt.asked_lines()));
        QCOMPARE(db().file_name(), large);
        QCOMPARE(w.model()->rowCount(), 1);
        const QString figures = QStringLiteral("%1 events: read in order %2 s, check of the cached file %3 s; "
                                               "open from the disk %4 s, longest gap of the event loop %5 ms")
                                    .arg(event_count)
                                    .arg(read_s, 0, 'f', 3)
                                    .arg(check_s, 0, 'f', 3)
                                    .arg(open_s, 0, 'f', 3)
                                    .arg(watch.longest_gap().count());
        qInfo("%s", qPrintable(figures));
        QVERIFY2(watch.longest_gap() <= longest_gap_allowed, qPrintable(figures));
        QVERIFY2(open_s <= 2 * (read_s + check_s), qPrintable(figures));
        QVERIFY(watch.box_ended);
        QVERIFY(watch.titles.contains(QStringLiteral("Открытие базы данных...")));
        QVERIFY(watch.busy_gauge);
    }

    void interrupt_during_the_check_data() {
        QTest::addColumn<bool>("other_open");
        QTest::newRow("no archive open before") << false;
        QTest::newRow("another archive open before") << true;
    }
    void interrupt_during_the_check() {
        QFETCH(bool, other_open);
        main_window w({QStringLiteral("tamri_qt")});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        scripted_prompt prompt;
        if (other_open) {
            w.open_database_file(name_of(other));
            QCOMPARE(db().file_name(), other);
        }
        const QString title_before = w.windowTitle();
        QVERIFY(cold_archive::drop_pages(large));
        loop_watch watch(std::chrono::milliseconds(50));
        w.open_database_file(name_of(large));
        const auto returned = clock_type::now();

        QVERIFY(watch.pressed_at);
        QVERIFY(watch.box_ended);
        const auto shown = prompt.messages();
        QVERIFY2(shown.size() == 1, qPrintable(prompt.asked_lines()));
        QCOMPARE(shown[0].text, QStringLiteral("Операция прервана пользователем"));
        if (other_open) {
            QCOMPARE(db().file_name(), other);
            QCOMPARE(w.model()->rowCount(), 1);
        } else {
            QVERIFY(!db().is_open());
            QCOMPARE(w.model()->rowCount(), 0);
        }
        QCOMPARE(w.windowTitle(), title_before);
        for (const char* side : {"-wal", "-shm"}) QVERIFY(!fs::exists(fs::path(large).concat(side)));
        // Stopped where it was, not at the end of the check (seconds from
        // the disk).
        QVERIFY2(returned - *watch.pressed_at < std::chrono::seconds(5),
                 qPrintable(QStringLiteral("%1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                            returned - *watch.pressed_at)
                                                            .count())));
        QVERIFY(watch.longest_gap() <= longest_gap_allowed);
    }

private:
    QTemporaryDir folder;
    const fs::path large = fs::path(folder.path().toStdString()) / "large.tdb";
    const fs::path other = fs::path(folder.path().toStdString()) / "other.tdb";
};

TAMRI_GUI_TEST("cold_open_test", cold_open_test);
#include "cold_open_test.moc"
