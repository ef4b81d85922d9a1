// An archive the desktop program may not write: another user's file that
// this user may only read, and a write SQLite refuses as read-only although
// the archive was opened for writing. Every command that would change the
// archive says so before it asks or does anything; the archive is checked
// by its bytes and SQL, the controller simulator by the requests it got.
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/trend.h"
#include "database/database.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/read_wizard.h"
#include "harness/scripted_prompt.h"
#include "harness/window_commands.h"
#include "support/folder_listing.h"
#include "support/old_archives.h"
#include "support/orvan18_image.h"
#include "support/other_user.h"
#include "support/small_disk.h"
#include "support/sim_server.h"
#include "support/simulator.h"

namespace {

using mw = main_window;

// The user who may only read the archive.
constexpr unsigned other_user = 65534;

// A trend's colour changed in the legend of the trends view, where a
// command table names it.
constexpr int legend_colour = -1;

// The window's command on its current node, or a colour change.
void run_command(main_window& w, int command) {
    if (command != legend_colour) {
        w.action(main_window::command(command))->trigger();
    } else if (auto* view = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_groups)))) {
        view->legend_double_clicked(view->legend()->model()->index(0, 2));
    }
}

}  // namespace

class read_only_archive_test : public QObject {
    Q_OBJECT
private slots:
    void init() { archive = build_plant(folder); }
    void cleanup() { db().close(); }

    // A user who may only read the archive (another user's file, mode 0644,
    // in a folder all may write; or a file all may write in another user's
    // folder) opens and views it; every command that would change it says
    // so before it asks or does anything: one box, in Russian, naming the
    // file; the controller is asked nothing; the folder keeps its files,
    // bytes and modes, and nothing is left in it.
    void an_archive_that_may_only_be_read_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<bool>("folder_writable");  // else a file all may write, in a folder they may not
        const auto clean = int(mw::clean_data_action);
        QTest::newRow("clean events") << clean << QList<int>{0} << true;
        QTest::newRow("clean all trends") << clean << QList<int>{0, 0} << true;
        QTest::newRow("remove device") << int(mw::remove_device_action) << QList<int>{0} << true;
        QTest::newRow("add device") << int(mw::new_device_action) << QList<int>{0} << true;
        QTest::newRow("read wizard") << int(mw::read_data_action) << QList<int>{0} << true;
        QTest::newRow("trend colour") << legend_colour << QList<int>{0, 0} << true;
        QTest::newRow("clean events, folder") << clean << QList<int>{0} << false;
        QTest::newRow("clean all trends, folder") << clean << QList<int>{0, 0} << false;
        QTest::newRow("remove device, folder") << int(mw::remove_device_action) << QList<int>{0} << false;
        QTest::newRow("add device, folder") << int(mw::new_device_action) << QList<int>{0} << false;
        QTest::newRow("read wizard, folder") << int(mw::read_data_action) << QList<int>{0} << false;
    }
    void an_archive_that_may_only_be_read() {
        QFETCH(int, command);
        QFETCH(QList<int>, path);
        QFETCH(bool, folder_writable);
        if (::getuid() != 0) QSKIP("only the superuser can act as another user here");
        db().open(folder / "plant.tdb", nullptr);
        fill_archive();
        db().close();
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), folder_writable ? 0777 : 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(archive).constData(), folder_writable ? 0644 : 0666) == 0);
        const QString refusal = folder_writable ? QStringLiteral("Нет доступа на запись к файлу БД %1")
                                              : QStringLiteral("Нет доступа на запись к папке файла БД %1");
        const auto before = support::folder_listing(folder.path().toStdString());
        // A controller the other user could reach, were it asked.
        support::controller_sim sim(orvan18_image(0, orvan18_image::newer).dump(), 5, comm::framing::serial);
        support::sim_server server(sim);
        server.start();
        QVERIFY(::chmod(server.pty_path().c_str(), 0666) == 0);

        scripted_prompt prompt;
        // What a user would answer had the command gone on.
        prompt.answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
        if (command == mw::read_data_action)
            prompt.dialogs.push_back(wizard_script(server.pty_path(), 5));
        else
            prompt.dialogs.push_back(answer(QStringLiteral("Новый"), QDialogButtonBox::Ok));
        prompt.colors.push_back(QColor(1, 2, 3));
        {
            support::acting_as_user other(other_user);
            QVERIFY(other.ok());
            main_window w({QStringLiteral("tamri_qt"), archive});
            QVERIFY2(db().is_open() && db().read_only(), qPrintable(prompt.asked_lines()));
            QCOMPARE(w.model()->rowCount(), 3);
            w.project_tree()->setCurrentIndex(at(w, path));
            QVERIFY(prompt.log.empty());
            run_command(w, command);
            QVERIFY2(prompt.log.size() == 1 && prompt.log[0].kind == scripted_prompt::asked::message,
                     qPrintable(prompt.asked_lines()));
            QCOMPARE(prompt.log[0].icon, QMessageBox::Critical);
            QCOMPARE(prompt.log[0].title, QStringLiteral("Ошибка"));
            QCOMPARE(prompt.log[0].text, refusal.arg(archive));
            QCOMPARE(w.statusBar()->currentMessage(), QString());
            QVERIFY(db().is_open());
            QCOMPARE(int(db().devices().size()), 3);
            QCOMPARE(w.model()->rowCount(), 3);
            QCOMPARE(w.project_tree()->currentIndex(), at(w, path));
            QVERIFY(!QApplication::overrideCursor());
            db().close();
        }
        server.stop();
        QVERIFY(sim.requests().empty());
        // Names, owners, modes and bytes: the archive's too.
        QVERIFY(support::folder_listing(folder.path().toStdString()) == before);
    }

    // The properties of an archive that may only be read are shown, with
    // the text that could be edited fixed and the reason beneath it; OK
    // stores nothing.
    void properties_of_an_archive_that_may_only_be_read_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("device") << QList<int>{1} << QStringLiteral("Насос");
        QTest::newRow("trend") << QList<int>{0, 0, 1} << QStringLiteral("Тренд 3");
    }
    void properties_of_an_archive_that_may_only_be_read() {
        QFETCH(QList<int>, path);
        QFETCH(QString, shown);
        if (::getuid() != 0) QSKIP("only the superuser can act as another user here");
        QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(archive).constData(), 0644) == 0);
        const auto before = support::folder_listing(folder.path().toStdString());
        const QString reason = QStringLiteral("Нет доступа на запись к файлу БД %1").arg(archive);
        scripted_prompt prompt;
        QString field, tip, note;
        bool fixed = false;
        prompt.dialogs.push_back([&](QDialog& d) {
            QLineEdit* edit = d.findChildren<QLineEdit*>().at(0);
            field = edit->text();
            fixed = edit->isReadOnly();
            tip = edit->toolTip();
            if (auto* label = d.findChild<QLabel*>(QStringLiteral("read_only_reason"))) note = label->text();
            // What a user would type, were the field open to it.
            edit->setText(QStringLiteral("Другое"));
            d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
            return d.result();
        });
        {
            support::acting_as_user other(other_user);
            QVERIFY(other.ok());
            main_window w({QStringLiteral("tamri_qt"), archive});
            QVERIFY(db().read_only());
            w.project_tree()->setCurrentIndex(at(w, path));
            w.action(mw::properties_action)->trigger();
            QVERIFY2(prompt.log.size() == 1 && prompt.log[0].kind == scripted_prompt::asked::dialog,
                     qPrintable(prompt.asked_lines()));
            QCOMPARE(field, shown);
            QVERIFY(fixed);
            QCOMPARE(tip, reason);
            QCOMPARE(note, reason);
            QCOMPARE(w.model()->data(at(w, path)).toString(), shown);
            db().close();
        }
        QVERIFY(support::folder_listing(folder.path().toStdString()) == before);
    }

    // A write that SQLite refuses as read-only although the archive was
    // opened for writing (here the connection is made query-only) is said in
    // the program's words, not SQLite's.
    void a_write_the_file_refuses_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QList<int>>("path");
        QTest::newRow("clean events") << int(mw::clean_data_action) << QList<int>{0};
        QTest::newRow("clean all trends") << int(mw::clean_data_action) << QList<int>{0, 0};
        QTest::newRow("remove device") << int(mw::remove_device_action) << QList<int>{0};
        QTest::newRow("add device") << int(mw::new_device_action) << QList<int>{0};
        QTest::newRow("rename device") << int(mw::properties_action) << QList<int>{1};
        QTest::newRow("trend description") << int(mw::properties_action) << QList<int>{0, 0, 1};
        QTest::newRow("trend colour") << legend_colour << QList<int>{0, 0};
    }
    void a_write_the_file_refuses() {
        QFETCH(int, command);
        QFETCH(QList<int>, path);
        main_window w({QStringLiteral("tamri_qt"), archive});
        fill_archive();
        sql_run(QStringLiteral("PRAGMA query_only = 1"));
        const int changes = sqlite3_total_changes(handle());
        const QString colours_sql = QStringLiteral("SELECT group_concat(device_id || ':' || colors, '|') FROM color_scheme");
        const QString colours = sql_text(colours_sql);
        scripted_prompt prompt;
        prompt.answers = {QMessageBox::Yes, QMessageBox::Yes};
        prompt.dialogs.push_back(answer(QStringLiteral("Новое имя"), QDialogButtonBox::Ok));
        prompt.colors.push_back(QColor(1, 2, 3));
        w.project_tree()->setCurrentIndex(at(w, path));
        run_command(w, command);
        const auto shown = prompt.messages();
        QVERIFY2(shown.size() == 1, qPrintable(prompt.asked_lines()));
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(shown[0].text, QStringLiteral("Нет доступа на запись к файлу БД %1").arg(archive));
        QCOMPARE(w.statusBar()->currentMessage(), QString());
        QCOMPARE(sqlite3_total_changes(handle()), changes);
        QCOMPARE(event_row_count(1), qint64{3});
        QVERIFY(trend_rows(1, 0) > 0);
        QCOMPARE(sql_int(QStringLiteral("SELECT count(*) FROM device")), qint64{3});
        QCOMPARE(sql_text(QStringLiteral("SELECT name FROM device WHERE id = 2")), QStringLiteral("Насос"));
        QCOMPARE(sql_text(colours_sql), colours);
        QCOMPARE(int(db().devices().size()), 3);
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.model()->data(at(w, {1})).toString(), QStringLiteral("Насос"));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w.findChild<QProgressDialog*>());
    }

    // The owner opens an archive whose folder has no room for what a
    // writable open makes beside it (a log's index, or the journal that
    // would switch the file to a log): the window opens it without a box,
    // read only, and a change says why, naming the full folder; the archive
    // stays byte for byte as it was, in its journal mode, with nothing
    // beside it.
    // 24 KiB: room for a page of 16 KiB, and for the journal that switches
    // the file to a log, but not for the log's index (32 KiB).
    void an_archive_in_a_full_folder_data() {
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("rollback");
        QTest::newRow("rollback, no room") << 0 << true;
        QTest::newRow("rollback, 24 KiB") << (24 << 10) << true;
        QTest::newRow("log, no room") << 0 << false;
        QTest::newRow("log, 24 KiB") << (24 << 10) << false;
    }
    void an_archive_in_a_full_folder() {
        QFETCH(int, room);
        QFETCH(bool, rollback);
        namespace fs = std::filesystem;
        const fs::path built = folder / "plant.tdb", small = folder / "small", file = small / "plant.tdb";
        if (rollback) old_archives::exec(built, "PRAGMA journal_mode = DELETE;");
        fs::create_directory(small);
        const std::string before = support::folder_listing(folder.path().toStdString()).at("plant.tdb");
        const auto report = support::in_small_disk(small, "2m", [&] {
            fs::copy_file(built, file);
            if (!support::fill_leaving(small, room)) return std::string("no filler");
            scripted_prompt prompt;
            prompt.answers = {QMessageBox::Yes, QMessageBox::Yes};
            std::string seen;
            {
                main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
                seen = db().is_open() ? (db().read_only() ? "open, read only" : "open") : "not open";
                seen += ", " + std::to_string(w.model()->rowCount()) + " devices";
                for (const auto& m : prompt.messages()) seen += "\nbox at the open: " + m.text.toStdString();
                const std::size_t at_open = prompt.messages().size();
                w.project_tree()->setCurrentIndex(at(w, {1}));
                run_command(w, mw::remove_device_action);
                const auto shown = prompt.messages();
                for (std::size_t i = at_open; i < shown.size(); ++i) seen += "\nbox: " + shown[i].text.toStdString();
                db().close();
            }
            const auto after = support::folder_listing(small);
            for (const auto& [name, what] : after)
                if (name != "filler") seen += "\n" + name;
            return seen + (after.at("plant.tdb") == before ? "" : ", changed");
        });
        if (!report) QSKIP("no file system of its own can be made here");
        QCOMPARE(QString::fromStdString(*report),
                 QStringLiteral("open, read only, 3 devices\nbox: Файл БД %1 открыт только для чтения: в папке %2 нет "
                                "места\nplant.tdb")
                     .arg(QString::fromStdString(file.string()), QString::fromStdString(small.string())));
    }

private:
    test_folder folder;
    QString archive;
};

TAMRI_GUI_TEST("read_only_archive_test", read_only_archive_test);

#include "read_only_archive_test.moc"
