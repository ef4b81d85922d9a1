#pragma once
// The view of a device's stored event logs: all events and, for the models
// that keep one, the system events, each a sortable table with a text filter;
// the all-events table also filters by the event codes the model calls
// system events. The filter settings of the all-events table stay with the
// device's event log while the program runs.
//
// Small logs are read at once. Larger ones are read on a thread of their
// own while the window goes on (the view says so, with a gauge); the view
// shows nothing of them until they are read whole, and a read the view no
// longer needs (another device shown, the archive closed) is stopped and
// its rows dropped. A read that fails, at once or on the thread, leaves the
// view empty for the device, saying why, and shows one box.
//
// The text filters of small lists apply as the text changes. Those of larger
// ones apply after a pause in typing, worked out on a thread of their own
// over the rows the table holds while the window goes on (the view's gauge
// moves); until then the table shows the rows of the text before. A new
// text, other rows or the view hidden stop a filter going on; a sort or the
// code filter leave it going on, as its answer holds in any order.

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include <QString>

#include "gui/editor.h"
#include "gui/events_print.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class device;
class events_filtering;
class events_loading;
class events_model;
class events_proxy_model;
class event_rows;
struct event_list;
struct row_filter;

class event_log_editor : public QWidget, public view_editor {
    Q_OBJECT
public:
    // Devices whose two logs hold at most this many events are read at
    // once; larger ones on a thread. The tests set it.
    static std::size_t read_at_once_up_to;
    // Tables of at most this many rows are filtered at once as the text
    // changes; larger ones on a thread after a pause in typing of this many
    // milliseconds. The tests set them.
    static std::size_t filter_at_once_up_to;
    static int filter_pause_ms;

    explicit event_log_editor(QWidget* parent);
    ~event_log_editor() override;

    QWidget* widget() override { return this; }
    // What the view keeps of the unit is always dropped with what it keeps
    // of the units below it.
    void remove_unit(const unit* below, bool recursive) override;

    // The events of the tab now shown, filtered and in the order on screen,
    // with that list's sub-second flag. A read going on is waited for: what
    // is printed or exported is the whole log (database::file_changed when
    // the file changed while it was read without locks); a read that fails
    // then is reported as any other, and gives failure() and no events. The
    // filter texts are applied first, waiting for those going on.
    event_list visible_events();
    // Waits for a read going on, in a box with its gauge and "Прервать",
    // while the window goes on; then shows what it read (a failure as any
    // other). Then, in such a box too, for the filter texts to apply, one
    // still waiting for a pause in typing included. false when the box was
    // interrupted (the read or the filtering goes on) or a filter was
    // stopped meanwhile. Throws database::file_changed when the file changed
    // while it was read.
    bool wait_for_loading(QWidget* parent);
    // The rows of the tab now shown, filtered and in the order on screen,
    // without a copy of their events; nothing while a read goes on, and the
    // rows of the text before while a filter goes on (wait_for_loading
    // waits for both).
    printed_events printed_rows() const;
    // A read of the shown device's events goes on on its thread.
    bool loading() const { return loading_ != nullptr; }
    // A filter text waits for a pause in typing, or is being applied on a thread.
    bool filtering() const;
    // A filter text waiting for a pause in typing starts to apply now.
    void apply_filter_texts();

    // The parts, for the program's commands and the tests.
    QTabWidget* tabs() const { return tabs_; }
    QTreeView* events_view() const { return events_view_; }
    QTreeView* system_events_view() const { return system_view_; }
    QToolButton* filter_button() const { return filter_button_; }
    QAction* system_action() const { return system_action_; }
    QLineEdit* filter_field() const { return filter_field_; }
    QLineEdit* system_filter_field() const { return system_filter_field_; }
    events_model* model() const { return model_; }
    events_proxy_model* proxy() const { return proxy_; }
    events_model* system_model() const { return system_model_; }
    events_proxy_model* system_proxy() const { return system_proxy_; }
    // The line above the tables that says what they do not show and why:
    // a read going on, or the read that failed.
    QLabel* reason_label() const { return reason_; }
    // The gauge of a read going on.
    QProgressBar* load_gauge() const { return gauge_; }

public slots:
    void filter_code_changed(bool checked);
    void filter_text_changed(const QString& text);
    void sys_filter_text_changed(const QString& text);

protected:
    void show_unit(const unit* u) override;
    // A page the window no longer shows reads nothing; it reads again when shown.
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One table's text filter.
    struct table_filter {
        events_model* model = nullptr;
        events_proxy_model* proxy = nullptr;
        // The field's text: applied, waiting for a pause in typing, or being applied.
        QString text;
        // Runs out after a pause in typing.
        QTimer* pause = nullptr;
        std::unique_ptr<events_filtering> running;
    };

    void setup_form();
    // Empties both tables and holds no device.
    void clear();
    // Reads the shown device's logs: at once, or starts the read on a thread.
    void read();
    void start_loading();
    // Stops a read going on; its rows are dropped.
    void stop_loading();
    // Shows what the read going on gave (waiting for its end); false when
    // the file changed meanwhile, and the window opens it anew.
    bool take_loading();
    // Now and then while a read goes on: its gauge, or its rows once it has ended.
    void look_at_loading();
    // The read's count on the view's gauge; false while its total is not known.
    bool show_read_count();
    // The view shows none of the device's events and says why; the failure
    // is reported (one box).
    void show_failure(std::exception_ptr e);
    // The table holds these rows, in this order when it is given (see
    // events_model::set_rows), filtered by `filter` when it was worked out
    // for them and otherwise at once; a filter of another text than the
    // field's applies anew.
    void show_rows(table_filter& f, std::shared_ptr<const event_rows> rows, std::vector<std::int32_t> order = {},
                   int sorted_column = -1, bool descending = false, std::shared_ptr<const row_filter> filter = nullptr);
    bool wait_for_reading(QWidget* parent);

    void set_filter_text(table_filter& f, const QString& text);
    // Applies the field's text unless it is applied: at once, or after a pause.
    void filter_anew(table_filter& f);
    // The proxy's filter is the field's text over the model's rows.
    static bool filter_applied(const table_filter& f);
    void start_filtering(table_filter& f);
    void stop_filtering(table_filter& f);
    // Shows the filter that has ended (waiting for its end).
    void take_filtering(table_filter& f);
    // Now and then while a filter goes on: its gauge, or its rows once it has ended.
    void look_at_filtering();
    // The filters' count on the view's gauge; false when none goes on.
    bool show_filter_count();
    bool filter_running() const;
    bool wait_for_filtering(QWidget* parent);
    // Applies every filter text now, waiting for those going on.
    void finish_filtering();

    // The form.
    QVBoxLayout* layout_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* events_page_ = nullptr;
    QVBoxLayout* events_layout_ = nullptr;
    QTreeView* events_view_ = nullptr;
    QWidget* system_page_ = nullptr;
    QVBoxLayout* system_layout_ = nullptr;
    QTreeView* system_view_ = nullptr;

    // Not a child of the view: only attached to the filter button.
    std::unique_ptr<QMenu> type_menu_;
    QToolButton* filter_button_ = nullptr;
    QLineEdit* filter_field_ = nullptr;
    QAction* system_action_ = nullptr;
    events_model* model_ = nullptr;
    events_proxy_model* proxy_ = nullptr;
    events_model* system_model_ = nullptr;
    events_proxy_model* system_proxy_ = nullptr;
    QLineEdit* system_filter_field_ = nullptr;

    QLabel* reason_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QTimer* loading_timer_ = nullptr;
    QTimer* filtering_timer_ = nullptr;
    table_filter events_filter_, system_filter_;
    // Counts the filters stopped before their end.
    unsigned filters_stopped_ = 0;

    // The device whose events are shown: the filters act on its event log.
    const device* shown_ = nullptr;
    std::unique_ptr<events_loading> loading_;
    // A read was stopped as the view was hidden: it reads again when shown.
    bool read_when_shown_ = false;
};
