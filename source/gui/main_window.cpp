/*
 * Builds the main window's commands, menus, project tree and stack of data views, and keeps page,
 * status line and enabled commands in step with the tree's current node. Menus, tool bar and
 * context menu share the QAction objects held in actions_, so these are created first. A change of
 * the current node runs through project_tree_item_changed into show_unit_editor, which picks a
 * view by the unit's dynamic type, hands it the unit, raises its page and refreshes the commands.
 * The archive is checked for a change on disk around that reading; a change empties the views and
 * queues a reopen.
 */
#include "gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/application.h"
#include "gui/editor.h"
#include "gui/editor_registry.h"
#include "gui/prompt.h"
#include "gui/unit_model.h"

namespace {

// The texts stay untranslated here. The icon and the tool tip may be null and the shortcut empty,
// each meaning that the action has none; the status tip is used without a test, so a row must give
// one.
struct action_row {
    main_window::command id;
    const char* text;
    const char* icon;
    QKeySequence shortcut;
    const char* status_tip;
    const char* tool_tip;
};

}  // namespace

main_window::main_window(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent),
      database_extension_(QStringLiteral(".tdb")),
      data_file_extension_(QStringLiteral(".dat")),
      database_filter_(tr("Orvan archieve reader files (*%1)").arg(database_extension_)),
      data_file_filter_(tr("Data files (*%1)").arg(data_file_extension_)),
      default_database_name_(tr("radoduvaz.tdb")) {
    create_actions();
    create_menus();
    create_tool_bar();
    create_status_bar();
    create_central_area();
    create_dock();
    build_editor_table();
    // Set before read_settings, which puts the saved folder into current_path_: later, the title
    // would show that folder instead of the default name.
    setWindowTitle(window_title());
    setUnifiedTitleAndToolBarOnMac(true);
    // Needs everything built above: restoreState matches tool bars and docks that already exist,
    // and the views in editors_ load their own settings here. The recent menu is filled
    // afterwards, from the list this reads.
    read_settings();
    update_recent_menu();
    // The handler is called by its name through the meta-object system, so open_file_url has to
    // stay a slot taking a QUrl, and renaming it means changing this string, which the compiler
    // does not check.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open_file_url");
    if (arguments.size() == 2)
        open_database_at_start(arguments[1]);
    else
        update_actions();
}

// Called from the constructor, where an escaping exception would mean that no window comes to
// exist. open_database_file deals with std::exception itself in its main path; whatever still gets
// out, of any type, is reported here, and the commands are updated either way.
void main_window::open_database_at_start(const QString& path) {
    try {
        open_database_file(path);
    } catch (...) {
        report_current_exception(this, "main_window");
    }
    update_actions();
}

// A destructor must not throw, hence the catch. The views can still be asked for their settings
// here, because child widgets are deleted by the base class destructor, after this body has run.
main_window::~main_window() {
    try {
        write_settings();
    } catch (...) {
        // Settings that cannot be written have no effect.
    }
}

void main_window::create_actions() {
    // Texts are translated below, in this class's context.
    const action_row rows[] = {
        {new_database_action, QT_TR_NOOP("&New..."), ":/images/new.png", QKeySequence::New,
         QT_TR_NOOP("Create a new database"), nullptr},
        {open_database_action, QT_TR_NOOP("&Open..."), ":/images/open.png", QKeySequence::Open,
         QT_TR_NOOP("Open database"), nullptr},
        {close_database_action, QT_TR_NOOP("&Close"), ":/images/close.png", QKeySequence::Close,
         QT_TR_NOOP("Close database"), nullptr},
        {quit_action, QT_TR_NOOP("&Quit"), nullptr, QKeySequence::Quit, QT_TR_NOOP("Quit the application"), nullptr},
        {new_device_action, QT_TR_NOOP("&New device..."), ":/images/device_new.png", QKeySequence(Qt::Key_Insert),
         QT_TR_NOOP("Create new device in database"), QT_TR_NOOP("Create new device")},
        {remove_device_action, QT_TR_NOOP("&Remove device"), ":/images/device_del.png",
         QKeySequence(Qt::Key_Delete), QT_TR_NOOP("Remove device from database"), QT_TR_NOOP("Remove device")},
        {read_data_action, QT_TR_NOOP("&Read data..."), ":/images/device_read.png", QKeySequence(Qt::Key_F9),
         QT_TR_NOOP("Read configuration from device"), nullptr},
        {print_action, QT_TR_NOOP("&Print..."), ":/images/printer.png", QKeySequence::Print, QT_TR_NOOP("Print"),
         nullptr},
        {properties_action, QT_TR_NOOP("&Properties..."), ":/images/properties.png", QKeySequence(Qt::Key_F5),
         QT_TR_NOOP("Properties"), nullptr},
        {clean_data_action, QT_TR_NOOP("&Clean data"), nullptr, QKeySequence(),
         QT_TR_NOOP("Clean data from database"), nullptr},
        {export_action, QT_TR_NOOP("&Export..."), nullptr, QKeySequence(), QT_TR_NOOP("Export data"), nullptr},
        {help_contents_action, QT_TR_NOOP("Help &content..."), nullptr, QKeySequence(Qt::Key_F1),
         QT_TR_NOOP("Show the application's help"), nullptr},
        {about_action, QT_TR_NOOP("&About..."), nullptr, QKeySequence(), QT_TR_NOOP("Show the application's About box"),
         nullptr},
        {about_qt_action, QT_TR_NOOP("About &Qt..."), nullptr, QKeySequence(),
         QT_TR_NOOP("Show the Qt library's About box"), nullptr},
    };
    for (const action_row& r : rows) {
        auto* a = new QAction(tr(r.text), this);
        if (r.icon) a->setIcon(QIcon(QString::fromLatin1(r.icon)));
        // Besides the rows without a shortcut, a standard key such as Quit may have no binding on
        // some platforms and then comes out empty.
        if (!r.shortcut.isEmpty()) a->setShortcut(r.shortcut);
        a->setStatusTip(tr(r.status_tip));
        if (r.tool_tip) a->setToolTip(tr(r.tool_tip));
        // Stored by id, so the order of the rows is free. A new command needs a row: without one
        // its entry stays null, and update_actions and the menus use the entries unchecked.
        actions_[r.id] = a;
    }
    connect(actions_[new_database_action], &QAction::triggered, this, &main_window::on_new_database);
    connect(actions_[open_database_action], &QAction::triggered, this, &main_window::on_open_database);
    connect(actions_[close_database_action], &QAction::triggered, this, &main_window::on_close_database);
    // Closes the window instead of stopping the event loop, so the usual close event is delivered;
    // by Qt's default the program ends once its last window is closed.
    connect(actions_[quit_action], &QAction::triggered, this, &QWidget::close);
    connect(actions_[new_device_action], &QAction::triggered, this, &main_window::on_new_device);
    connect(actions_[remove_device_action], &QAction::triggered, this, &main_window::on_remove_device);
    connect(actions_[read_data_action], &QAction::triggered, this, &main_window::on_read_device);
    connect(actions_[print_action], &QAction::triggered, this, &main_window::on_print);
    connect(actions_[properties_action], &QAction::triggered, this, &main_window::on_properties);
    connect(actions_[clean_data_action], &QAction::triggered, this, &main_window::on_clean_data);
    connect(actions_[export_action], &QAction::triggered, this, &main_window::on_export);
    connect(actions_[help_contents_action], &QAction::triggered, this, &main_window::help);
    connect(actions_[about_action], &QAction::triggered, this, &main_window::about);
    connect(actions_[about_qt_action], &QAction::triggered, qApp, &QApplication::aboutQt);
}

void main_window::create_menus() {
    database_menu_ = menuBar()->addMenu(tr("&Database"));
    database_menu_->addAction(actions_[new_database_action]);
    database_menu_->addAction(actions_[open_database_action]);
    database_menu_->addAction(actions_[close_database_action]);
    database_menu_->addSeparator();
    recent_menu_ = database_menu_->addMenu(tr("&Recent database"));
    // The reference makes the assignment land in recent_actions_. The entries are made once and
    // hidden; update_recent_menu later fills and shows as many as there are files, and
    // on_recent_file_open finds its path in the data of the action that sent the signal.
    for (auto& a : recent_actions_) {
        a = new QAction(this);
        a->setVisible(false);
        connect(a, &QAction::triggered, this, &main_window::on_recent_file_open);
        recent_menu_->addAction(a);
    }
    database_menu_->addSeparator();
    database_menu_->addAction(actions_[clean_data_action]);
    database_menu_->addSeparator();
    database_menu_->addAction(actions_[print_action]);
    database_menu_->addAction(actions_[export_action]);
    database_menu_->addSeparator();
    database_menu_->addAction(actions_[quit_action]);

    device_menu_ = menuBar()->addMenu(tr("&Device"));
    device_menu_->addAction(actions_[new_device_action]);
    device_menu_->addAction(actions_[read_data_action]);
    device_menu_->addAction(actions_[remove_device_action]);
    device_menu_->addSeparator();
    device_menu_->addAction(actions_[properties_action]);

    menuBar()->addSeparator();
    help_menu_ = menuBar()->addMenu(tr("&Help"));
    help_menu_->addAction(actions_[help_contents_action]);
    help_menu_->addSeparator();
    help_menu_->addAction(actions_[about_action]);
    help_menu_->addAction(actions_[about_qt_action]);
}

void main_window::create_tool_bar() {
    QToolBar* bar = addToolBar(tr("Standard"));
    // saveState and restoreState recognise tool bars and docks by object name. Changing this name,
    // or the dock's, loses the placement stored in the users' settings.
    bar->setObjectName(QStringLiteral("StandardToolbar"));
    bar->addAction(actions_[new_database_action]);
    bar->addAction(actions_[open_database_action]);
    bar->addAction(actions_[close_database_action]);
    bar->addSeparator();
    bar->addAction(actions_[print_action]);
    bar->addSeparator();
    bar->addAction(actions_[new_device_action]);
    bar->addAction(actions_[read_data_action]);
    bar->addAction(actions_[remove_device_action]);
    bar->addSeparator();
    bar->addAction(actions_[properties_action]);
}

void main_window::create_status_bar() {
    device_name_ = new QLabel(this);
    device_name_->setMinimumWidth(250);
    device_model_ = new QLabel(this);
    device_model_->setMinimumWidth(250);
    // Permanent widgets are not covered by temporary messages, so the device stays readable while
    // status tips and showMessage texts come and go.
    statusBar()->addPermanentWidget(device_name_);
    statusBar()->addPermanentWidget(device_model_);
}

void main_window::create_central_area() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the stack fill the viewport and brings scroll bars only when the current page needs
    // more room; show_page keeps hidden pages out of that reckoning.
    scroll->setWidgetResizable(true);
    stack_ = new QStackedWidget(scroll);
    stack_->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(stack_);
    setCentralWidget(scroll);
    auto* blank = new empty_editor(stack_);
    empty_ = blank;
    // The first page added becomes the current one, so the window starts on the blank page. It is
    // not entered in editors_, and code that must reach every view has to add empty_ itself, as
    // release_views does.
    stack_->addWidget(blank->widget());
}

void main_window::create_dock() {
    auto* dock = new QDockWidget(tr("Project"), this);
    dock->setObjectName(QStringLiteral("ProjectDock"));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    // DockWidgetClosable is left out, so the dock can be moved and floated but has no close
    // button.
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    tree_ = new QTreeView(dock);
    tree_->header()->hide();
    dock->setWidget(tree_);
    addDockWidget(Qt::LeftDockWidgetArea, dock);

    tree_menu_ = new QMenu(this);
    tree_menu_->addAction(actions_[new_device_action]);
    tree_menu_->addAction(actions_[remove_device_action]);
    tree_menu_->addSeparator();
    tree_menu_->addAction(actions_[properties_action]);
    tree_menu_->addSeparator();
    tree_menu_->addAction(actions_[read_data_action]);
    tree_menu_->addAction(actions_[clean_data_action]);
    tree_menu_->addSeparator();
    tree_menu_->addAction(actions_[print_action]);
    tree_menu_->addAction(actions_[export_action]);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QWidget::customContextMenuRequested, this, &main_window::show_tree_menu);
}

void main_window::show_tree_menu(const QPoint& at) {
    // The position of the request is in viewport coordinates, not those of the tree widget, so it
    // is mapped from the viewport. popup returns at once instead of waiting for a choice.
    if (database::instance().is_open()) tree_menu_->popup(tree_->viewport()->mapToGlobal(at));
}

void main_window::build_editor_table() {
    std::vector<const editor_registration*> registrations;
    for (const editor_registration& r : editor_registrations()) registrations.push_back(&r);
    // A type named by two registrations goes to the later one, because the assignment below
    // overwrites. With orders 1 and 2 the view of order 2 wins; at equal order the stable sort
    // keeps registration order, so the last registered wins.
    std::stable_sort(registrations.begin(), registrations.end(),
                     [](auto* a, auto* b) { return a->order < b->order; });
    for (const editor_registration* r : registrations) {
        view_editor* view = r->make(stack_);
        for (const std::type_index& t : r->types) editors_[t] = view;
        // indexOf gives -1 for a widget that is not on the stack, so a page already there is not
        // added again.
        if (stack_->indexOf(view->widget()) < 0) stack_->addWidget(view->widget());
    }
}

view_editor* main_window::editor_for(std::type_index type) const {
    const auto i = editors_.find(type);
    return i == editors_.end() ? nullptr : i->second;
}

// Searches by page, since the stack knows widgets and not views. The blank page matches no entry
// and falls through to empty_, so the result can be used without a null test once the central area
// exists.
view_editor* main_window::shown_view() const {
    QWidget* page = stack_->currentWidget();
    for (const auto& [type, view] : editors_)
        if (view->widget() == page) return view;
    return empty_;
}

void main_window::update_actions() {
    const bool open = database::instance().is_open();
    // The constructor may call this before the tree has a model, and so before it has a selection
    // model; that counts as no current node.
    const QModelIndex current = tree_->selectionModel() ? tree_->currentIndex() : QModelIndex();
    const bool valid = current.isValid() && model_;
    // -1 stands for no node and matches none of the kinds tested below.
    const int kind = valid ? model_->unit_of(current)->kind() : -1;
    // A view that failed to read the node has nothing of it to give.
    const bool shown = shown_view()->failure().isEmpty();
    for (command c : {close_database_action, new_device_action}) actions_[c]->setEnabled(open);
    for (command c : {read_data_action, remove_device_action, clean_data_action}) actions_[c]->setEnabled(valid);
    // For example, a node of kind 3 that was read without failure enables printing, export and
    // properties. Kind 4 disables these three yet leaves reading, removing and cleaning enabled.
    // Write access is not considered here: the commands that change the archive ask refuse_writing
    // when they run.
    for (command c : {print_action, export_action}) actions_[c]->setEnabled(valid && kind != 4 && shown);
    actions_[properties_action]->setEnabled(valid && (kind == 0 || kind == 3));
}

void main_window::on_view_failure_changed() { update_actions(); }

void main_window::show_page(QWidget* page) {
    // Only the current page governs the stack's size.
    for (int i = 0; i < stack_->count(); ++i) {
        // A stacked layout takes the largest size its pages ask for. With the Ignored policy a
        // hidden page asks for nothing: if it needs 900 pixels and the current one 300, the stack
        // asks for 300 and no needless scroll bar appears.
        QWidget* w = stack_->widget(i);
        w->setSizePolicy(w == page ? QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding)
                                   : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
    }
    stack_->setCurrentWidget(page);
}

view_editor* main_window::view_for(const unit* u) const {
    if (!u) return empty_;
    // typeid gives the dynamic type and the table holds exact types, so a class derived from
    // trend_groups or statistics is missed here. The casts below then find it the view of its
    // base.
    view_editor* view = editor_for(typeid(*u));
    if (!view) {
        if (dynamic_cast<const trend_groups*>(u))
            view = editor_for(typeid(trend_groups));
        else if (dynamic_cast<const statistics*>(u))
            view = editor_for(typeid(statistics));
    }
    return view ? view : empty_;
}

void main_window::show_unit_editor(QModelIndex index) {
    if (!index.isValid() && tree_->selectionModel()) index = tree_->currentIndex();
    const unit* u = nullptr;
    if (index.isValid() && model_) {
        if (index.parent().isValid()) tree_->update(index.parent());
        u = model_->unit_of(index);
    }
    // The page and the status line follow the selection, also when the
    // view cannot read the node: never one node's data under another's name.
    view_editor* view = view_for(u);
    // Nothing is loaded from, or shown as the contents of, a file that
    // changed while it was read without locks.
    if (reopen_if_changed()) return;
    update_status(index);
    // Filled either by a view that reports a failure without throwing or by the handler below. The
    // box is queued with a copy of it, since this local is gone by the time the timer fires.
    exception_box failed;
    try {
        // Lives to the end of the try block, so on a throw it is already destroyed when the
        // handler passes the view a null unit.
        const editor::holder held(*view);
        view->set_unit(u);
        // A failure of that reading was the change's.
        if (reopen_if_changed()) return;
        show_page(view->widget());
        failed.text = view->failure();
        failed.title = QApplication::tr("An error occurred");
    } catch (...) {
        // An exception caused by the file changing under the read is not reported as an error of
        // its own: the queued reopen deals with it. These early returns skip update_actions, which
        // the reopen calls at its end.
        if (reopen_if_changed()) return;
        // A view that throws may still show the node shown before: it lets
        // it go, and the blank page says why.
        failed = describe_exception(std::current_exception(), "application");
        // Letting go of the unit may throw as well; unguarded, that would leave the handler before
        // the blank page is shown.
        guarded(this, [view] { view->set_unit(nullptr); });
        empty_->set_unit(u);
        static_cast<empty_editor*>(empty_)->show_failure(failed.text);
        show_page(empty_->widget());
    }
    // Has to follow the choice of page, because printing and export depend on the failure of the
    // view now shown.
    update_actions();
    // Once the tree shows the node chosen: a click moves the selection only
    // after the change of the current node is done.
    if (!failed.text.isEmpty())
        QTimer::singleShot(0, this, [this, failed] { show_critical(this, failed.title, failed.text); });
}

bool main_window::reopen_if_changed() {
    const database& db = database::instance();
    if (!db.changed_since_open()) return false;
    // A view that noticed the change in the same event asks too: one reopen.
    if (reopen_pending_) return true;
    const QString path = QString::fromStdString(db.file_name().string());
    // The node the user chose (the one the tree moves to, when its change
    // is what found the file changed), and the nodes open around it.
    node_path chosen = tree_->selectionModel() ? path_of(tree_->currentIndex()) : node_path();
    std::vector<node_path> expanded;
    // Notes a parent before its children, so that reopening can expand from the outside in.
    // Collapsed nodes are not entered: with device A and its group G expanded the result is A,
    // A/G, but with A collapsed neither is noted, even if G was expanded inside it.
    const std::function<void(const QModelIndex&)> note_expanded = [&](const QModelIndex& parent) {
        for (int row = 0; model_ && row < model_->rowCount(parent); ++row) {
            const QModelIndex child = model_->index(row, 0, parent);
            if (!tree_->isExpanded(child)) continue;
            expanded.push_back(path_of(child));
            note_expanded(child);
        }
    };
    note_expanded(QModelIndex());
    // The paths above must be taken before this point's reopen replaces the tree: they hold names
    // and positions, not indexes or pointers, which would not survive it.
    release_views(nullptr);
    show_page(empty_->widget());
    // Cleared directly, because update_status with an invalid index would fall back to the tree's
    // current node, still present until the reopen, and show its device again.
    device_name_->clear();
    device_model_->clear();
    // Said to be open anew only once it is.
    statusBar()->showMessage(QStringLiteral("Файл БД %1 изменён другой программой").arg(path));
    // Not while the tree changes its node: the reopen replaces the tree.
    reopen_pending_ = true;
    QTimer::singleShot(0, this, [this, path, chosen = std::move(chosen), expanded = std::move(expanded)] {
        // Reset before the work, so that a failing reopen does not leave the flag set and block
        // later ones.
        reopen_pending_ = false;
        guarded(this, [&] { reopen_changed(path, chosen, expanded); });
    });
    return true;
}

void main_window::update_status(QModelIndex index) {
    if (!index.isValid() && tree_->selectionModel()) index = tree_->currentIndex();
    // Any node below a device shows that device's name and model; without a device both labels
    // become empty.
    const device* d = index.isValid() && model_ ? device_of(model_->unit_of(index)) : nullptr;
    device_name_->setText(d ? QString::fromStdWString(d->name()) : QString());
    device_model_->setText(d ? QString::fromStdWString(d->model_name()) : QString());
}

void main_window::reset_project_model() {
    auto* m = new project_model(this, &database::instance().devices());
    replace_model(tree_, m);
    model_ = m;
    // A selection model belongs to one item model, so the connection has to be made again for each
    // new model. detach_tree makes none: on its empty model, changes of the current node do not
    // reach this window.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &main_window::project_tree_item_changed);
}

QString main_window::window_title() const {
    return tr("%1 - ORVAN archieve reader").arg(current_path_.isEmpty() ? default_database_name_ : current_path_);
}

void main_window::set_current_path(const QString& path) {
    current_path_ = path;
    // An empty path, passed when an archive is closed, leaves the folder alone. After opening
    // /data/a/x.tdb and closing it, the settings still get /data/a.
    if (!path.isEmpty()) last_folder_ = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
}

void main_window::add_recent_file(const QString& path) {
    const QString entry = QFileInfo(path).absoluteFilePath();
    // Removing before prepending moves a known file to the front instead of listing it twice. With
    // a, b, c, d, e, opening c gives c, a, b, d, e; opening f then gives f, c, a, b, d. Entries
    // are compared as absolute path text.
    recent_files_.removeAll(entry);
    recent_files_.prepend(entry);
    while (recent_files_.size() > max_recent_files) recent_files_.removeLast();
    update_recent_menu();
}

void main_window::update_recent_menu() {
    // Files that no longer exist leave the list itself, not just the menu, so the next
    // write_settings drops them from the settings too.
    recent_files_.erase(std::remove_if(recent_files_.begin(), recent_files_.end(),
                                       [](const QString& f) { return !QFileInfo(f).isFile(); }),
                        recent_files_.end());
    for (int i = 0; i < max_recent_files; ++i) {
        QAction* a = recent_actions_[static_cast<std::size_t>(i)];
        if (i < recent_files_.size()) {
            a->setText(QDir::toNativeSeparators(recent_files_[i]));
            // The data keeps the path as stored, for opening; the text above is the same path with
            // the platform's separators, for display.
            a->setData(recent_files_[i]);
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

void main_window::read_settings() {
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    restoreGeometry(s.value(QStringLiteral("geometry")).toByteArray());
    // The version must equal the one given to saveState, or the stored layout is refused. On a
    // first start the value is empty and the layout stays as built.
    restoreState(s.value(QStringLiteral("state")).toByteArray(), 0);
    // Until an archive is opened this holds a folder, not a file, which makes the first open
    // dialog start there.
    current_path_ = QDir::toNativeSeparators(s.value(QStringLiteral("filefolder")).toString());
    last_folder_ = current_path_;
    s.endGroup();
    // Runs after endGroup, so the views' keys are not placed under MainWindow; write_settings does
    // the same. A view registered for several types is visited once for each.
    for (auto& [type, view] : editors_) view->load_settings(s);
    recent_files_ = s.value(QStringLiteral("General/RecentFiles")).toStringList();
}

void main_window::write_settings() {
    QSettings s;
    s.beginGroup(QStringLiteral("MainWindow"));
    s.setValue(QStringLiteral("geometry"), saveGeometry());
    s.setValue(QStringLiteral("state"), saveState(0));
    // Not current_path_, which names a file while an archive is open and is empty after a close.
    s.setValue(QStringLiteral("filefolder"), last_folder_);
    s.endGroup();
    for (auto& [type, view] : editors_) view->save_settings(s);
    s.beginGroup(QStringLiteral("General"));
    s.setValue(QStringLiteral("RecentFiles"), recent_files_);
    s.endGroup();
}

void main_window::project_tree_item_changed(const QModelIndex& curr, const QModelIndex&) {
    // Guarded because Qt does not support exceptions passing from a slot through the signal that
    // called it.
    guarded(this, [&] { show_unit_editor(curr); });
}
