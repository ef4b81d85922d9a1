// Another user views an archive whose owner then changes its events, removes
// a device, moves the file, deletes it or puts a damaged copy in its place.
// The user's next click on a node finds the change: an archive that opens
// anew shows the node the user chose (or says that it is gone), and says it
// was opened anew; one that does not open is closed, one box saying why,
// and nothing further is asked of the file that is gone.
#include <QCoreApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/damaged_pages.h"
#include "support/other_places.h"
#include "support/owner_program.h"

namespace {

namespace fs = std::filesystem;

constexpr long device_events = 300;


// What the window shows: its title (the suffix every title has dropped),
// the devices in the tree, the node chosen, the device in the status line
// and the events its view holds, the status line's message, and the boxes
// shown since the last look.
std::string window_state(main_window& w, const scripted_prompt& prompt, std::size_t& boxes_seen) {
    const QString suffix = QStringLiteral(" - Программа чтения архивов устройств серии ОРВАН");
    QString title = w.windowTitle();
    if (title.endsWith(suffix)) title.chop(suffix.size());
    std::string s = "title " + title.toStdString() + "; tree";
    for (int row = 0; row < w.model()->rowCount(); ++row)
        s += " " + w.model()->index(row, 0).data().toString().toStdString();
    const QModelIndex current = w.project_tree()->currentIndex();
    s += "; node " + (current.isValid() ? current.data().toString().toStdString() : std::string("none")) + "; ";
    auto* view = dynamic_cast<event_log_editor*>(w.editor_stack()->currentWidget());
    s += view ? w.device_name_label()->text().toStdString() + ", " + std::to_string(view->model()->rowCount()) +
                    " events"
              : std::string("no events view");
    s += "; status " + (w.statusBar()->currentMessage().isEmpty() ? std::string("empty")
                                                                     : w.statusBar()->currentMessage().toStdString());
    const auto boxes = prompt.messages();
    if (boxes.size() == boxes_seen) s += "; no box";
    for (; boxes_seen < boxes.size(); ++boxes_seen) s += "; box " + boxes[boxes_seen].text.toStdString();
    return s;
}

// A click of the mouse where the tree showed a node, and the window idle
// again: the reopen it may bring is queued.
void click_at(main_window& w, const QPoint& at) {
    QTest::mouseClick(w.project_tree()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

}  // namespace

class owner_replaces_archive_test : public QObject {
    Q_OBJECT
private slots:
    // The window first shows K1; the owner's change comes; the user clicks
    // K2, then where K1 was.
    void the_users_click_after_the_owners_change_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("after_click");
        QTest::addColumn<QString>("after_second_click");
        const QString k1 = QStringLiteral("K1, %1 events").arg(device_events);
        const QString changed = QStringLiteral("Файл БД <file> изменён другой программой");
        const QString reopened = changed + QStringLiteral(": открыт заново");
        const QString closed = QStringLiteral("title radoduvaz.tdb; tree; node none; no events view; status ") + changed;
        QTest::newRow("owner deletes device 2's events")
            << "events"
            << "title <file>; tree K1 K2; node K2; K2, 0 events; status " + reopened + "; no box"
            << "title <file>; tree K1 K2; node K1; " + k1 + "; status " + reopened + "; no box";
        QTest::newRow("owner removes device 2")
            << "device"
            << "title <file>; tree K1; node none; no events view; status " + reopened +
                   "; узла «K2» в нём больше нет; no box"
            << "title <file>; tree K1; node K1; " + k1 + "; status " + reopened +
                   "; узла «K2» в нём больше нет; no box";
        QTest::newRow("owner moves the file")
            << "move" << closed + "; box Файл БД <file> не существует" << closed + "; no box";
        QTest::newRow("owner deletes the file")
            << "delete" << closed + "; box Файл БД <file> не существует" << closed + "; no box";
        QTest::newRow("owner replaces it with a damaged copy")
            << "damaged copy"
            << closed + "; box Файл БД <file> повреждён: Page <page>: btreeInitPage() returns error code 11"
            << closed + "; no box";
    }
    void the_users_click_after_the_owners_change() {
        QFETCH(QString, change);
        QFETCH(QString, after_click);
        QFETCH(QString, after_second_click);
        test_folder folder;
        fs::permissions(folder.path().toStdString(), fs::perms(0755));
        const fs::path file = folder / "a.tdb", moved = folder / "b.tdb", copy = folder / "copy.tdb";
        build_event_devices(file, device_events, true);
        std::int64_t page = 0;
        if (change == QLatin1String("damaged copy")) {
            fs::copy_file(file, copy);
            page = damaged_pages::leaves(copy, "event").front();
            damaged_pages::damage(copy, page);
        }
        fs::permissions(file, fs::perms(0644));
        // Well before the open: the owner's write then changes the time
        // whatever the file system's clock granularity.
        fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1));
        const auto sql = [&](const char* text) { return std::make_unique<support::owner_program>(file, text); };
        const auto step = [](std::function<bool()> f) { return std::make_unique<support::owner_program>(f); };
        std::unique_ptr<support::owner_program> owner =
            change == QLatin1String("events") ? sql("DELETE FROM event WHERE device_id = 2")
            : change == QLatin1String("device")
                ? sql("PRAGMA foreign_keys = ON; DELETE FROM device WHERE id = 2")
            : change == QLatin1String("move") ? step([&] { return std::rename(file.c_str(), moved.c_str()) == 0; })
            : change == QLatin1String("delete") ? step([&] { return std::remove(file.c_str()) == 0; })
                                                : step([&] { return std::rename(copy.c_str(), file.c_str()) == 0; });

        const auto report = support::child_report(support::become_other_user, [&] {
            main_window w({QStringLiteral("tamri_qt")});
            w.resize(1000, 700);
            w.show();
            if (!QTest::qWaitForWindowExposed(&w)) return std::string("no window");
            scripted_prompt prompt;
            std::size_t boxes = 0;
            w.open_database_file(text_of(file));
            std::string seen = "opened: " + window_state(w, prompt, boxes);
            const QPoint k1 = w.project_tree()->visualRect(device_node(w, QStringLiteral("K1"))).center();
            const QPoint k2 = w.project_tree()->visualRect(device_node(w, QStringLiteral("K2"))).center();
            if (!owner->arrive_and_wait()) return std::string("no owner");
            click_at(w, k2);
            seen += "\nafter the click: " + window_state(w, prompt, boxes);
            click_at(w, k1);
            seen += "\nafter a second click: " + window_state(w, prompt, boxes);
            return seen;
        });
        const bool stepped = owner->finish();
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(stepped);
        const auto filled = [&](QString text) {
            return text.replace(QStringLiteral("<file>"), text_of(file)).replace(QStringLiteral("<page>"),
                                                                                  QString::number(page));
        };
        const QString expected =
            filled(QStringLiteral("opened: title <file>; tree K1 K2; node K1; K1, %1 events; status empty; no box")
                       .arg(device_events) +
                   "\nafter the click: " + after_click + "\nafter a second click: " + after_second_click);
        QCOMPARE(QString::fromStdString(*report), expected);
    }
};

TAMRI_GUI_TEST("owner_replaces_archive_test", owner_replaces_archive_test);
#include "owner_replaces_archive_test.moc"
