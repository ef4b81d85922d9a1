#pragma once
// The view of a device's stored event logs: all events and, for the models
// that keep one, the system events, each a sortable table with a text filter;
// the all-events table also filters by the event codes the model calls
// system events. The filter settings of the all-events table stay with the
// device's event log while the program runs.

#include <QWidget>

#include <memory>

#include "gui/editor.h"

class QAction;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class device;
class events_model;
class events_proxy_model;
struct event_list;

class event_log_editor : public QWidget, public view_editor {
    Q_OBJECT
public:
    explicit event_log_editor(QWidget* parent);
    ~event_log_editor() override;

    QWidget* widget() override { return this; }
    // What the view keeps of the unit is always dropped with what it keeps
    // of the units below it.
    void remove_unit(const unit* below, bool recursive) override;

    // The events of the tab now shown, filtered and in the order on screen,
    // with that list's sub-second flag.
    event_list visible_events() const;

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

public slots:
    void filter_code_changed(bool checked);
    void filter_text_changed(const QString& text);
    void sys_filter_text_changed(const QString& text);

protected:
    void show_unit(const unit* u) override;

private:
    void setup_form();
    // Empties both tables and holds no device.
    void clear();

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

    // The device whose events are shown: the filters act on its event log.
    // It stays when showing another device fails.
    const device* shown_ = nullptr;
};
