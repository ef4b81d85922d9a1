#pragma once
// The desktop program's only top-level window: menus, toolbar, the "Project"
// dock with the tree of the open archive, a stack of data views, the status
// line, the settings and the recent archives.

#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QUrl>

#include <array>
#include <typeindex>
#include <unordered_map>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QPrinter;
class QRectF;
class QTextDocument;
class QSettings;
class QStackedWidget;
class QTreeView;
class device;
class project_model;
class unit;
class view_editor;

class main_window : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int max_recent_files = 5;

    // With exactly one argument after the program's name, opens that archive.
    explicit main_window(const QStringList& arguments, QWidget* parent = nullptr);
    ~main_window() override;

    void update_actions();
    // An invalid index stands for the tree's current node.
    void show_unit_editor(QModelIndex index);
    void update_status(QModelIndex index);
    void reset_project_model();
    QString window_title() const;
    void add_recent_file(const QString& path);
    void update_recent_menu();
    void read_settings();
    void write_settings();
    // Asks for a new archive's name and creates it; failures are shown.
    void create_database();
    // Opens an archive file (asks for one when the path is empty); failures
    // are shown and leave the archive that was open open.
    void open_database_file(const QString& path);
    // Opens the archive the program was started with; failures are shown.
    void open_database_at_start(const QString& path);
    // Makes every view forget what it keeps about the units of the last archive.
    void reset_trends_view();
    // The archive now open (empty: none); also the folder the settings keep.
    void set_current_path(const QString& path);

    // What the window holds, for the commands and their tests.
    enum command {
        new_database_action,
        open_database_action,
        close_database_action,
        quit_action,
        read_data_action,
        new_device_action,
        remove_device_action,
        clean_data_action,
        print_action,
        export_action,
        properties_action,
        help_contents_action,
        about_action,
        about_qt_action,
        command_count
    };
    QAction* action(command c) const { return actions_[c]; }
    QAction* recent_action(int i) const { return recent_actions_[static_cast<std::size_t>(i)]; }
    QTreeView* project_tree() const { return tree_; }
    project_model* model() const { return model_; }
    QStackedWidget* editor_stack() const { return stack_; }
    view_editor* empty_view() const { return empty_; }
    // The view registered for exactly this unit type; null when there is none.
    view_editor* editor_for(std::type_index type) const;
    // The view on the stack's current page.
    view_editor* shown_view() const;
    const QStringList& recent_files() const { return recent_files_; }
    const QString& current_path() const { return current_path_; }
    QLabel* device_name_label() const { return device_name_; }
    QLabel* device_model_label() const { return device_model_; }

    // Printing and export (main_window_print.cpp).
    void print_html(const QString& html);
    // Paints the printer's page range of the document with the page numbers;
    // from 7 pages on with a progress box over the preview.
    static void print_document(QPrinter* printer, QTextDocument* document, QWidget* preview);
    static void draw_page(QPrinter* printer, int page, int count, QPainter& painter, QTextDocument& document,
                          const QRectF& body, double footer);
    void export_events(device* d);
    void export_statistics(unit* u);
    void export_trends(unit* u);
    // The help page beside the program.
    static QString help_file();

public slots:
    void on_new_database();
    void on_open_database();
    void on_close_database();
    void on_new_device();
    void on_read_device();
    void on_remove_device();
    void on_print();
    void on_export();
    void on_properties();
    void on_clean_data();
    void jump_to_parent();
    void jump_to_first_child();
    void jump_to_next_sibling();
    void jump_to_prev_sibling();
    void settings();
    void help();
    void about();
    void project_tree_item_changed(const QModelIndex& curr, const QModelIndex& prev);
    void on_activate(const QModelIndex& index);
    void on_unit_begin_resize(bool grow, unit const& u, int start, int end);
    void on_unit_end_resize(bool grow, unit const& u);
    void on_unit_changed(unit const& u);
    void on_unit_pasted(unit const& u);
    // A view's own command failed to read what it shows, or it shows it again.
    void on_view_failure_changed();
    // When the archive, read without locks, changed on disk since its open:
    // the views are emptied, the status line says so, and the archive is
    // opened anew once the current event is done (its tree reloaded, the
    // node chosen shown again); true then. When that open fails (the file
    // moved, deleted or replaced by a damaged one), the archive is closed
    // and one box says why.
    // A view whose own read (on a thread, or after its node was shown)
    // found the file changed asks it, queued.
    bool reopen_if_changed();
    void on_begin_reset_model();
    void on_end_reset_model();
    void on_recent_file_open();
    // Opens a local file (the help page) in the program the desktop has
    // for it; a box says so when there is none. The window's handler of
    // file links.
    void open_file_url(const QUrl& url);

private:
    void create_actions();
    void create_menus();
    void create_tool_bar();
    void create_status_bar();
    void create_central_area();
    void create_dock();
    void build_editor_table();
    void show_tree_menu(const QPoint& at);
    void show_page(QWidget* page);
    // The view that shows the unit (the blank page for none).
    view_editor* view_for(const unit* u) const;
    // Hands every view a null unit and makes it forget the unit (null: all).
    void release_views(const unit* forget);
    // Gives the tree an empty model, so that it holds no pointer into the
    // device list while the archive changes under it.
    void detach_tree();
    // The window after its archive was closed: empty tree and editor.
    void show_no_archive();
    // The window on the archive the database just opened as NAME: its tree
    // with no node chosen yet, its title, the recent archives.
    void show_opened(const QString& name);

    // A node of the tree by what it is rather than by its place in memory,
    // so that it is found again in the tree of the archive opened anew:
    // from the device down, each step's kind, name, and how many siblings
    // of that kind and name come before it.
    struct node_step {
        int kind;
        QString name;
        int nth;
    };
    using node_path = std::vector<node_step>;
    node_path path_of(const QModelIndex& index) const;
    // Invalid when the tree holds no such node.
    QModelIndex index_at(const node_path& path) const;
    // The archive at PATH opened anew after its change on disk, showing
    // CHOSEN with the nodes EXPANDED before; closed when it fails.
    void reopen_changed(const QString& path, const node_path& chosen, const std::vector<node_path>& expanded);

    std::array<QAction*, command_count> actions_{};
    std::array<QAction*, max_recent_files> recent_actions_{};
    QMenu* database_menu_ = nullptr;
    QMenu* device_menu_ = nullptr;
    QMenu* help_menu_ = nullptr;
    QMenu* recent_menu_ = nullptr;
    QMenu* tree_menu_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLabel* device_name_ = nullptr;
    QLabel* device_model_ = nullptr;

    QString database_extension_;
    QString data_file_extension_;
    QString database_filter_;
    QString data_file_filter_;
    QString default_database_name_;
    QString current_path_;
    // Written to the settings: the folder of the archive last created or
    // opened, else the folder read at start.
    QString last_folder_;
    project_model* model_ = nullptr;
    view_editor* empty_ = nullptr;
    // Not owned: the views are children of the editor stack.
    std::unordered_map<std::type_index, view_editor*> editors_;
    QStringList recent_files_;
    // reopen_if_changed has queued the archive's reopen, not yet begun.
    bool reopen_pending_ = false;
};
