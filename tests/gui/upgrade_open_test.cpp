// Archives of every earlier format version, small and of a plant's size,
// opened by the main window's open command (which upgrades them), and an
// upgrade of some seconds interrupted from the progress window.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "database/database.h"
#include "database/schema.h"
#include "gui/main_window.h"
#include "gui/progress_dlg.h"
#include "gui/unit_model.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/step_hold.h"
#include "support/file_facts.h"
#include "support/old_archives.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;

// Presses the progress window's Interrupt once, `after` the first look at it.
class late_interrupter {
public:
    explicit late_interrupter(std::chrono::milliseconds after) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, after] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<progress_dlg*>(w);
                if (!p || !p->isVisible() || p->interrupted()) continue;
                const auto now = std::chrono::steady_clock::now();
                if (!seen) seen = now;
                if (now - *seen < after) continue;
                p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                pressed_at = now;
                position = p->position();
            }
        });
        timer_.start();
    }
    std::optional<std::chrono::steady_clock::time_point> seen, pressed_at;
    unsigned position = 0;

private:
    QTimer timer_;
};

// Presses the progress window's Interrupt once its status line says TEXT.
class status_interrupter {
public:
    explicit status_interrupter(const QString& text) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, text] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<progress_dlg*>(w);
                if (!p || !p->isVisible() || p->interrupted()) continue;
                if (p->findChild<QLabel*>(QStringLiteral("stage"))->text() != text) continue;
                p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                pressed = true;
            }
        });
        timer_.start();
    }
    bool pressed = false;

private:
    QTimer timer_;
};

// Holds the upgrade inside its commit until released, or for at most
// `bound` (a commit on the window's thread is held that long, and lets go).
class held_commit : public step_hold {
public:
    explicit held_commit(std::chrono::seconds bound) : step_hold(bound) {
        schema_context::upgrade_commit_hook = [this] { hold(); };
    }
    ~held_commit() { schema_context::upgrade_commit_hook = nullptr; }
};

// Holds the upgrade's step NAME (schema_context::upgrade_step_hook) once
// its statements ran, until released or for at most `bound`.
class held_step : public step_hold {
public:
    held_step(std::string name, std::chrono::seconds bound) : step_hold(bound) {
        schema_context::upgrade_step_hook = [this, name](const std::string& step) {
            if (step == name) hold();
        };
    }
    ~held_step() { schema_context::upgrade_step_hook = nullptr; }
};

// What the file holds, by SQL: its version, its tables and their rows.
std::string file_state(const fs::path& file) {
    const std::string tables =
        old_archives::query(file, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master "
                                  "WHERE type = 'table' ORDER BY name)");
    std::string counts = "SELECT value FROM meta WHERE name = 'version'";
    std::string name;
    for (std::istringstream in(tables); in >> name;)
        if (name != "sqlite_sequence") counts += "; SELECT '" + name + "', count(*) FROM " + name;
    return tables + "\n" + old_archives::query(file, counts);
}

// What the progress window showed while the commit was held.
struct commit_seen {
    int turns = 0;  // of the event loop, inside the commit
    bool busy = false, stop_offered = true;
    QString stage;

    void note(const progress_dlg& p) {
        const box_seen box = box_seen::of(p);
        busy = box.busy;
        stop_offered = box.stop_offered;
        stage = box.stage;
    }
};

}  // namespace

class upgrade_open_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { db().close(); }

    void old_versions_open_upgraded_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("rows");
        for (const auto& c : old_archives::upgrade_cases(2'000, 200'000))
            QTest::newRow(QStringLiteral("%1, %2 rows").arg(schema_versions[c.index]).arg(c.rows).toUtf8())
                << c.index << static_cast<int>(c.rows);
    }
    void old_versions_open_upgraded() {
        QFETCH(int, index);
        QFETCH(int, rows);
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, index, rows);
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        w.open_database_file(QString::fromStdString(file.string()));
        QVERIFY(prompt.messages().empty());
        QCOMPARE(db().file_name(), file);
        QCOMPARE(w.model()->rowCount(), 1);
        db().close();
        QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(index, rows));
    }

    // {2.1, the old layout} upgraded: while the commit is held, the window
    // goes on (its loop turns, counted inside the commit), its gauge busy
    // with the step's text and no stop offered; once the commit is let go
    // the archive opens upgraded.
    void the_window_goes_on_through_the_commit_data() {
        QTest::addColumn<int>("index");
        QTest::newRow("2.1") << 3;
        QTest::newRow("1.0") << 1;
    }
    void the_window_goes_on_through_the_commit() {
        QFETCH(int, index);
        constexpr long rows = 2'000;
        constexpr int wanted_turns = 20;
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, index, rows);
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        held_commit hold(std::chrono::seconds(20));
        commit_seen seen;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!hold.inside()) return;
            if (++seen.turns == 1) {
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (auto* p = qobject_cast<progress_dlg*>(top); p && p->isVisible()) seen.note(*p);
            }
            if (seen.turns >= wanted_turns) hold.release();
        });
        look.start();
        w.open_database_file(QString::fromStdString(file.string()));
        look.stop();
        QVERIFY2(seen.turns >= wanted_turns,
                 qPrintable(QStringLiteral("the window's loop turned %1 times inside the commit").arg(seen.turns)));
        QVERIFY(seen.busy);
        QCOMPARE(seen.stage, QStringLiteral("Запись обновлённого файла БД"));
        QVERIFY(!seen.stop_offered);
        QVERIFY(prompt.messages().empty());
        QCOMPARE(db().file_name(), file);
        db().close();
        QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(index, rows));
    }

    // Each step of the upgrade held on its thread: the window goes on (its
    // loop turns, counted while the step is held), its gauge busy (a
    // counted step once still for a second), a stop offered before the
    // commit alone. A stop then rolls the upgrade back: the file's data as
    // it was, told as a stop, not as an error; a step let go ends in the
    // upgraded archive.
    void every_step_goes_on_with_the_window_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stoppable");
        QTest::addColumn<bool>("press");
        QTest::newRow("2.1, the cache's rebuild, stopped") << 3 << QStringLiteral("2.2") << QString() << true << true;
        QTest::newRow("2.1, the cache's drop, stopped") << 3 << QStringLiteral("2.3") << QString() << true << true;
        QTest::newRow("2.1, the cache's drop, let go") << 3 << QStringLiteral("2.3") << QString() << true << false;
        QTest::newRow("1.0, the events' move, stopped") << 1 << QStringLiteral("events") << QString() << true << true;
        QTest::newRow("1.0, the compaction, let go")
            << 1 << QStringLiteral("compaction") << QStringLiteral("Сжатие файла БД") << true << false;
        QTest::newRow("2.1, the checkpoint") << 3 << QStringLiteral("checkpoint") << QStringLiteral("Запись обновлённого файла БД") << false << false;
    }
    void every_step_goes_on_with_the_window() {
        QFETCH(int, index);
        QFETCH(QString, step);
        QFETCH(QString, text);
        QFETCH(bool, stoppable);
        QFETCH(bool, press);
        constexpr long rows = 2'000;
        constexpr int wanted_turns = 20;
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, index, rows);
        const std::string before = file_state(file);
        const std::string bytes_before = read_file(file);
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        held_step hold(step.toStdString(), std::chrono::seconds(20));
        commit_seen seen;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!hold.inside()) return;
            ++seen.turns;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<progress_dlg*>(top);
                if (!p || !p->isVisible()) continue;
                seen.note(*p);
                // A counted step shows busy once it stood still a second.
                if (seen.turns < wanted_turns || !seen.busy) return;
                if (press && seen.stop_offered) p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                hold.release();
            }
        });
        look.start();
        w.open_database_file(QString::fromStdString(file.string()));
        look.stop();
        QVERIFY2(seen.turns >= wanted_turns,
                 qPrintable(QStringLiteral("the window's loop turned %1 times inside the step").arg(seen.turns)));
        QVERIFY(seen.busy);
        QCOMPARE(seen.stage, text);
        QCOMPARE(seen.stop_offered, stoppable);
        const auto shown = prompt.messages();
        if (press) {
            QVERIFY2(shown.size() == 1, qPrintable(prompt.asked_lines()));
            QCOMPARE(shown[0].icon, QMessageBox::Information);
            QCOMPARE(shown[0].title, QStringLiteral("Открытие базы данных..."));
            QCOMPARE(shown[0].text, QStringLiteral("Операция прервана пользователем"));
            QVERIFY(!db().is_open());
            QCOMPARE(file_state(file), before);
            QVERIFY(read_file(file) == bytes_before);
            for (const char* side : {"-journal", "-wal", "-shm"}) QVERIFY(!fs::exists(fs::path(file).concat(side)));
            return;
        }
        QVERIFY2(shown.empty(), qPrintable(prompt.asked_lines()));
        QCOMPARE(db().file_name(), file);
        db().close();
        QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(index, rows));
    }

    // Pressed while one long statement of the move runs: it stops there.
    void interrupted_upgrade_leaves_the_file_as_it_was() {
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, 1, 600'000);
        const std::string before = read_file(file);
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        late_interrupter press(std::chrono::milliseconds(300));
        w.open_database_file(QString::fromStdString(file.string()));
        const auto returned = std::chrono::steady_clock::now();
        QVERIFY(press.pressed_at);
        const auto shown = prompt.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].text, QStringLiteral("Операция прервана пользователем"));
        QCOMPARE(shown[0].icon, QMessageBox::Information);
        QVERIFY(!db().is_open());
        QVERIFY(read_file(file) == before);
        for (const char* side : {"-journal", "-wal", "-shm"}) QVERIFY(!fs::exists(fs::path(file).concat(side)));
        // Answered within the statement it was pressed in (the whole move
        // lasts some seconds), before the move's last step.
        QVERIFY(returned - *press.pressed_at < std::chrono::seconds(3));
        QVERIFY(press.position < 6);
        QCOMPARE(old_archives::query(file, "SELECT value FROM meta WHERE name = 'version'; PRAGMA quick_check;"),
                 std::string("1.0\nok"));
    }

    // Pressed during the compaction that follows the committed move: the
    // file is upgraded already, so it opens, in WAL mode, only uncompacted,
    // and the window warns of that rather than saying it was interrupted. The
    // press lands at the compaction's first look at the window; a file whose
    // compaction ends before its next look is made larger.
    void interrupted_compaction_opens_the_upgraded_archive() {
        for (long rows = 50'000;; rows *= 2) {
            QTemporaryDir folder;
            const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
            old_archives::build(file, 1, rows);
            main_window w({QStringLiteral("tamri_qt")});
            scripted_prompt prompt;
            status_interrupter press(QStringLiteral("Сжатие файла БД"));
            w.open_database_file(QString::fromStdString(file.string()));
            QCOMPARE(db().file_name(), file);
            QCOMPARE(w.model()->rowCount(), 1);
            db().close();
            QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(1, rows));
            const auto shown = prompt.messages();
            if (shown.empty()) {
                QVERIFY2(rows < 2'000'000, "the compaction never looked at the window twice");
                QCOMPARE(old_archives::query(file, "PRAGMA journal_mode; PRAGMA auto_vacuum;"), std::string("wal\n1"));
                continue;
            }
            QVERIFY(press.pressed);
            QCOMPARE(shown.size(), std::size_t{1});
            QCOMPARE(shown[0].icon, QMessageBox::Warning);
            QCOMPARE(shown[0].text, QStringLiteral("Файл БД %1 обновлён до формата 2.5, но не сжат: сжатие остановлено "
                                                   "пользователем")
                                        .arg(QString::fromStdString(file.string())));
            QCOMPARE(old_archives::query(file, "PRAGMA journal_mode; PRAGMA auto_vacuum;"), std::string("wal\n0"));
            for (const char* side : {"-journal", "-wal", "-shm"}) QVERIFY(!fs::exists(fs::path(file).concat(side)));
            return;
        }
    }

    // Pressed once the compaction's VACUUM has ended, before its thread
    // does: the file is compacted, and the window says nothing of a stop.
    void a_stop_as_the_compaction_ends_finds_it_done() {
        QTemporaryDir folder;
        const fs::path file = fs::path(folder.path().toStdString()) / "old.tdb";
        old_archives::build(file, 1, 2'000);
        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        held_step hold("compaction", std::chrono::seconds(20));
        bool pressed = false;
        QTimer look;
        look.setInterval(0);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (!hold.inside()) return;
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* p = qobject_cast<progress_dlg*>(top);
                if (!p || !p->isVisible() || pressed) continue;
                p->findChild<QPushButton*>(QStringLiteral("interrupt"))->click();
                pressed = true;
            }
            if (pressed) hold.release();
        });
        look.start();
        w.open_database_file(QString::fromStdString(file.string()));
        look.stop();
        QVERIFY(pressed);
        QVERIFY2(prompt.messages().empty(), qPrintable(prompt.asked_lines()));
        QCOMPARE(db().file_name(), file);
        QCOMPARE(w.model()->rowCount(), 1);
        db().close();
        QCOMPARE(old_archives::upgraded_state(file), old_archives::expected_state(1, 2'000));
        QCOMPARE(old_archives::query(file, "PRAGMA journal_mode; PRAGMA auto_vacuum;"), std::string("wal\n1"));
    }
};

TAMRI_GUI_TEST("upgrade_open_test", upgrade_open_test);
#include "upgrade_open_test.moc"
