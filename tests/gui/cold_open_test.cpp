// An archive of many events opened by the main window from the disk, its
// pages not in the OS cache: the window answers all through the open's check
// of the pages, its box showing a busy gauge; the program started on it reads
// it into the OS cache while it makes its window; and Прервать during the
// check stops the open, the window as before. How long the open takes is the
// bench's (bench_gui_events): on a busy machine a time says more of the
// other work than of the program.
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "database/database.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/unit_model.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "support/cold_archive.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Some hundred MB: its check from the disk lasts seconds, its build (SQL in
// a process of its own) a few.
constexpr long event_count = 1'000'000;
// The longest the window may go without its event loop running.
constexpr std::chrono::milliseconds longest_gap_allowed{200};

QString name_of(const fs::path& p) { return QString::fromStdString(p.string()); }

// How long the calling thread has been ready to run but waiting for a
// processor, as the system counts it; zero where it does not.
clock_type::duration waited_for_processor() {
    std::ifstream in("/proc/thread-self/schedstat");
    std::int64_t running_ns = 0, waiting_ns = 0;
    in >> running_ns >> waiting_ns;
    return in ? std::chrono::duration_cast<clock_type::duration>(std::chrono::nanoseconds(waiting_ns))
              : clock_type::duration{};
}

// The event loop's turns while the open's progress box is up, from its first
// sight to its end: a timer's ticks every 10 ms, the longest time without
// one, and what the box showed. The box is pressed Прервать once it has been
// seen for `press_after`. A gap less the time the thread was kept waiting
// for a processor meanwhile (the other work of a busy machine) is the
// program's own: that is what it must keep short.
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
        return std::chrono::duration_cast<std::chrono::milliseconds>(longest_own_);
    }

    // The gaps, the loop's whole and its own, in figures.
    QString figures() const {
        const auto ms = [](clock_type::duration d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        return QStringLiteral("longest gap of the event loop %1 ms, of which its own %2 ms (allowed %3 ms); "
                              "the longest whole gap %4 ms")
            .arg(ms(longest_own_whole_))
            .arg(ms(longest_own_))
            .arg(longest_gap_allowed.count())
            .arg(ms(longest_whole_));
    }

    QStringList titles;
    bool busy_gauge = false, box_ended = false;
    std::optional<clock_type::time_point> box_seen, pressed_at;

private:
    void note_turn() {
        const auto now = clock_type::now();
        const auto waited = waited_for_processor();
        if (last_) {
            const auto whole = now - *last_, own = whole - (waited - waited_);
            longest_whole_ = std::max(longest_whole_, whole);
            if (own > longest_own_) {
                longest_own_ = own;
                longest_own_whole_ = whole;
            }
        }
        last_ = now;
        waited_ = waited;
    }

    QTimer timer_;
    std::optional<clock_type::time_point> last_;
    clock_type::duration waited_{}, longest_whole_{}, longest_own_{}, longest_own_whole_{};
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

    void opens_answering() {
        main_window w({QStringLiteral("tamri_qt")});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        scripted_prompt prompt;
        QVERIFY(cold_archive::drop_pages(large));
        QVERIFY(cold_archive::resident_share(large) < 0.1);
        loop_watch watch;
        w.open_database_file(name_of(large));

        QVERIFY2(prompt.messages().empty(), qPrintable(prompt.asked_lines()));
        QCOMPARE(db().file_name(), large);
        QCOMPARE(w.model()->rowCount(), 1);
        qInfo("%ld events: %s", event_count, qPrintable(watch.figures()));
        QVERIFY2(watch.longest_gap() <= longest_gap_allowed, qPrintable(watch.figures()));
        QVERIFY(watch.box_ended);
        QVERIFY(watch.titles.contains(QStringLiteral("Открытие базы данных...")));
        QVERIFY(watch.busy_gauge);
    }

    // The program started on the archive makes and paints its window before
    // the open begins: the archive is read meanwhile, not only once the open
    // has begun (from the disk the start took its time before any of the
    // archive was read, where the console reads it at once).
    void reads_the_archive_while_it_starts() {
        scripted_prompt prompt;
        QVERIFY(cold_archive::drop_pages(large));
        QVERIFY(cold_archive::resident_share(large) < 0.1);
        const std::unique_ptr<main_window> w = start_main_window({QStringLiteral("tamri_qt"), name_of(large)});
        // No event processed: the window has not painted itself, and the
        // open has not begun.
        const auto given_up = clock_type::now() + std::chrono::seconds(30);
        double share = 0;
        while ((share = cold_archive::resident_share(large)) < 0.9 && clock_type::now() < given_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY2(share >= 0.9, qPrintable(QStringLiteral("%1 of the archive in the OS cache").arg(share)));
        QVERIFY(!db().is_open());
        QTRY_COMPARE_WITH_TIMEOUT(db().file_name(), large, 60'000);
        QTRY_COMPARE_WITH_TIMEOUT(w->model()->rowCount(), 1, 60'000);
        QVERIFY2(prompt.messages().empty(), qPrintable(prompt.asked_lines()));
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
        qInfo("%s", qPrintable(watch.figures()));
        QVERIFY2(watch.longest_gap() <= longest_gap_allowed, qPrintable(watch.figures()));
    }

private:
    QTemporaryDir folder;
    const fs::path large = fs::path(folder.path().toStdString()) / "large.tdb";
    const fs::path other = fs::path(folder.path().toStdString()) / "other.tdb";
};

TAMRI_GUI_TEST("cold_open_test", cold_open_test);
#include "cold_open_test.moc"
