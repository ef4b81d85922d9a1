// The main window frame: enabling by node kind, the editor choice, the
// recent archives, the settings, the title, the command line and its look.
#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include "common/exception.h"
#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/editor.h"
#include "gui/editor_registry.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/fonts.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/window_commands.h"

namespace {

using mw = main_window;

// Every title the tests compare is a file name followed by this suffix: the default name while no
// archive has been opened, else the archive's path.
const QString title_suffix = QStringLiteral(" - Программа чтения архивов устройств серии ОРВАН");

// The per-user file that QSettings uses for this program. init() removes it so that each test
// starts from the defaults, and settings_round_trip() expects the window to have written it again.
QString settings_file() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/IC Quelmar/tamri_qt.conf");
}

// A view that shows the units of the types it was registered for.
class fake_view : public QWidget, public view_editor {
public:
    // The object name carries the name of the registration, which is how the tests tell one page
    // of the stack from another. The stack is the Qt parent and so deletes the view.
    fake_view(QWidget* parent, QString name) : QWidget(parent), view_editor(parent) { setObjectName(name); }
    QWidget* widget() override { return this; }
    const unit* shown = nullptr;

protected:
    // Only the address is kept, for comparison with the model's own unit; the view never reads
    // through it.
    void show_unit(const unit* u) override { shown = u; }
};

// Builds a registration whose factory makes a fake_view under the given name. The lambda keeps the
// bare pointer, so the name must outlive the registration, as the string literals passed by the
// tests do. The types are those of the units the view is to show.
editor_registration fake(int order, const char* name, std::vector<std::type_index> types) {
    return {order, std::move(types), [name](QWidget* stack) { return new fake_view(stack, QString::fromLatin1(name)); }};
}

// A view whose showing fails, as a view whose archive read fails would.
class failing_view : public QWidget, public view_editor {
public:
    explicit failing_view(QWidget* parent) : QWidget(parent), view_editor(parent) {}
    QWidget* widget() override { return this; }

protected:
    // Throws for a real unit only. A null unit passes quietly, so that clearing the view raises no
    // box of its own.
    void show_unit(const unit* u) override {
        if (u) throw exception(L"Архив повреждён");
    }
};

// Sets the program's own views aside, so that only a test's fakes register.
class only_fake_views {
public:
    // Splicing moves the list's nodes without copying them and leaves the shared list empty. The
    // guard must therefore be declared before a test's registrars and before its window.
    only_fake_views() { kept_.splice(kept_.end(), editor_registrations()); }
    // Puts the program's views back at the front of the shared list. Locals are destroyed in
    // reverse order, so when a test ends its window goes first, then its registrars, and this runs
    // last.
    ~only_fake_views() { editor_registrations().splice(editor_registrations().begin(), kept_); }
    // A copy would hold the same registrations and put them into the shared list a second time.
    only_fake_views(const only_fake_views&) = delete;
    only_fake_views& operator=(const only_fake_views&) = delete;

private:
    std::list<editor_registration> kept_;
};

// Makes an empty file, or empties one that exists. That is enough for the recent list, which looks
// at whether a file exists. The function has to be void because QVERIFY returns without a value
// when it fails.
void touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

}  // namespace

// Runs the real main window against a small archive on disk. Qt Test calls init() before and
// cleanup() after each test and each data row, so a row never sees the settings or the open
// archive of the one before it. Boxes are caught by a scripted_prompt, which a test declares
// before the window so that those raised during construction are caught too.
class main_window_test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QFile::remove(settings_file());
        archive = QString::fromStdString((folder / "plant.tdb").string());
        // The tests address nodes by rows from the top, so these devices fix their paths. Under
        // the first device, {0, 0, 0} is a trend group, {0, 0, 1} a trend outside any group, and
        // {0, 1, 0} and {0, 1, 1} are statistics channels. Changing the numbers here changes what
        // those paths reach.
        build_archive(folder / "plant.tdb", {{L"Котёл", 1, 1, 2}, {L"Насос", 0, 1, 0}, {L"Щит", 0, 0, 1}});
    }
    // The database is one object for the whole process and stays open after a window is gone.
    // Closing it here, also after a failed test, lets the next init() build its archive at the
    // same path.
    void cleanup() { database::instance().close(); }

    void nothing_open_at_first() {
        main_window w({QStringLiteral("tamri_qt")});
        QCOMPARE(w.windowTitle(), QStringLiteral("radoduvaz.tdb") + title_suffix);
        QVERIFY(!w.model());
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
        // Walks all the commands, so a new one that works without an archive has to join the list
        // below, and any other must start disabled.
        for (int c = 0; c < mw::command_count; ++c) {
            const bool always = c == mw::new_database_action || c == mw::open_database_action ||
                                c == mw::quit_action || c == mw::help_contents_action || c == mw::about_action ||
                                c == mw::about_qt_action;
            QCOMPARE(w.action(mw::command(c))->isEnabled(), always);
        }
        QCOMPARE(w.action(mw::read_data_action)->text(), QStringLiteral("&Извлечь данные..."));
        QCOMPARE(w.action(mw::read_data_action)->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(w.action(mw::new_device_action)->toolTip(), QStringLiteral("Добавить устройство"));
    }

    // Each path lists row numbers from the top of the tree down: {0, 0, 0, 1} is the first device,
    // its trends, their first group, and the second trend in that group. The empty path stands for
    // no current node while the archive is open.
    void enabling_by_node_kind_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<bool>("node");
        QTest::addColumn<bool>("print_export");
        QTest::addColumn<bool>("properties");
        QTest::newRow("no node") << QList<int>{} << false << false << false;
        QTest::newRow("device") << QList<int>{0} << true << true << true;
        QTest::newRow("trends") << QList<int>{0, 0} << true << true << false;
        QTest::newRow("trend group") << QList<int>{0, 0, 0} << true << true << false;
        QTest::newRow("trend in a group") << QList<int>{0, 0, 0, 1} << true << true << true;
        QTest::newRow("ungrouped trend") << QList<int>{0, 0, 1} << true << true << true;
        // The statistics node is the one node here with nothing to print or export; its channels
        // can be printed and exported.
        QTest::newRow("statistics") << QList<int>{0, 1} << true << false << false;
        QTest::newRow("statistics channel") << QList<int>{0, 1, 1} << true << true << false;
    }
    void enabling_by_node_kind() {
        QFETCH(QList<int>, path);
        QFETCH(bool, node);
        QFETCH(bool, print_export);
        QFETCH(bool, properties);
        main_window w({QStringLiteral("tamri_qt"), archive});
        QVERIFY(database::instance().is_open());
        w.project_tree()->setCurrentIndex(at(w, path));
        QCOMPARE(w.action(mw::close_database_action)->isEnabled(), true);
        QCOMPARE(w.action(mw::new_device_action)->isEnabled(), true);
        // These three act on a device, and any node below a device is enough to tell which one is
        // meant.
        for (auto c : {mw::read_data_action, mw::remove_device_action, mw::clean_data_action})
            QCOMPARE(w.action(c)->isEnabled(), node);
        for (auto c : {mw::print_action, mw::export_action}) QCOMPARE(w.action(c)->isEnabled(), print_export);
        // Properties belong to a device or a single trend, not to the nodes that group others.
        QCOMPARE(w.action(mw::properties_action)->isEnabled(), properties);
        for (auto c : {mw::new_database_action, mw::open_database_action, mw::quit_action, mw::about_qt_action})
            QVERIFY(w.action(c)->isEnabled());
        // The status line names the node's device.
        QCOMPARE(w.device_name_label()->text(), node ? QStringLiteral("Котёл") : QString());
        // Only whether there is a model text is checked, since its wording comes from the device
        // and not from the window.
        QCOMPARE(w.device_model_label()->text().isEmpty(), !node);
    }

    void editor_by_unit_type_data() {
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("view");
        QTest::newRow("device") << QList<int>{0} << QStringLiteral("events");
        // The family's own trend_groups and statistics classes take the base entries.
        QTest::newRow("family trends") << QList<int>{0, 0} << QStringLiteral("trends");
        QTest::newRow("trend group") << QList<int>{0, 0, 0} << QStringLiteral("trends");
        QTest::newRow("trend") << QList<int>{0, 0, 1} << QStringLiteral("trends");
        QTest::newRow("family statistics") << QList<int>{0, 1} << QStringLiteral("all statistics");
        QTest::newRow("channel") << QList<int>{0, 1, 0} << QStringLiteral("statistics");
    }
    void editor_by_unit_type() {
        QFETCH(QList<int>, path);
        QFETCH(QString, view);
        // The order matters: the program's views are set aside, the fakes register in the emptied
        // list, and only then is the window built, which makes its pages from that list.
        only_fake_views fakes_only;
        editor_registrar events(fake(0, "events", {typeid(device)}));
        editor_registrar trends(
            fake(1, "trends", {typeid(trend_groups), typeid(trend_group), typeid(trend_unit)}));
        editor_registrar channel(fake(2, "statistics", {typeid(stat_channel)}));
        editor_registrar all(fake(3, "all statistics", {typeid(statistics)}));
        main_window w({QStringLiteral("tamri_qt"), archive});
        // One page per view, after the blank one.
        QCOMPARE(w.editor_stack()->count(), 5);
        // Page 0 is the blank one, so the view of order 0 is page 1 and the view of order 3 is
        // page 4.
        QCOMPARE(w.editor_stack()->widget(1)->objectName(), QStringLiteral("events"));
        QCOMPARE(w.editor_stack()->widget(4)->objectName(), QStringLiteral("all statistics"));

        const QModelIndex index = at(w, path);
        w.project_tree()->setCurrentIndex(index);
        QWidget* page = w.editor_stack()->currentWidget();
        QCOMPARE(page->objectName(), view);
        // The cast gives both sides the same pointer type, which QCOMPARE needs.
        QCOMPARE(static_cast<fake_view*>(page)->shown, static_cast<const unit*>(w.model()->unit_of(index)));
        // A stacked widget takes its size hints from all its pages, hidden ones too. The Ignored
        // policy on the hidden pages keeps a large one from setting the least size of the window.
        QCOMPARE(page->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(w.editor_stack()->widget(0)->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }

    void unregistered_units_show_the_blank_page() {
        only_fake_views fakes_only;
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.project_tree()->setCurrentIndex(at(w, {0, 0, 0}));
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
        // Asking for the view of a type nobody registered gives null, so callers have to check the
        // result.
        QCOMPARE(w.editor_for(typeid(device)), nullptr);
    }

    void a_failing_view_shows_a_box_and_nothing_escapes() {
        only_fake_views fakes_only;
        editor_registrar failing({0, {typeid(device)}, [](QWidget* stack) { return new failing_view(stack); }});
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.project_tree()->setCurrentIndex(at(w, {1}));
        // The boxes come once the tree shows the node.
        QCoreApplication::processEvents();
        const auto shown = answers.messages();
        // Opening the archive makes the first device current, and its view fails once; selecting
        // the second device fails again. The second box is the one that answers the selection
        // above.
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[1].title, QStringLiteral("Ошибка"));
        QCOMPARE(shown[1].text, QStringLiteral("Архив повреждён"));
        // The window goes on: another node still shows its view.
        w.project_tree()->setCurrentIndex(at(w, {1, 0}));
        // The node is the second device's trends, for which no view is registered here, so the
        // blank page is the right one to show.
        QCOMPARE(w.editor_stack()->currentWidget(), w.empty_view()->widget());
    }

    void tree_menu_only_with_an_archive() {
        main_window w({QStringLiteral("tamri_qt")});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Emitting the signal stands in for a right click. The test goes on after the emit while
        // the menu is open, so the window must show the menu without waiting for it to close.
        emit w.project_tree()->customContextMenuRequested(QPoint(5, 5));
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        w.open_database_file(archive);
        emit w.project_tree()->customContextMenuRequested(QPoint(5, 5));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        // The count covers all the menu's actions, and separators are actions too.
        QCOMPARE(menu->actions().size(), 10);
        QCOMPARE(menu->actions()[0], w.action(mw::new_device_action));
        menu->close();
    }

    void a_recent_entry_opens_its_archive() {
        main_window w({QStringLiteral("tamri_qt")});
        w.add_recent_file(archive);
        w.recent_action(0)->trigger();
        QVERIFY(database::instance().is_open());
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.windowTitle(), archive + title_suffix);
    }

    // The number is how many arguments follow the program's name. Only exactly one opens an
    // archive; with two the window starts empty rather than choosing between them.
    void one_argument_opens_it_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("opened");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("two") << 2 << false;
    }
    void one_argument_opens_it() {
        QFETCH(int, extra);
        QFETCH(bool, opened);
        QStringList arguments{QStringLiteral("tamri_qt")};
        if (extra >= 1) arguments << archive;
        if (extra >= 2) arguments << archive;
        main_window w(arguments);
        QCOMPARE(database::instance().is_open(), opened);
        QCOMPARE(w.windowTitle(), (opened ? archive : QStringLiteral("radoduvaz.tdb")) + title_suffix);
        if (!opened) return;
        // The first device is current and its row shows in the tree.
        QCOMPARE(w.project_tree()->currentIndex(), at(w, {0}));
        QCOMPARE(w.model()->rowCount(), 3);
        QCOMPARE(w.current_path(), archive);
    }

    void an_argument_that_is_no_archive() {
        const QString text = folder.path() + QStringLiteral("/notes.tdb");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("just some notes, not an archive\n");
        f.close();
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), text});
        const auto shown = answers.messages();
        QCOMPARE(shown.size(), std::size_t{1});
        QCOMPARE(shown[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QVERIFY(!shown[0].text.isEmpty());
        QVERIFY(!database::instance().is_open());
        QVERIFY(!w.action(mw::close_database_action)->isEnabled());
        QCOMPARE(w.windowTitle(), QStringLiteral("radoduvaz.tdb") + title_suffix);
        // A file that could not be opened must not enter the recent list.
        QVERIFY(w.recent_files().isEmpty());
    }

    void recent_list() {
        QStringList files;
        // Seven files are more than the list's five places, so the oldest have to fall out.
        for (int i = 0; i < 7; ++i) {
            files << folder.path() + QStringLiteral("/a%1.tdb").arg(i);
            touch(files.back());
        }
        main_window w({QStringLiteral("tamri_qt")});
        w.add_recent_file(files[0]);
        w.add_recent_file(files[1]);
        w.add_recent_file(files[0]);
        // Adding a file that is already listed moves it to the front instead of listing it twice:
        // 0, 1, 0 gives 0, 1. The extra parentheses keep the macro from splitting the braces at
        // the comma.
        QCOMPARE(w.recent_files(), (QStringList{files[0], files[1]}));
        // A relative name is kept absolute.
        const QString kept = QDir::currentPath();
        // The working folder belongs to the whole process, so it is changed for this one call and
        // put back at once.
        QDir::setCurrent(folder.path());
        w.add_recent_file(QStringLiteral("a2.tdb"));
        QDir::setCurrent(kept);
        QCOMPARE(w.recent_files().front(), files[2]);
        for (int i = 3; i < 7; ++i) w.add_recent_file(files[i]);
        // Before the loop the list is 2, 0, 1. Files 3 and 4 fill it to 4, 3, 2, 0, 1; file 5 then
        // pushes out 1, and file 6 pushes out 0.
        QCOMPARE(w.recent_files(), (QStringList{files[6], files[5], files[4], files[3], files[2]}));
        for (int i = 0; i < mw::max_recent_files; ++i) {
            QVERIFY(w.recent_action(i)->isVisible());
            // The action's data holds the path as stored, which is what gets opened, while its
            // text shows the platform's separators.
            QCOMPARE(w.recent_action(i)->data().toString(), w.recent_files()[i]);
            QCOMPARE(w.recent_action(i)->text(), QDir::toNativeSeparators(w.recent_files()[i]));
        }
        // A vanished file is dropped silently at the next refresh.
        QFile::remove(files[5]);
        w.update_recent_menu();
        QCOMPARE(w.recent_files(), (QStringList{files[6], files[4], files[3], files[2]}));
        // Four files are left for five actions, so the last action has to be hidden and not left
        // with its old path.
        QVERIFY(!w.recent_action(4)->isVisible());
    }

    void settings_round_trip() {
        const QString other = folder.path() + QStringLiteral("/other.tdb");
        touch(other);
        {
            // The inner block ends the window's life, and by then the settings must be written;
            // the checks below read them from the file.
            main_window w({QStringLiteral("tamri_qt"), archive});
            w.resize(820, 610);
            w.add_recent_file(other);
            w.add_recent_file(archive);
        }
        // The window's end does not close the database, and the second window has to start with no
        // archive open.
        database::instance().close();
        QVERIFY(QFile::exists(settings_file()));
        {
            // Without arguments QSettings takes the organisation and program names of the
            // application, so this reads the same file as the window.
            QSettings s;
            QCOMPARE(s.value(QStringLiteral("MainWindow/filefolder")).toString(), folder.path());
            QCOMPARE(s.value(QStringLiteral("General/RecentFiles")).toStringList(), (QStringList{archive, other}));
            QVERIFY(!s.value(QStringLiteral("MainWindow/geometry")).toByteArray().isEmpty());
            QVERIFY(!s.value(QStringLiteral("MainWindow/state")).toByteArray().isEmpty());
        }
        {
            main_window w({QStringLiteral("tamri_qt")});
            QCOMPARE(w.recent_files(), (QStringList{archive, other}));
            QCOMPARE(w.current_path(), folder.path());
            QCOMPARE(w.size(), QSize(820, 610));
            // The title still shows the default name: the folder is only where dialogs start.
            QCOMPARE(w.windowTitle(), QStringLiteral("radoduvaz.tdb") + title_suffix);
        }
        // A run that opened nothing keeps the folder it read.
        QSettings s;
        QCOMPARE(s.value(QStringLiteral("MainWindow/filefolder")).toString(), folder.path());
    }

    void a_corrupt_settings_file_gives_the_defaults() {
        QDir().mkpath(QFileInfo(settings_file()).path());
        QFile f(settings_file());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the third byte is zero, and a plain C string would end
        // there.
        f.write(QByteArray("\xff\xfe\x00\x01[MainWindow\ngeometry=@ByteArray(\x01\x02)\nstate=\xff\n[%General]\n", 52));
        f.close();
        main_window w({QStringLiteral("tamri_qt")});
        QVERIFY(w.recent_files().isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("radoduvaz.tdb") + title_suffix);
        // The window is never shown, so isVisible() would be false in any case. isVisibleTo() asks
        // whether the dock would show once the window does.
        QVERIFY(w.findChild<QDockWidget*>(QStringLiteral("ProjectDock"))->isVisibleTo(&w));
    }

    // The status line names the current node's device, and no device once
    // the archive is closed or a failed open left none open.
    void the_status_line_follows_the_archive() {
        scripted_prompt answers;
        main_window w({QStringLiteral("tamri_qt"), archive});
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Котёл"));
        QVERIFY(!w.device_model_label()->text().isEmpty());
        w.project_tree()->setCurrentIndex(at(w, {1}));
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Насос"));
        w.action(mw::close_database_action)->trigger();
        QCOMPARE(w.device_name_label()->text(), QString());
        QCOMPARE(w.device_model_label()->text(), QString());

        w.open_database_file(archive);
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Котёл"));
        const QString notes = folder.path() + QStringLiteral("/notes.tdb");
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not an archive\n");
        f.close();
        // Reopening the same file closes it first; a failed reopen leaves none open.
        QVERIFY(QFile::remove(archive) && QFile::copy(notes, archive));
        w.open_database_file(archive);
        // The prompt has been in place since the start of the test, so this also proves that the
        // earlier close and reopening raised no box.
        QCOMPARE(answers.messages().size(), std::size_t{1});
        QVERIFY(!database::instance().is_open());
        QCOMPARE(w.device_name_label()->text(), QString());
        QCOMPARE(w.device_model_label()->text(), QString());
    }

    void the_window_on_an_archive() {
        main_window w({QStringLiteral("tamri_qt"), archive});
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.project_tree()->expandAll();
        const QImage shot = w.grab().toImage();
        if (qEnvironmentVariableIsSet("TAMRI_GRAB_DIR"))
            shot.save(qEnvironmentVariable("TAMRI_GRAB_DIR") + QStringLiteral("/main_window.png"));
        // The grabbed image is measured in device pixels, so the window's size is scaled by the
        // pixel ratio before comparing.
        QCOMPARE(shot.size(), w.size() * w.devicePixelRatioF());

        auto* dock = w.findChild<QDockWidget*>(QStringLiteral("ProjectDock"));
        QVERIFY(dock);
        QCOMPARE(w.dockWidgetArea(dock), Qt::LeftDockWidgetArea);
        QVERIFY(dock->geometry().right() < w.centralWidget()->geometry().left());
        QVERIFY(!(dock->features() & QDockWidget::DockWidgetClosable));
        QCOMPARE(dock->windowTitle(), QStringLiteral("Проект"));
        auto* bar = w.findChild<QToolBar*>(QStringLiteral("StandardToolbar"));
        QVERIFY(bar && bar->isVisible());
        QVERIFY(bar->geometry().bottom() < dock->geometry().top());

        // One top-level row per device, each with its name drawn.
        QTreeView* tree = w.project_tree();
        QCOMPARE(w.model()->rowCount(), 3);
        // The checks of the frame stand above this line so that they run whatever the font can
        // draw; the rows below need glyphs for the devices' names.
        SKIP_WITHOUT_FONT(tree->font(), w.model()->index(0, 0).data().toString() +
                                            w.model()->index(1, 0).data().toString() +
                                            w.model()->index(2, 0).data().toString());
        // Starting below zero lets the first row pass even when it begins at the very top of the
        // viewport.
        int last_top = -1;
        for (int row = 0; row < 3; ++row) {
            const QRect r = tree->visualRect(w.model()->index(row, 0));
            QVERIFY(r.isValid());
            QVERIFY(r.top() > last_top);
            last_top = r.top();
            // Something is drawn on the row: not a single colour across it.
            const QPoint origin = tree->viewport()->mapTo(&w, r.topLeft());
            const QRect in_shot(origin, r.size());
            QSet<QRgb> colours;
            for (int x = in_shot.left(); x <= in_shot.right(); x += 2)
                colours.insert(shot.pixel(x, in_shot.center().y()));
            // The scan takes every second pixel along the middle of the row. A plain background,
            // even with one more flat colour beside it, gives two at most; drawn text or an icon
            // adds further shades.
            QVERIFY(colours.size() > 2);
        }
        QCOMPARE(w.model()->data(w.model()->index(2, 0)).toString(), QStringLiteral("Щит"));
        QCOMPARE(w.windowTitle(), archive + title_suffix);
        QCOMPARE(w.device_name_label()->text(), QStringLiteral("Котёл"));
    }

private:
    // Qt Test runs all the tests on one object, so this folder outlives each of them and files
    // made by one test are still there for the next.
    test_folder folder;
    QString archive;
};

TAMRI_GUI_TEST("main_window_test", main_window_test);
#include "main_window_test.moc"
