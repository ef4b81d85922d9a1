// The window on archives it may only read or must not touch: another user's
// archive whose owner changes it while a view loads is opened anew, and no
// view shows what was read from it meanwhile; an archive in a place this user
// may not write is shown there, nothing made or changed; a damaged archive is
// refused at its open with the file and the damage, nothing written.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "core/device.h"
#include "database/database.h"
#include "gui/events_model.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/event_log_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/damaged_pages.h"
#include "support/old_archives.h"
#include "support/other_places.h"
#include "support/owner_program.h"

namespace {

namespace fs = std::filesystem;

// More than the reader's page cache holds: the view's reading goes to the
// file, which the owner's compaction shrinks under it.
constexpr int archive_events = 10000;


std::string md5(const fs::path& file) {
    QFile f(text_of(file));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex().toStdString();
}

// What the window shows: the device in the status line, the events its
// events view holds, and the status line's message.
std::string shown(main_window& w) {
    auto* view = dynamic_cast<event_log_editor*>(w.editor_stack()->currentWidget());
    return w.device_name_label()->text().toStdString() + ", " +
           (view ? std::to_string(view->model()->rowCount()) + " events" : std::string("no events view")) +
           (w.statusBar()->currentMessage().isEmpty() ? "" : "; " + w.statusBar()->currentMessage().toStdString());
}

}  // namespace

class shared_archive_view_test : public QObject {
    Q_OBJECT
private slots:
    // Another user views the archive (no program of its owner has it open):
    // the load of the second device stops at its first progress look while
    // the owner's program deletes a third of every device's events (and
    // compacts). The window opens the archive anew and shows the device the
    // user chose as it is now; a box, when the load failed, names the change.
    void owner_changes_the_archive_while_a_view_loads_data() {
        QTest::addColumn<QString>("step");
        QTest::newRow("owner deletes") << "DELETE FROM event WHERE num % 3 = 0";
        QTest::newRow("owner deletes and compacts") << "DELETE FROM event WHERE num % 3 = 0; VACUUM";
    }
    void owner_changes_the_archive_while_a_view_loads() {
        QFETCH(QString, step);
        test_folder folder;
        fs::permissions(folder.path().toStdString(), fs::perms(0755));
        const fs::path file = folder / "a.tdb";
        build_event_devices(file, archive_events, true);
        fs::permissions(file, fs::perms(0644));
        const QString changed =
            QStringLiteral("Файл БД %1 изменён другой программой во время чтения").arg(text_of(file));

        support::owner_program owner(file, step.toStdString());
        const auto report = support::child_report(support::become_other_user, [&] {
            main_window w({QStringLiteral("tamri_qt")});
            scripted_prompt prompt;
            w.open_database_file(text_of(file));
            if (!database::instance().read_only()) return std::string("not read as another user's");
            std::string seen = "first " + shown(w);
            owner.stop_at_first_look(database::instance().session().handle());
            w.project_tree()->setCurrentIndex(device_node(w, QStringLiteral("K2")));
            seen += "\nright after the load: " + shown(w);
            // The archive is opened anew once the tree's change is done.
            QCoreApplication::processEvents();
            seen += "\nthen " + shown(w);
            for (const auto& m : prompt.messages())
                seen += "\nbox: " + (m.text.contains(changed) ? std::string("the change") : m.text.toStdString());
            return seen;
        });
        const bool stepped = owner.finish();
        if (!report) QSKIP("cannot take another user's identity (not root)");
        QVERIFY(stepped);
        const std::string changed_file = "Файл БД " + file.string() + " изменён другой программой";
        const std::string reopened = changed_file + ": открыт заново";
        const std::string left = std::to_string(archive_events - archive_events / 3);
        std::string expected = "first K1, " + std::to_string(archive_events) + " events" +
                               "\nright after the load: , no events view; " + changed_file + "\nthen K2, " + left +
                               " events; " + reopened;
        // Whether the reading met the change (a page of the new file amid
        // the old ones) or not, nothing read was shown.
        if (report->find("\nbox: ") != std::string::npos) expected += "\nbox: the change";
        QCOMPARE(QString::fromStdString(*report), QString::fromStdString(expected));
        QCOMPARE(old_archives::query(file, "SELECT COUNT(*) FROM event WHERE device_id = 1; PRAGMA integrity_check;"),
                 left + "\nok");
    }

    // A current archive in a place this user may not write is shown there:
    // its device's events, and nothing made or changed in the place.
    void archive_in_a_read_only_place_is_shown_data() {
        QTest::addColumn<int>("place");
        QTest::newRow("0755 folder of another user") << int(support::read_only_place::other_users_folder);
        QTest::newRow("read-only mount") << int(support::read_only_place::read_only_mount);
    }
    void archive_in_a_read_only_place_is_shown() {
        QFETCH(int, place);
        test_folder folder;
        const fs::path built = folder / "built.tdb", where = folder / "place", file = where / "a.tdb";
        build_event_devices(built, 200, false);
        const auto report = support::in_read_only_place(
            static_cast<support::read_only_place>(place), where, {{"a.tdb", built}}, [&] {
                main_window w({QStringLiteral("tamri_qt")});
                scripted_prompt prompt;
                w.open_database_file(text_of(file));
                std::string seen = shown(w);
                for (const auto& m : prompt.messages()) seen += "\nbox: " + m.text.toStdString();
                w.on_close_database();
                return seen;
            });
        if (!report) QSKIP("no other identity or file system of its own to be had here");
        QCOMPARE(QString::fromStdString(*report), QStringLiteral("K1, 200 events\nas it was"));
    }

    // One box with the file and the check's first finding; the file as it
    // was (its md5, no side file), and no archive open.
    void damaged_archive_is_refused_at_its_open_data() {
        QTest::addColumn<QString>("btree");
        QTest::newRow("damaged event index") << "sqlite_autoindex_event_1";
        QTest::newRow("damaged event table leaf") << "event";
    }
    void damaged_archive_is_refused_at_its_open() {
        QFETCH(QString, btree);
        test_folder folder;
        const fs::path file = folder / "a.tdb";
        build_event_devices(file, 2000, false);
        const std::int64_t page = damaged_pages::leaves(file, btree.toStdString()).front();
        damaged_pages::damage(file, page);
        const std::string before = md5(file);

        main_window w({QStringLiteral("tamri_qt")});
        scripted_prompt prompt;
        w.open_database_file(text_of(file));
        const auto shown_boxes = prompt.messages();
        QCOMPARE(shown_boxes.size(), std::size_t{1});
        QCOMPARE(shown_boxes[0].text, QStringLiteral("Файл БД %1 повреждён: Page %2: btreeInitPage() returns error code 11")
                                          .arg(text_of(file))
                                          .arg(page));
        QVERIFY(!database::instance().is_open());
        QCOMPARE(md5(file), before);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.tdb")});
    }
};

TAMRI_GUI_TEST("shared_archive_view_test", shared_archive_view_test);
#include "shared_archive_view_test.moc"
