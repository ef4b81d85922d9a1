#pragma once
// The view of a device's trends, a trend group or a single trend: the chart
// above a legend with one row per series, with toolbars and a context menu to
// move through the chart. The view remembers, per node shown, the series it
// built and how the chart was zoomed and scrolled, until the main window
// tells it to forget them.

#include <QWidget>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "common/timestamp.h"
#include "gui/editor.h"
#include "gui/export_file.h"
#include "gui/views/chart_view.h"
#include "gui/views/trend_serie.h"

class QAction;
class QActionGroup;
class QHBoxLayout;
class QItemSelection;
class QLabel;
class QMenu;
class QModelIndex;
class QPixmap;
class QPrinter;
class QTextDocument;
class QTextStream;
class export_steps;
class read_snapshot;
class QSplitter;
class QToolBar;
class QTreeWidget;
class QVBoxLayout;
class trend_record;

// "вкл"/"откл" for a discrete value, else "%8g" (and "%" in percent mode).
QString format_trend_value(double x, bool percent, bool discrete);
// "dd.mm.yyyy hh:mm:ss", with ",t" appended when tenths are wanted and not zero.
QString format_sample_time(timestamp t, bool tenths);

// The node a view state belongs to. Keys order by the unit alone.
struct trends_view_key {
    enum kind_t { device_trends = 0, single_trend = 1, group_trends = 2 };
    const unit* u = nullptr;
    int kind = device_trends;
    bool operator<(const trends_view_key& o) const { return u < o.u; }
};

// How the chart showed a node. Zero (not positive) fields mean "none".
struct trends_view_state {
    timestamp left_time;
    double bottom_value = 0;
    double time_scale = 0;
    double value_scale = 0;
    int tool = 0;
    int period = chart_view::period_custom;
    int selected = -1;
};

class trends_editor : public QWidget, public view_editor, public chart_owner {
    Q_OBJECT
public:
    enum action_id {
        zoom_in_x_action, zoom_in_y_action, zoom_out_x_action, zoom_out_y_action,
        tool_marker_action, tool_zoom_action, tool_hand_action,
        history_back_action, history_forward_action,
        fit_height_action, fit_width_action, fit_both_action,
        time_filter_action, period_back_action, period_forward_action,
        action_count
    };

    explicit trends_editor(QWidget* parent);
    ~trends_editor() override;

    QWidget* widget() override { return this; }
    void remove_unit(const unit* u, bool recursive) override;

    // chart_owner
    const trend_serie_list& chart_series() const override { return series_; }
    void push_history() override;
    void show_legend_value(std::size_t i, const trend_sample* sample) override;
    // Empties the view for its node and says why, in the view and in one box.
    void chart_read_failed(std::exception_ptr e) override;

    trends_view_state capture_view_state() const;
    void restore_view_state(const trends_view_state& s);
    void select_legend_row(std::vector<std::size_t> indices);
    void update_actions();

    // Export and printing (trends_export.cpp).
    // The time span the chart shows.
    std::pair<timestamp, timestamp> visible_range() const;
    // The shown series as a CSV table on the grid of their common sample
    // interval over [begin, end], written on the calling thread; false when
    // the stream failed. An archive read without locks that changed
    // meanwhile throws database::file_changed (the window opens it anew):
    // nothing of the table is to be published.
    bool export_csv(QTextStream& out, timestamp begin, timestamp end);
    // The same table as the file NAME, written on a thread of its own while
    // the window goes on, with a box showing the rows written and
    // "Прервать"; published whole or not at all. A stop leaves a file of
    // that name as it was and is told here; what else became of the file is
    // the caller's to tell.
    export_result export_csv_file(const QString& name, timestamp begin, timestamp end);
    // The chart's viewport as a PNG file, written whole or not at all, and
    // what became of it.
    export_result export_png(const QString& file_name);
    // The print preview of the chart image above the legend table.
    void print();
    // One print of the document, with the image scaled for the printer's page
    // (kept in the cache by page size).
    static void print_page(QPrinter* printer, const QPixmap& image, std::map<QString, QPixmap>& cache,
                           QTextDocument& document);
    QString legend_html() const;

    // The parts, for the program's commands and the tests.
    chart_view* chart() const { return chart_; }
    QTreeWidget* legend() const { return legend_; }
    // The line that says why the node's trends are not shown; hidden while they are.
    QLabel* reason_label() const { return reason_; }
    QAction* action(action_id id) const { return actions_[id]; }
    QActionGroup* period_group() const { return period_group_; }
    QMenu* context_menu() const { return menu_; }
    QToolBar* toolbar() const { return toolbar_; }
    QToolBar* tools_toolbar() const { return toolbar3_; }
    trend_serie_list& series() { return series_; }
    const trends_view_key& current_key() const { return key_; }
    std::size_t back_history() const { return back_.size(); }
    std::size_t forward_history() const { return forward_.size(); }
    std::size_t saved_states() const { return states_.size(); }
    std::size_t saved_series() const { return saved_series_.size(); }

public slots:
    void legend_double_clicked(const QModelIndex& index);
    void legend_clicked(const QModelIndex& index);
    void legend_selectall_clicked(bool checked);
    void zoom_in_x_scale();
    void zoom_out_x_scale();
    void zoom_in_y_scale();
    void zoom_out_y_scale();
    void zoom_height();
    void zoom_width();
    void zoom_both();
    void forward();
    void backward();
    void set_filter();
    void reset_filter();
    void update_time_filter_icon();
    void forward_period();
    void backward_period();
    void period_changed();

protected:
    void show_unit(const unit* u) override;

private:
    void setup_form();
    void setup_legend();
    void create_actions();
    void fill_toolbars();
    void fill_legend();
    void update_header_check();
    void refresh_legend_colors();
    void legend_selection_changed(const QItemSelection& selected, const QItemSelection& deselected);
    // Forgets the node (and, with recursive set, the nodes below it).
    void forget(const unit& u, bool recursive);
    // Empties the series on screen and their legend.
    void clear_shown();
    void check_period_action(int period);
    // Records the view, then sets the scale keeping the centre of the visible range.
    void zoom_time_to(double scale);
    void zoom_value_to(double scale);
    // The chart's full time span per visible column, in whole seconds.
    double widest_time_scale() const;
    void repaint_chart();
    // What a CSV table is made of, taken on the window's thread.
    struct csv_table {
        QString header;
        std::vector<const trend_record*> records;
        timestamp begin, end;
        // The grid: its interval (none when not positive) and first time.
        std::int64_t step = 0;
        std::int64_t first = 0;
        std::size_t rows() const;
    };
    // The shown series' table over [begin, end], from the state SNAPSHOT reads.
    csv_table csv_table_of(const read_snapshot& snapshot, timestamp begin, timestamp end) const;
    // The table's rows read and written, whatever the archive did meanwhile;
    // each row a step of STEPS (which may throw export_steps::stopped).
    static bool write_csv(QTextStream& out, const csv_table& table, export_steps* steps);

    trends_view_key key_;
    std::map<trends_view_key, trends_view_state> states_;
    std::deque<trends_view_state> back_;
    std::deque<trends_view_state> forward_;
    trend_serie_list series_;
    std::map<trends_view_key, trend_serie_list> saved_series_;
    // The node's pages could not be read: nothing of it is shown or kept.
    bool read_failed_ = false;
    // A CSV export reads the archive on its thread: the archive is not
    // opened anew before it ends.
    bool exporting_ = false;

    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* top_layout_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolBar* toolbar2_ = nullptr;
    QHBoxLayout* body_layout_ = nullptr;
    QVBoxLayout* side_layout_ = nullptr;
    QToolBar* toolbar3_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QLabel* reason_ = nullptr;

    std::vector<const trend_record*> to_show_;
    std::array<QAction*, action_count> actions_{};
    QActionGroup* tool_group_ = nullptr;
    QActionGroup* period_group_ = nullptr;
    QMenu* menu_ = nullptr;

    chart_view* chart_ = nullptr;
    QTreeWidget* legend_ = nullptr;
};
