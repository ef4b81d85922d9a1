// The event log view in the main window over a real archive, as it reads a
// device's events: at once, or on a thread of their own (the tests lower the
// view's bound, so that a small archive takes the thread's way). A damaged
// page, met at once or on the thread, leaves the view empty for the selected
// device, saying why, with one box; Export writes nothing of another device
// under its name. The window goes on while a read runs: another node
// selected, the archive closed or another opened, the window closed, each
// stops the read or drops its rows. A read is held at a point by the
// loading's hook, never by waiting for a time.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/device.h"
#include "database/database.h"
#include "database/events_export.h"
#include "gui/application.h"
#include "gui/events_loading.h"
#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/events.h"
#include "harness/gui_test.h"
#include "harness/held_read.h"
#include "harness/scripted_prompt.h"
#include "support/damaged_pages.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/folder_listing.h"
#include "support/owner_program.h"
#include "support/process_locks.h"
#include "support/program_archive.h"

namespace {

namespace fs = std::filesystem;


constexpr int boiler_events = 54;
constexpr int pump_events = 600;

QString boiler_text(int i) { return QStringLiteral("Пуск котла, контур %1").arg(i); }
QString pump_text(int i) { return QStringLiteral("Останов насоса, задвижка %1").arg(i); }

// "Котёл" with 54 events and "Насос" with 600, the pump's rows after the
// boiler's in the table, so that pages holding only the pump's rows exist;
// the pump first in the tree when `pump_first`. The boiler has a trend group.
void build_loaded_logs(const fs::path& file, bool pump_first = false) {
    const test_device boiler{L"Котёл", 1}, pump{L"Насос"};
    build_archive(file, pump_first ? std::vector<test_device>{pump, boiler} : std::vector<test_device>{boiler, pump});
    db().open(file, nullptr);
    const auto device_named = [](const std::wstring& name) -> device& {
        for (device& d : db().devices())
            if (d.name() == name) return d;
        throw std::runtime_error("no such device");
    };
    const timestamp t0(2024, 3, 1);
    std::vector<stored_event> events;
    for (int i = 0; i < boiler_events; ++i)
        events.push_back({t0 + duration(0, 0, i, 0), boiler_text(i).toStdWString(), static_cast<std::uint8_t>(i % 13)});
    store_events(device_named(L"Котёл"), events, false);
    events.clear();
    for (int i = 0; i < pump_events; ++i)
        events.push_back({t0 + duration(0, 0, i, 0), pump_text(i).toStdWString(), static_cast<std::uint8_t>(i % 13)});
    store_events(device_named(L"Насос"), events, false);
    db().close();
}

const std::string pump_rows = "device_id = (SELECT id FROM device WHERE name = 'Насос')";
const std::string boiler_rows = "device_id = (SELECT id FROM device WHERE name = 'Котёл')";

// Whether the tool reads the rows' texts (the table's pages, not the index's) whole.
bool readable(const fs::path& file, const std::string& rows) {
    return old_archives::run_tool(file, "SELECT sum(length(str)) FROM event WHERE " + rows + ";").status == 0;
}

// The device's node in the tree.
QModelIndex node_of(main_window& w, const QString& name) {
    for (int row = 0; row < w.model()->rowCount(); ++row) {
        const QModelIndex index = w.model()->index(row, 0);
        if (QString::fromStdWString(w.model()->unit_of(index)->name()) == name) return index;
    }
    return {};
}

QString current_name(main_window& w) {
    return QString::fromStdWString(w.model()->unit_of(w.project_tree()->currentIndex())->name());
}

event_log_editor& events_view(main_window& w) { return *dynamic_cast<event_log_editor*>(w.editor_for(typeid(device))); }

// Lets the window run until the view's read has ended.
void wait_for_read(event_log_editor& view) {
    while (view.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

QByteArray read_file(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Exports the view's events as CSV to the file and gives its bytes (none
// when nothing was written).
QByteArray exported(main_window& w, scripted_prompt& answers, const QString& file) {
    answers.files = {file};
    w.on_export();
    return read_file(file);
}

// The lines of an events CSV file before its rows.
int head_lines() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    write_events_file(event_list(), buffer, events_format::csv);
    return static_cast<int>(bytes.count("\r\n"));
}

// The file descriptors of this process open on the file.
int descriptors_of(const fs::path& file) {
    int n = 0;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(fd.path(), ec) == fs::canonical(file)) ++n;
    }
    return n;
}

// The archive with the pump first, its owner's, which another user may
// only read.
struct others_plant {
    others_plant() {
        fs::permissions(folder.path().toStdString(), fs::perms(0755));
        build_loaded_logs(file, true);
        fs::permissions(file, fs::perms(0644));
    }
    test_folder folder;
    const fs::path file = folder / "plant.tdb";
};

// "<device shown> <rows> events".
std::string shown_events(main_window& w, event_log_editor& view) {
    return current_name(w).toStdString() + " " + std::to_string(view.model()->rowCount()) + " events";
}

// The message boxes shown, each on a line of its own after a newline.
std::string boxes(const scripted_prompt& prompt) {
    std::string text;
    for (const auto& m : prompt.messages()) text += "\nbox: " + m.text.toStdString();
    return text;
}

// An archive with the pump first, and the window on it, the pump's read on
// a thread and held at its first event.
struct held_window {
    held_window() : w({QStringLiteral("tamri_qt"), text_of(file)}), view(events_view(w)) { hold.wait(); }
    static fs::path built(const fs::path& file) {
        build_loaded_logs(file, true);
        return file;
    }
    test_folder folder;
    const fs::path file = built(folder / "plant.tdb");
    read_on_a_thread thread;
    held_read hold{events_loading::point::first_event};
    scripted_prompt answers;
    main_window w;
    event_log_editor& view;
};

// Holds the read at its first event, and again once it has read both logs,
// each until released (or the read is stopped).
class read_held_twice {
public:
    using point = events_loading::point;
    read_held_twice() {
        events_loading::test_hook = [this](const events_loading& loading, point p) {
            std::atomic<bool>& released = p == point::first_event ? first_released_ : read_released_;
            held_at_ = static_cast<int>(p);
            while (!released && !loading.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held_at_ = -1;
        };
    }
    ~read_held_twice() {
        first_released_ = read_released_ = true;
        events_loading::test_hook = nullptr;
    }
    read_held_twice(const read_held_twice&) = delete;
    read_held_twice& operator=(const read_held_twice&) = delete;

    bool held_at(point p) const { return held_at_ == static_cast<int>(p); }
    void release(point p) { (p == point::first_event ? first_released_ : read_released_) = true; }

private:
    std::atomic<int> held_at_{-1};
    std::atomic<bool> first_released_{false}, read_released_{false};
};

}  // namespace

class events_loading_test : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        events_loading::test_hook = nullptr;
        db().close();
    }

    // The program's start on an archive: the window is painted before the
    // archive opens, and its tree is in use while the first device's events
    // are still being read.
    void the_window_comes_up_before_the_archive_and_its_events() {
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        build_loaded_logs(file, true);
        read_on_a_thread thread;
        held_read hold(events_loading::point::first_event);
        scripted_prompt answers;
        std::unique_ptr<main_window> w = start_main_window({QStringLiteral("tamri_qt"), text_of(file)});
        QVERIFY(w->isVisible());
        QVERIFY(!db().is_open());
        // Whether the archive was open at the window's first paint.
        std::optional<bool> open_at_first_paint;
        struct paint_watch : QObject {
            std::optional<bool>& seen;
            explicit paint_watch(std::optional<bool>& s) : seen(s) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint && !seen) seen = db().is_open();
                return false;
            }
        } watch(open_at_first_paint);
        w->installEventFilter(&watch);
        hold.wait();
        w->removeEventFilter(&watch);
        QCOMPARE(open_at_first_paint, std::optional<bool>(false));
        QCOMPARE(db().file_name(), file);
        QCOMPARE(w->model()->rowCount(), 2);
        QCOMPARE(current_name(*w), QStringLiteral("Насос"));
        event_log_editor& view = events_view(*w);
        QVERIFY(view.loading());
        // The tree answers while the read is held.
        w->project_tree()->setCurrentIndex(node_of(*w, QStringLiteral("Котёл")));
        wait_for_read(view);
        QCOMPARE(view.model()->rowCount(), boiler_events);
        QVERIFY(hold.stopped());
        QVERIFY(answers.messages().empty());
    }

    // {events} x {a damaged page} x {the first selection, a move from a
    // sound device} x {read at once, read on a thread}. A damaged file is
    // refused at its open: the damage comes after the open, and the first
    // selection is the device's own after the open's had been left.
    void a_damaged_device_shows_nothing_of_another_data() {
        QTest::addColumn<bool>("first_selection");
        QTest::addColumn<bool>("on_thread");
        for (const bool first : {true, false})
            for (const bool thread : {false, true})
                QTest::newRow(QByteArray(first ? "first selection" : "from a sound device")
                                  .append(thread ? ", on a thread" : ", at once")
                                  .constData())
                    << first << thread;
    }
    void a_damaged_device_shows_nothing_of_another() {
        QFETCH(bool, first_selection);
        QFETCH(bool, on_thread);
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        build_loaded_logs(file, first_selection);
        std::optional<read_on_a_thread> thread;
        if (on_thread) thread.emplace();

        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), text_of(file)});
        event_log_editor& view = events_view(w);
        wait_for_read(view);
        QCOMPARE(view.model()->rowCount(), first_selection ? pump_events : boiler_events);
        if (first_selection) w.project_tree()->setCurrentIndex(QModelIndex());
        QVERIFY(damaged_pages::damage_rows(file, "event", pump_rows) > 0);
        QVERIFY(readable(file, boiler_rows));
        QVERIFY(!readable(file, pump_rows));
        QVERIFY(answers.messages().empty());
        w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Насос")));
        wait_for_read(view);

        // One box, naming the device, the file and what was read.
        const auto boxes = answers.messages();
        QCOMPARE(boxes.size(), std::size_t{1});
        QCOMPARE(boxes[0].title, QStringLiteral("Ошибка"));
        QVERIFY(boxes[0].text.startsWith(
            QStringLiteral("Не удалось прочитать события устройства «Насос» из файла БД %1: ").arg(text_of(file))));
        QVERIFY(boxes[0].text.contains(QStringLiteral("database disk image is malformed")));

        // The tree, the status line and the view are on the pump; the view
        // holds nothing and says why.
        QCOMPARE(current_name(w), QStringLiteral("Насос"));
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Насос"));
        QCOMPARE(w.editor_stack()->currentWidget(), view.widget());
        QCOMPARE(view.current_unit(), w.model()->unit_of(w.project_tree()->currentIndex()));
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(view.proxy()->rowCount(), 0);
        QCOMPARE(view.system_model()->rowCount(), 0);
        QVERIFY(!view.reason_label()->isHidden());
        QCOMPARE(view.reason_label()->text(), boxes[0].text);
        QVERIFY(view.load_gauge()->isHidden());
        // Print and Export give nothing: neither a preview nor a file.
        QVERIFY(view.visible_events().empty());
        QVERIFY(!w.action(main_window::export_action)->isEnabled());
        QVERIFY(!w.action(main_window::print_action)->isEnabled());
        const std::size_t asked = answers.log.size();
        w.on_print();
        QVERIFY(exported(w, answers, folder.path() + QStringLiteral("/pump.csv")).isEmpty());
        QVERIFY(!QFile::exists(folder.path() + QStringLiteral("/pump.csv")));
        QCOMPARE(answers.log.size(), asked);

        // The boiler shows whole again, and is what Export writes.
        w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Котёл")));
        wait_for_read(view);
        QCOMPARE(view.model()->rowCount(), boiler_events);
        QVERIFY(view.reason_label()->isHidden());
        QCOMPARE(answers.messages().size(), std::size_t{1});
        QVERIFY(w.action(main_window::export_action)->isEnabled());
        const QByteArray boiler_file = exported(w, answers, folder.path() + QStringLiteral("/boiler.csv"));
        QCOMPARE(boiler_file.count("\r\n"), boiler_events + head_lines());
        for (int i = 0; i < boiler_events; ++i) QVERIFY(boiler_file.contains(boiler_text(i).toUtf8()));
        QVERIFY(!boiler_file.contains("насоса"));
        QVERIFY(db().is_open());
    }

    // The pump's oldest pages damaged while its read on the thread holds its
    // newest: the read fails part way.
    void a_read_that_fails_part_way() {
        held_window held;
        auto& [folder, file, thread, hold, answers, w, view] = held;
        QVERIFY(view.loading());
        QVERIFY(damaged_pages::damage_rows(file, "event", pump_rows + " AND num < 500") > 0);
        QVERIFY(readable(file, pump_rows + " AND num >= 500"));
        QVERIFY(answers.messages().empty());
        hold.release();
        wait_for_read(view);
        QVERIFY(!hold.stopped());

        const auto boxes = answers.messages();
        QCOMPARE(boxes.size(), std::size_t{1});
        QVERIFY(boxes[0].text.startsWith(
            QStringLiteral("Не удалось прочитать события устройства «Насос» из файла БД %1: ").arg(text_of(file))));
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(view.reason_label()->text(), boxes[0].text);
        QVERIFY(view.load_gauge()->isHidden());
        QVERIFY(view.visible_events().empty());
        QVERIFY(!w.action(main_window::export_action)->isEnabled());
        QVERIFY(exported(w, answers, folder.path() + QStringLiteral("/pump.csv")).isEmpty());
    }

    // Another node selected while a read runs, the read held at a point:
    // the read is stopped (or its rows dropped) and never shown under the
    // other node.
    void another_node_while_reading_data() {
        QTest::addColumn<int>("point");
        QTest::addColumn<QString>("node");
        const int first = int(events_loading::point::first_event), read = int(events_loading::point::read);
        QTest::newRow("another device, at its first event") << first << QStringLiteral("device");
        QTest::newRow("another device, read whole") << read << QStringLiteral("device");
        QTest::newRow("the device's trends, at its first event") << first << QStringLiteral("trends");
    }
    void another_node_while_reading() {
        QFETCH(int, point);
        QFETCH(QString, node);
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        build_loaded_logs(file);
        read_on_a_thread thread;
        held_read hold{events_loading::point(point)};
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), text_of(file)});
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        event_log_editor& view = events_view(w);
        hold.wait();

        // The boiler is being read: the view says so and shows nothing yet.
        QVERIFY(view.loading());
        QCOMPARE(view.model()->rowCount(), 0);
        QVERIFY(view.reason_label()->isVisible());
        QCOMPARE(view.reason_label()->text(), QStringLiteral("Чтение событий устройства «Котёл»…"));
        QVERIFY(view.load_gauge()->isVisible());

        if (node == QLatin1String("device")) {
            w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Насос")));
            QVERIFY(hold.stopped());
            wait_for_read(view);
            QCOMPARE(current_name(w), QStringLiteral("Насос"));
            QCOMPARE(view.model()->rowCount(), pump_events);
            const event_list shown = view.visible_events();
            QCOMPARE(shown.size(), std::size_t(pump_events));
            for (const event_record& e : shown) QVERIFY(QString::fromStdWString(e.text).startsWith("Останов насоса"));
        } else {
            const QModelIndex trends = w.model()->index(0, 0, node_of(w, QStringLiteral("Котёл")));
            w.project_tree()->setCurrentIndex(trends);
            QVERIFY(hold.stopped());
            QVERIFY(!view.loading());
            QVERIFY(w.editor_stack()->currentWidget() != view.widget());
            QCOMPARE(view.model()->rowCount(), 0);
            // Back on the boiler: read again, whole.
            w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Котёл")));
            wait_for_read(view);
            QCOMPARE(view.model()->rowCount(), boiler_events);
        }
        // Nothing of the stopped read comes later.
        QCoreApplication::processEvents();
        QVERIFY(!view.loading());
        QVERIFY(view.reason_label()->isHidden());
        QVERIFY(answers.messages().empty());
    }

    // The archive closed or replaced, or the window closed, while a read
    // runs: the read ends with them and leaves neither a connection to the
    // file nor its log and index beside it (a connection that only reads,
    // left open, would keep the log from going into the file).
    void closing_while_reading_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("the archive closed") << QStringLiteral("close");
        QTest::newRow("another archive opened") << QStringLiteral("other");
        QTest::newRow("the window closed") << QStringLiteral("window");
        QTest::newRow("the database closed under the window") << QStringLiteral("database");
    }
    void closing_while_reading() {
        QFETCH(QString, what);
        test_folder folder;
        const fs::path file = folder / "plant.tdb", other = folder / "other.tdb";
        build_loaded_logs(file);
        build_archive(other, {{L"Щит"}});
        read_on_a_thread thread;
        held_read hold(events_loading::point::first_event);
        scripted_prompt answers;
        auto w = std::make_unique<main_window>(QStringList{QStringLiteral("tamri_qt"), text_of(file)});
        event_log_editor& view = events_view(*w);
        hold.wait();
        QVERIFY(view.loading());

        if (what == QLatin1String("close")) {
            w->on_close_database();
            QVERIFY(!db().is_open());
            QVERIFY(!view.loading());
            QCOMPARE(view.model()->rowCount(), 0);
        } else if (what == QLatin1String("other")) {
            w->open_database_file(text_of(other));
            QCOMPARE(db().file_name(), other);
            wait_for_read(view);
            QCOMPARE(current_name(*w), QStringLiteral("Щит"));
            QCOMPARE(view.model()->rowCount(), 0);
        } else if (what == QLatin1String("window")) {
            w.reset();
            QVERIFY(db().is_open());
            QCOMPARE(db().read_events(db().devices()[0], false).size(), std::size_t(boiler_events));
            db().close();
        } else {
            db().close();
            QVERIFY(hold.stopped());
            QCOMPARE(descriptors_of(file), 0);
            w.reset();
        }
        QVERIFY(hold.stopped());
        QCOMPARE(descriptors_of(file), 0);
        for (const char* side : {"-wal", "-shm"}) QVERIFY(!fs::exists(fs::path(file).concat(side)));
        QVERIFY(answers.messages().empty());
    }

    // Another user reads the archive (no program of its owner has it open)
    // on a thread, and the owner's program deletes a third of the events in
    // the middle of that read: nothing read is shown, no box, and the window
    // opens the archive anew and reads the device again.
    void owner_changes_the_archive_while_a_read_runs() {
#ifdef __SANITIZE_THREAD__
        QSKIP("ThreadSanitizer starts no thread in a child forked from threads (the reader's child reads on one)");
#endif
        others_plant plant;
        const fs::path& file = plant.file;
        support::owner_program owner(file, "DELETE FROM event WHERE num % 3 = 0");
        const auto report = support::child_report(support::become_other_user, [&] {
            read_on_a_thread thread;
            std::atomic<bool> stepped{false};
            events_loading::test_hook = [&](const events_loading&, events_loading::point p) {
                if (p == events_loading::point::first_event && !stepped.exchange(true)) owner.arrive_and_wait();
            };
            scripted_prompt prompt;
            std::string seen;
            {
                main_window w({QStringLiteral("tamri_qt")});
                w.open_database_file(text_of(file));
                if (!db().read_only()) return std::string("not read as another user's");
                event_log_editor& view = events_view(w);
                seen = view.loading() ? "reading" : "not reading";
                // The read ends; what it read is shown or not, and the open anew
                // it asks for is posted.
                while (view.loading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                const int shown_then = view.model()->rowCount();
                QCoreApplication::sendPostedEvents();
                // Until the archive opened anew has been read again.
                while (!view.current_unit() || view.loading())
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                seen += ", shown then " + std::to_string(shown_then) + "; then " + current_name(w).toStdString() + ", " +
                        std::to_string(view.model()->rowCount()) + " events; " +
                        w.statusBar()->currentMessage().toStdString();
            }
            events_loading::test_hook = nullptr;
            return seen + boxes(prompt);
        });
        const bool stepped = owner.finish();
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(stepped);
        QCOMPARE(QString::fromStdString(*report),
                 QStringLiteral("reading, shown then 0; then Насос, %1 events; Файл БД %2 изменён другой "
                                "программой: открыт заново")
                     .arg(pump_events - pump_events / 3)
                     .arg(text_of(file)));
    }

    // Another user's window on an archive its owner's program has open
    // reads each device on a thread, through a connection of its own; then
    // the owner's program closes, after only reading or after writing (its
    // close would copy its log into the file). The reader's lock on the file
    // is there all the time: the owner's program does not take itself for
    // the last user, and the log and its index stay.
    void another_users_reading_keeps_its_lock_while_the_owner_closes_data() {
        QTest::addColumn<QString>("owner_sql");
        QTest::addColumn<int>("pump_rows");
        QTest::newRow("owner closes") << QStringLiteral("SELECT COUNT(*) FROM event") << pump_events;
        QTest::newRow("owner checkpoints as it closes")
            << QStringLiteral("PRAGMA wal_autocheckpoint = 0; DELETE FROM event WHERE num % 3 = 0")
            << pump_events - pump_events / 3;
    }
    void another_users_reading_keeps_its_lock_while_the_owner_closes() {
#ifdef __SANITIZE_THREAD__
        QSKIP("ThreadSanitizer starts no thread in a child forked from threads (the reader's child reads on one)");
#endif
        QFETCH(QString, owner_sql);
        QFETCH(int, pump_rows);
        others_plant plant;
        const fs::path& file = plant.file;
        support::owner_program owner(file, owner_sql.toStdString(), support::owner_program::closes_at_the_next_point);
        const auto report = support::child_report(support::become_other_user, [&] {
            if (!owner.arrive_and_wait()) return std::string("no owner");
            read_on_a_thread thread;
            scripted_prompt prompt;
            std::string seen;
            const auto locks = [&] { return std::to_string(support::locks_held(::getpid(), file)); };
            {
                main_window w({QStringLiteral("tamri_qt")});
                w.open_database_file(text_of(file));
                if (!db().read_only()) return std::string("not read as another user's");
                event_log_editor& view = events_view(w);
                seen = "open: " + locks();
                wait_for_read(view);
                seen += ", " + current_name(w).toStdString() + " read: " + locks();
                w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Котёл")));
                wait_for_read(view);
                seen += ", " + current_name(w).toStdString() + " read: " + locks();
                if (!owner.arrive_and_wait()) return seen + "; no owner at its close";
                seen += ", owner closed: " + locks() + ";";
                for (const auto& name : support::names_in(plant.folder.path().toStdString())) seen += " " + name;
                w.project_tree()->setCurrentIndex(node_of(w, QStringLiteral("Насос")));
                wait_for_read(view);
                seen += "; " + shown_events(w, view);
            }
            return seen + boxes(prompt);
        });
        const bool closed = owner.finish();
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(closed);
        QCOMPARE(QString::fromStdString(*report),
                 QStringLiteral("open: 1, Насос read: 1, Котёл read: 1, owner closed: 1; plant.tdb plant.tdb-shm "
                                "plant.tdb-wal; Насос %1 events")
                     .arg(pump_rows));
    }

    // Another user's window, and the owner makes the archive unreadable
    // (mode 000) once the first device's events are shown: each later read
    // on a thread says that the archive itself may not be read, as a fresh
    // open says it, not that a file beside it could not be opened.
    void an_archive_made_unreadable_is_named_as_such() {
#ifdef __SANITIZE_THREAD__
        QSKIP("ThreadSanitizer starts no thread in a child forked from threads (the reader's child reads on one)");
#endif
        others_plant plant;
        const fs::path& file = plant.file;
        support::owner_program owner([&] {
            std::error_code ec;
            fs::permissions(file, fs::perms::none, ec);
            return !ec;
        });
        const auto report = support::child_report(support::become_other_user, [&] {
            read_on_a_thread thread;
            scripted_prompt prompt;
            std::string seen;
            {
                main_window w({QStringLiteral("tamri_qt")});
                w.open_database_file(text_of(file));
                if (!db().read_only()) return std::string("not read as another user's");
                event_log_editor& view = events_view(w);
                wait_for_read(view);
                seen = shown_events(w, view);
                if (!owner.arrive_and_wait()) return seen + "; no owner";
                for (const QString& name : {QStringLiteral("Котёл"), QStringLiteral("Насос")}) {
                    w.project_tree()->setCurrentIndex(node_of(w, name));
                    wait_for_read(view);
                    seen += "\n" + shown_events(w, view) + ": " + view.reason_label()->text().toStdString();
                }
            }
            return seen + boxes(prompt);
        });
        const bool changed = owner.finish();
        fs::permissions(file, fs::perms(0644));
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(changed);
        const QString refused = QStringLiteral("Не удалось прочитать события устройства «%1» из файла БД %2: Нет "
                                               "доступа на чтение к файлу БД %2");
        QCOMPARE(QString::fromStdString(*report),
                 QStringLiteral("Насос %1 events\nКотёл 0 events: %2\nНасос 0 events: %3\nbox: %2\nbox: %3")
                     .arg(pump_events)
                     .arg(refused.arg(QStringLiteral("Котёл"), text_of(file)),
                          refused.arg(QStringLiteral("Насос"), text_of(file))));
    }

    // Export asked for while a read runs waits for it: the file holds the
    // whole log.
    void export_while_reading_writes_the_whole_log() {
        held_window held;
        auto& [folder, file, thread, hold, answers, w, view] = held;
        hold.release();
        QVERIFY(view.loading());
        const QByteArray bytes = exported(w, answers, folder.path() + QStringLiteral("/pump.csv"));
        QVERIFY(!view.loading());
        QCOMPARE(bytes.count("\r\n"), pump_events + head_lines());
        for (int i = 0; i < pump_events; ++i) QVERIFY(bytes.contains(pump_text(i).toUtf8()));
        QVERIFY(answers.messages().empty());
        QCOMPARE(view.model()->rowCount(), pump_events);
    }

    // {Export, Print} asked for while a read runs: the box it waits in is
    // titled as the program's window, and the view's gauge behind it goes
    // on with the read (the read held at its first event, then once read
    // whole, the gauge looked at on each hold).
    void waiting_box_named_and_gauge_moving_data() {
        QTest::addColumn<bool>("print");
        QTest::newRow("export") << false;
        QTest::newRow("print") << true;
    }
    void waiting_box_named_and_gauge_moving() {
        QFETCH(bool, print);
        using point = events_loading::point;
        test_folder folder;
        const fs::path file = folder / "plant.tdb";
        build_loaded_logs(file, true);
        // The read tells its count every few thousand rows.
        constexpr int more = 5'000;
        old_archives::exec(file, "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
                                     std::to_string(more) +
                                     ") INSERT INTO event(device_id, num, time, str, code) SELECT device.id, " +
                                     std::to_string(pump_events) + " + i, " +
                                     std::to_string(timestamp(2024, 4, 1).ticks()) +
                                     " + i * 10000000, 'Пуск насоса ' || i, 0 FROM k, device WHERE " +
                                     "device.name = 'Насос';");
        read_on_a_thread thread;
        read_held_twice hold;
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), text_of(file)});
        event_log_editor& view = events_view(w);
        QDeadlineTimer deadline(60000);
        while (!hold.held_at(point::first_event) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QVERIFY2(hold.held_at(point::first_event), "the read never reached its first event");
        const QProgressBar* gauge = view.load_gauge();

        // The box is looked at from the loop it runs.
        QString title;
        std::optional<int> at_first, at_whole;
        std::optional<QDeadlineTimer> bound;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            if (!at_first) {
                title = box->windowTitle();
                at_first = gauge->value();
                hold.release(point::first_event);
                return;
            }
            if (!hold.held_at(point::read)) return;
            if (!bound) bound.emplace(10000);
            // Until it moves on, or bounded when it stands still.
            if (gauge->value() > *at_first || bound->hasExpired()) {
                at_whole = gauge->value();
                hold.release(point::read);
            }
        });
        look.start();
        answers.files = {folder.path() + QStringLiteral("/pump.csv")};
        if (print)
            w.on_print();
        else
            w.on_export();
        look.stop();

        QVERIFY2(at_first && at_whole, "no box waited for the read");
        QCOMPARE(title, w.windowTitle());
        QVERIFY(title.contains(QStringLiteral("Программа чтения архивов")));
        QVERIFY2(*at_first < *at_whole, qPrintable(QStringLiteral("the view's gauge stood at %1 of %2 while the box "
                                                                  "waited for the read")
                                                       .arg(*at_whole)
                                                       .arg(pump_events + more)));
        QVERIFY(!view.loading());
        QCOMPARE(view.model()->rowCount(), pump_events + more);
        QVERIFY(answers.messages().empty());
    }

    // {Export, Print} asked for while a read runs that then fails: the
    // failure's one box, and neither a file nor a preview of a log that
    // was not read.
    void export_or_print_while_a_read_fails_data() {
        QTest::addColumn<bool>("print");
        QTest::newRow("export") << false;
        QTest::newRow("print") << true;
    }
    void export_or_print_while_a_read_fails() {
        QFETCH(bool, print);
        held_window held;
        auto& [folder, file, thread, hold, answers, w, view] = held;
        QVERIFY(damaged_pages::damage_rows(file, "event", pump_rows + " AND num < 500") > 0);
        hold.release();
        QVERIFY(view.loading());
        QVERIFY(w.action(print ? main_window::print_action : main_window::export_action)->isEnabled());
        const QString name = folder.path() + QStringLiteral("/pump.csv");
        answers.files = {name};
        const std::size_t asked = answers.log.size();
        if (print)
            w.on_print();
        else
            w.on_export();
        QVERIFY(!view.loading());

        // Only the box of the read; no preview was run, no file made.
        const auto boxes = answers.messages();
        QCOMPARE(boxes.size(), std::size_t{1});
        QVERIFY(boxes[0].text.startsWith(
            QStringLiteral("Не удалось прочитать события устройства «Насос» из файла БД %1: ").arg(text_of(file))));
        for (std::size_t i = asked; i < answers.log.size(); ++i)
            QVERIFY(answers.log[i].kind == scripted_prompt::asked::message ||
                    answers.log[i].kind == scripted_prompt::asked::save_file);
        QVERIFY(!QFile::exists(name));
        QCOMPARE(view.model()->rowCount(), 0);
        QCOMPARE(view.reason_label()->text(), boxes[0].text);
        QVERIFY(!w.action(main_window::export_action)->isEnabled());
        QVERIFY(!w.action(main_window::print_action)->isEnabled());
    }
};

TAMRI_GUI_TEST("events_loading_test", events_loading_test);
#include "events_loading_test.moc"
