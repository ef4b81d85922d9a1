// The trends view's navigation: zoom by a fixed factor within limits, fit,
// the zoom history, fixed display periods and period steps, the mouse tools
// and the time filter.
#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "gui/export_trend_dialog.h"
#include "gui/prompt.h"
#include "gui/views/trends_editor.h"

namespace {

// Closer than this, two scales count as one.
constexpr double near = 1e-5;
bool changed(double a, double b) { return std::fabs(a - b) > std::numeric_limits<double>::epsilon(); }

// create_actions files each action in actions_ under id, so the rows may stand in any order. An id
// without a row would leave no action for update_actions, which uses the pointers unchecked.
struct action_row {
    trends_editor::action_id id;
    const char* icon;
    const char* text;
    bool checkable;
};

// QT_TRANSLATE_NOOP only marks a text; tr in create_actions looks it up. The context has to stay
// "trends_editor", the one tr uses, or the translation is not found.
const action_row action_rows[] = {
    {trends_editor::zoom_in_x_action, ":/images/zoom_in_x.png", QT_TRANSLATE_NOOP("trends_editor", "Zoom in horizontally"), false},
    {trends_editor::zoom_in_y_action, ":/images/zoom_in_y.png", QT_TRANSLATE_NOOP("trends_editor", "Zoom in vertically"), false},
    {trends_editor::zoom_out_x_action, ":/images/zoom_out_x.png", QT_TRANSLATE_NOOP("trends_editor", "Zoom out horizontally"), false},
    {trends_editor::zoom_out_y_action, ":/images/zoom_out_y.png", QT_TRANSLATE_NOOP("trends_editor", "Zoom out vertically"), false},
    {trends_editor::tool_marker_action, ":/images/tool_marker.png", QT_TRANSLATE_NOOP("trends_editor", "Tool marker"), true},
    {trends_editor::tool_zoom_action, ":/images/tool_zoom.png", QT_TRANSLATE_NOOP("trends_editor", "Tool zoom"), true},
    {trends_editor::tool_hand_action, ":/images/tool_hand.png", QT_TRANSLATE_NOOP("trends_editor", "Tool hand"), true},
    {trends_editor::history_back_action, ":/images/zoom_back.png", QT_TRANSLATE_NOOP("trends_editor", "History back"), false},
    {trends_editor::history_forward_action, ":/images/zoom_forward.png", QT_TRANSLATE_NOOP("trends_editor", "History forward"), false},
    {trends_editor::fit_height_action, ":/images/zoom_height.png", QT_TRANSLATE_NOOP("trends_editor", "Scale by height"), false},
    {trends_editor::fit_width_action, ":/images/zoom_width.png", QT_TRANSLATE_NOOP("trends_editor", "Scale by width"), false},
    {trends_editor::fit_both_action, ":/images/zoom_both.png", QT_TRANSLATE_NOOP("trends_editor", "Scale on both sides"), false},
    {trends_editor::time_filter_action, ":/images/filter_time.png", QT_TRANSLATE_NOOP("trends_editor", "Set filter by time"), true},
    {trends_editor::period_back_action, ":/images/calendar_left.png", QT_TRANSLATE_NOOP("trends_editor", "Period to backward"), false},
    {trends_editor::period_forward_action, ":/images/calendar_right.png", QT_TRANSLATE_NOOP("trends_editor", "Period to forward"), false},
};

// A row's position is the period index: create_actions stores it as the action's data,
// period_changed hands it to chart_->set_period, and check_period_action finds the action by the
// same position in the group. Moving a row changes which period its button selects.
struct period_row {
    const char* text;
    const char* tooltip;
};

// By period index: minimal, 1, 6, 8, 12 hours, one day.
const period_row period_rows[] = {
    {QT_TRANSLATE_NOOP("trends_editor", "MIN"), QT_TRANSLATE_NOOP("trends_editor", "Minimal period")},
    {QT_TRANSLATE_NOOP("trends_editor", "1H"), QT_TRANSLATE_NOOP("trends_editor", "One hour period")},
    {QT_TRANSLATE_NOOP("trends_editor", "6H"), QT_TRANSLATE_NOOP("trends_editor", "Six hour period")},
    {QT_TRANSLATE_NOOP("trends_editor", "8H"), QT_TRANSLATE_NOOP("trends_editor", "Eight hour period")},
    {QT_TRANSLATE_NOOP("trends_editor", "12H"), QT_TRANSLATE_NOOP("trends_editor", "Twelve hour period")},
    {QT_TRANSLATE_NOOP("trends_editor", "DAY"), QT_TRANSLATE_NOOP("trends_editor", "Period per day")},
};

}  // namespace

// Needs chart_, toolbar_ and toolbar3_ to exist already, because the closing calls fill the
// toolbars and read the chart's scales and scroll bars.
void trends_editor::create_actions() {
    for (const action_row& row : action_rows) {
        auto* a = new QAction(QIcon(row.icon), tr(row.text), this);
        a->setStatusTip(tr(row.text));
        a->setCheckable(row.checkable);
        actions_[row.id] = a;
    }
    // setChecked does not emit triggered, so this marks the button without calling set_tool on the
    // chart.
    actions_[tool_marker_action]->setChecked(true);
    connect(actions_[zoom_in_x_action], &QAction::triggered, this, &trends_editor::zoom_in_x_scale);
    connect(actions_[zoom_in_y_action], &QAction::triggered, this, &trends_editor::zoom_in_y_scale);
    connect(actions_[zoom_out_x_action], &QAction::triggered, this, &trends_editor::zoom_out_x_scale);
    connect(actions_[zoom_out_y_action], &QAction::triggered, this, &trends_editor::zoom_out_y_scale);
    // The three tool ids have to be consecutive from tool_marker_action on, in the order of the
    // numbers that set_tool takes: tool 2 is wired to tool_marker_action + 2.
    for (int tool : {0, 1, 2})
        connect(actions_[tool_marker_action + tool], &QAction::triggered, this, [this, tool] { chart_->set_tool(tool); });
    connect(actions_[history_back_action], &QAction::triggered, this, &trends_editor::backward);
    connect(actions_[history_forward_action], &QAction::triggered, this, &trends_editor::forward);
    connect(actions_[fit_height_action], &QAction::triggered, this, &trends_editor::zoom_height);
    connect(actions_[fit_width_action], &QAction::triggered, this, &trends_editor::zoom_width);
    connect(actions_[fit_both_action], &QAction::triggered, this, &trends_editor::zoom_both);
    connect(actions_[time_filter_action], &QAction::triggered, this, &trends_editor::set_filter);
    connect(actions_[period_back_action], &QAction::triggered, this, &trends_editor::backward_period);
    connect(actions_[period_forward_action], &QAction::triggered, this, &trends_editor::forward_period);

    period_group_ = new QActionGroup(this);
    period_group_->setExclusive(true);
    for (int k = 0; k < static_cast<int>(std::size(period_rows)); ++k) {
        auto* a = new QAction(tr(period_rows[k].text), this);
        a->setCheckable(true);
        a->setData(k);
        a->setToolTip(tr(period_rows[k].tooltip));
        connect(a, &QAction::triggered, this, &trends_editor::period_changed);
        period_group_->addAction(a);
    }

    menu_ = new QMenu(this);
    menu_->addAction(actions_[zoom_in_x_action]);
    menu_->addAction(actions_[zoom_out_x_action]);
    menu_->addSeparator();
    menu_->addAction(actions_[zoom_in_y_action]);
    menu_->addAction(actions_[zoom_out_y_action]);
    menu_->addSeparator();
    menu_->addAction(actions_[tool_marker_action]);
    menu_->addAction(actions_[tool_zoom_action]);
    menu_->addAction(actions_[tool_hand_action]);
    menu_->addSeparator();
    menu_->addAction(actions_[history_back_action]);
    menu_->addAction(actions_[history_forward_action]);
    menu_->addSeparator();
    menu_->addAction(actions_[fit_height_action]);
    menu_->addAction(actions_[fit_width_action]);
    menu_->addAction(actions_[fit_both_action]);
    menu_->addSeparator();
    menu_->addAction(actions_[time_filter_action]);

    tool_group_ = new QActionGroup(this);
    tool_group_->setExclusive(true);
    tool_group_->addAction(actions_[tool_marker_action]);
    tool_group_->addAction(actions_[tool_zoom_action]);
    tool_group_->addAction(actions_[tool_hand_action]);

    // Both calls come after the groups are built: fill_toolbars adds the period group's actions
    // and update_actions checks or unchecks one of them.
    fill_toolbars();
    update_actions();
}

void trends_editor::fill_toolbars() {
    toolbar_->addAction(actions_[history_back_action]);
    toolbar_->addAction(actions_[history_forward_action]);
    toolbar_->addSeparator();
    toolbar_->addAction(actions_[zoom_in_x_action]);
    toolbar_->addAction(actions_[zoom_out_x_action]);
    toolbar_->addAction(actions_[zoom_in_y_action]);
    toolbar_->addAction(actions_[zoom_out_y_action]);
    toolbar_->addSeparator();
    toolbar_->addActions(period_group_->actions());
    toolbar_->setStyleSheet(QString("QToolButton {%1}").arg("font-size:10pt;color:rgba(81,91,96,255);height:24px;"));
    toolbar_->addSeparator();
    toolbar_->addAction(actions_[period_back_action]);
    toolbar_->addAction(actions_[period_forward_action]);
    toolbar_->addSeparator();
    toolbar_->addAction(actions_[time_filter_action]);

    toolbar3_->addAction(actions_[tool_marker_action]);
    toolbar3_->addAction(actions_[tool_hand_action]);
    toolbar3_->addAction(actions_[tool_zoom_action]);
    toolbar3_->addSeparator();
    toolbar3_->addAction(actions_[fit_height_action]);
    toolbar3_->addAction(actions_[fit_width_action]);
    toolbar3_->addAction(actions_[fit_both_action]);
}

// Shows a period without choosing it: setChecked emits no triggered, so period_changed does not
// run and the view stays. An index outside the group, such as -1, unchecks whichever period is
// checked.
void trends_editor::check_period_action(int period) {
    const QList<QAction*> actions = period_group_->actions();
    if (period >= 0 && period < actions.size()) {
        actions[period]->setChecked(true);
    } else if (QAction* checked = period_group_->checkedAction()) {
        checked->setChecked(false);
    }
}

double trends_editor::widest_time_scale() const { return chart_->max_time_scale(); }

// ---- history

void trends_editor::push_history() {
    // A new change made after going back ends the old forward branch. Callers push before they
    // touch the chart, since the state captured here is the one backward will return to.
    forward_.clear();
    back_.push_back(capture_view_state());
}

// The current view moves to the other stack before it is replaced. After views A, B and C, back_
// holds A and B; going back puts C on forward_, restores B and leaves A in back_.
void trends_editor::backward() {
    if (back_.empty()) return;
    forward_.push_back(capture_view_state());
    const trends_view_state s = back_.back();
    back_.pop_back();
    restore_view_state(s);
    update_actions();
}

void trends_editor::forward() {
    // Mirrors backward with the stacks swapped. push_history is no use here, as it would clear
    // forward_ before it is read.
    if (forward_.empty()) return;
    back_.push_back(capture_view_state());
    const trends_view_state s = forward_.back();
    forward_.pop_back();
    restore_view_state(s);
    update_actions();
}

// ---- zoom

void trends_editor::zoom_time_to(double scale) {
    push_history();
    // Both are read before the scale changes, because they describe the old view. If 12 hours were
    // visible and 8 are after the change, the left edge moves right by (12 - 8) / 2 = 2 hours;
    // going from 8 to 12 moves it left by 2.
    const timestamp left = chart_->visible_begin();
    const duration width = chart_->visible_duration();
    if (!changed(scale, chart_->time_scale())) return;
    chart_->set_time_scale(scale);
    // Comes before the scroll, because the shift needs visible_duration as it is at the new scale.
    chart_->render(false);
    // The centre of the visible time range stays in place.
    chart_->scroll_to_time(left + duration((width - chart_->visible_duration()).ticks() / 2));
    chart_->render(true);
}

void trends_editor::zoom_value_to(double scale) {
    push_history();
    // The same centring on the value axis, measured from the bottom. When a span of 30 from 0
    // shrinks to 20, the new bottom is 0 + (30 - 20) * 0.5 = 5, and the middle stays at 15.
    const double bottom = chart_->bottom_value();
    const double span = chart_->visible_value_span();
    if (!changed(scale, chart_->value_scale())) return;
    chart_->set_value_scale(scale);
    chart_->render(false);
    chart_->scroll_to_value(bottom + (span - chart_->visible_value_span()) * 0.5);
    chart_->render(true);
}

void trends_editor::zoom_in_x_scale() {
    const double least = chart_->min_time_scale();
    const double old = chart_->time_scale();
    // A smaller scale shows less, so zooming in divides. The step is cut at the limit: from 3.0
    // with a least of 2.5, 3.0 / 1.5 = 2.0 becomes 2.5. Within near of the limit nothing happens
    // and no history entry is made.
    if (old - least > near) zoom_time_to(std::max(old / 1.5, least));
}

void trends_editor::zoom_out_x_scale() {
    const double widest = widest_time_scale();
    const double old = chart_->time_scale();
    if (!series_.series.empty() && widest - old > near) zoom_time_to(std::min(old * 1.5, widest));
}

void trends_editor::zoom_in_y_scale() {
    const double least = chart_->min_value_scale();
    const double old = chart_->value_scale();
    if (old - least > near) zoom_value_to(std::max(old / 1.5, least));
}

void trends_editor::zoom_out_y_scale() {
    const double fit = chart_->fit_value_scale();
    const double old = chart_->value_scale();
    if (fit - old > near) zoom_value_to(std::min(old * 1.5, fit));
}

void trends_editor::zoom_height() {
    // A scroll bar with maximum 0 has nowhere to scroll: the height already fits, and returning
    // here keeps an entry that changes nothing out of the history.
    if (chart_->verticalScrollBar()->maximum() == 0) return;
    push_history();
    chart_->set_value_scale(chart_->fit_value_scale());
    chart_->render(false);
    // The layout may have changed the fitting scale.
    chart_->set_value_scale(chart_->fit_value_scale());
    chart_->render(true);
}

void trends_editor::zoom_width() {
    if (chart_->horizontalScrollBar()->maximum() == 0) return;
    push_history();
    chart_->set_time_scale(widest_time_scale());
    chart_->render(false);
    chart_->set_time_scale(widest_time_scale());
    chart_->render(true);
}

void trends_editor::zoom_both() {
    if (chart_->horizontalScrollBar()->maximum() == 0 && chart_->verticalScrollBar()->maximum() == 0) return;
    push_history();
    chart_->set_time_scale(widest_time_scale());
    chart_->render(false);
    chart_->set_value_scale(chart_->fit_value_scale());
    chart_->render(false);
    // Each limit may have moved through the layout for the other axis, so both are set once more
    // before the final render.
    chart_->set_time_scale(widest_time_scale());
    chart_->set_value_scale(chart_->fit_value_scale());
    chart_->render(true);
}

// ---- periods

void trends_editor::period_changed() {
    // The period comes from the action that sent the signal, so a direct call, with no sender,
    // does nothing.
    auto* a = qobject_cast<QAction*>(sender());
    if (!a || !period_group_->actions().contains(a)) return;
    push_history();
    // Unlike a zoom step, a period change holds the left edge, not the centre.
    const timestamp left = chart_->visible_begin();
    chart_->set_period(a->data().toInt());
    chart_->render(false);
    chart_->scroll_to_time(left);
    chart_->render(true);
}

void trends_editor::backward_period() {
    // Steps by one visible width, so a view of 08:00 to 16:00 moves to 00:00 to 08:00. Period
    // steps make no history entry.
    const timestamp left = chart_->visible_begin();
    chart_->scroll_to_time(left - chart_->visible_duration());
    if (chart_->visible_begin() != left) chart_->render(true);
}

void trends_editor::forward_period() {
    const timestamp left = chart_->visible_begin();
    chart_->scroll_to_time(left + chart_->visible_duration());
    if (chart_->visible_begin() != left) chart_->render(true);
}

// ---- time filter

void trends_editor::set_filter() {
    // The click has already toggled the checkable action when this runs: unchecked now means a
    // filter was on and is to be dropped, checked means a new range is asked for.
    QAction* action = actions_[time_filter_action];
    if (!action->isChecked()) {
        reset_filter();
        return;
    }
    const trend_serie_list::range r = series_.filter_range();
    export_trend_dialog dialog(this, r);
    dialog.setWindowTitle(tr("Filter time range"));
    if (prompts().exec(dialog) != QDialog::Accepted) {
        // Takes back the check mark that the click set, since no filter was applied.
        action->setChecked(false);
        return;
    }
    // A range given end first is the same range: a reversed one would make the span negative.
    timestamp begin = dialog.begin_time, end = dialog.end_time;
    if (end < begin) std::swap(begin, end);
    // The stored views were captured under the old range, so they go when the range changes;
    // accepting the same range again keeps them.
    if (begin != r.first || end != r.second) {
        back_.clear();
        forward_.clear();
    }
    // Has to be read before the filter is applied. Without scrolling the whole width was in view,
    // and it is fitted again to the new range below; a zoomed-in view is not refitted.
    const bool scrolls = chart_->horizontalScrollBar()->maximum() != 0;
    series_.range_begin = begin;
    series_.range_end = end;
    series_.filter_set = true;
    // zoom_width tests the scroll bar, so this render has to bring it up to date with the new
    // range first.
    chart_->render(false);
    if (!scrolls) zoom_width();
    chart_->render(true);
    update_actions();
}

void trends_editor::reset_filter() {
    back_.clear();
    forward_.clear();
    const bool scrolls = chart_->horizontalScrollBar()->maximum() != 0;
    series_.filter_set = false;
    chart_->render(false);
    if (!scrolls) zoom_width();
    chart_->render(true);
    update_actions();
}

// Brings the check mark in line with the series list, whatever the last click did to it.
// set_filter depends on that, as it tells setting from resetting by the mark alone.
void trends_editor::update_time_filter_icon() {
    QAction* a = actions_[time_filter_action];
    const bool active = !series_.series.empty() && series_.filter_set;
    const QString text = active ? tr("Reset filter by time") : tr("Set filter by time");
    a->setIcon(QIcon(active ? ":/images/filter_reset.png" : ":/images/filter_time.png"));
    a->setText(text);
    a->setStatusTip(text);
    a->setChecked(active);
}

// ---- action states

void trends_editor::update_actions() {
    const bool any = !series_.series.empty();
    const bool h = chart_->horizontalScrollBar()->maximum() != 0;
    const bool v = chart_->verticalScrollBar()->maximum() != 0;
    // The same limits and the same near as in the zoom steps, so a button is greyed when its step
    // would do nothing.
    actions_[zoom_in_x_action]->setEnabled(any && chart_->time_scale() - chart_->min_time_scale() > near);
    actions_[zoom_out_x_action]->setEnabled(any && widest_time_scale() - chart_->time_scale() > near);
    actions_[zoom_in_y_action]->setEnabled(any && chart_->value_scale() - chart_->min_value_scale() > near);
    actions_[zoom_out_y_action]->setEnabled(any && chart_->fit_value_scale() - chart_->value_scale() > near);
    actions_[fit_height_action]->setEnabled(v);
    actions_[fit_width_action]->setEnabled(h);
    actions_[fit_both_action]->setEnabled(h || v);
    actions_[history_back_action]->setEnabled(!back_.empty());
    actions_[history_forward_action]->setEnabled(!forward_.empty());
    update_time_filter_icon();

    const int p = chart_->period();
    // A fixed period is marked while the view still spans it. If period() says 6H but a zoom step
    // left 4 hours visible, no button is checked. The minimal period is not compared with a
    // duration.
    const bool off_period = p == chart_view::period_custom ||
                            (p >= chart_view::period_hour && p <= chart_view::period_day &&
                             chart_view::period_duration(p) != chart_->visible_duration());
    check_period_action(off_period ? -1 : p);
}
