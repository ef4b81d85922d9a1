/*
 * Shows the trends of the selected device, group or trend as a chart over a legend, and remembers
 * how each node was viewed. show_unit keeps the series and view state of the node being left, then
 * builds or fetches those of the new one. Legend rows match series_.series by position, so a
 * change in the legend edits the series and renders the chart, and a selection in the chart comes
 * back through the legend. The series and the cache keys are plain pointers to the archive's
 * records and units, so remove_unit has to run before those go.
 */
#include "gui/views/trends_editor.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QSpacerItem>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <map>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/check_box_header.h"
#include "gui/editor_registry.h"
#include "gui/prompt.h"
#include "gui/write_access.h"

// Has to stand outside the namespaces and before the constructor, which registers the type by name
// at run time.
Q_DECLARE_METATYPE(std::vector<std::size_t>)

namespace {

const editor_registrar registered{{1, {typeid(trend_groups), typeid(trend_group), typeid(trend_unit)},
                                   [](QWidget* stack) { return new trends_editor(stack); }}};

const char* const empty_text = QT_TRANSLATE_NOOP("trends_editor", "empty");

// The order is that of the labels in setup_legend; the values serve as column and header section
// numbers.
enum column { shown_column, caption_column, color_column, scale_column, value_column, measure_column, date_column };

// Item flags of a legend row: selectable, user-checkable, enabled.
constexpr Qt::ItemFlags row_flags = Qt::ItemFlags(49);

}  // namespace

// The %8g format pads to eight characters and keeps six significant digits, so 12.5 gets four
// leading spaces; show_legend_value trims them. A discrete value at or below zero reads as off,
// and the percent flag has no effect on it.
QString format_trend_value(double x, bool percent, bool discrete) {
    if (discrete)
        return x > std::numeric_limits<double>::epsilon() ? QString::fromUtf8("вкл") : QString::fromUtf8("откл");
    QString s = QString::asprintf("%8g", x);
    if (percent) s += '%';
    return s;
}

// Tenths are cut, not rounded: 370 ms adds ",3", and 70 ms adds nothing, just like a whole second.
QString format_sample_time(timestamp t, bool tenths) {
    const timestamp::date d = t.to_date();
    const timestamp::time h = t.to_time();
    QString s = QString::asprintf("%02d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, h.hour, h.minute, h.second);
    if (tenths) {
        if (const int n = t.to_fraction().millisecond / 100; n != 0) s += QString::asprintf(",%d", n);
    }
    return s;
}

// setup_legend has to run before the connections: it replaces the legend's header by the
// CheckBoxHeader that the cast below relies on.
trends_editor::trends_editor(QWidget* parent) : QWidget(parent), view_editor(parent) {
    // Needed for a signal carrying these types to pass through a queued connection.
    qRegisterMetaType<std::vector<std::size_t>>("std::vector<std::size_t>");
    qRegisterMetaType<QItemSelection>("QItemSelection");
    setup_form();
    setup_legend();
    connect(chart_, &chart_view::viewport_updated, this, &trends_editor::update_actions);
    connect(chart_, &chart_view::trends_selected, this,
            [this](std::vector<std::size_t> selected) { select_legend_row(std::move(selected)); });
    connect(legend_, &QTreeWidget::doubleClicked, this, &trends_editor::legend_double_clicked);
    connect(legend_, &QTreeWidget::clicked, this, &trends_editor::legend_clicked);
    connect(static_cast<CheckBoxHeader*>(legend_->header()), &CheckBoxHeader::checkBoxClicked, this,
            &trends_editor::legend_selectall_clicked);
    connect(legend_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &trends_editor::legend_selection_changed);
    connect(chart_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(chart_->mapToGlobal(p)); });
    create_actions();
}

// Left to Qt, these children would be deleted by the QWidget base, after this class's members are
// gone. Deleting a child takes it off its parent, so it is not deleted twice.
trends_editor::~trends_editor() {
    // The chart and the legend call back into the view: they go while it is still whole.
    delete chart_;
    delete legend_;
}

void trends_editor::setup_form() {
    if (objectName().isEmpty()) setObjectName("trends_editor");
    resize(662, 513);
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName("verticalLayout");
    top_layout_ = new QHBoxLayout();
    top_layout_->setObjectName("horizontalLayout");
    toolbar_ = new QToolBar(this);
    toolbar_->setObjectName("trend_toolbar");
    top_layout_->addWidget(toolbar_);
    top_layout_->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    toolbar2_ = new QToolBar(this);
    toolbar2_->setObjectName("trend_toolbar2");
    top_layout_->addWidget(toolbar2_);
    layout_->addLayout(top_layout_);

    reason_ = new QLabel(this);
    reason_->setObjectName("reason");
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reason_->hide();
    layout_->addWidget(reason_);

    body_layout_ = new QHBoxLayout();
    body_layout_->setObjectName("horizontalLayout_2");
    side_layout_ = new QVBoxLayout();
    side_layout_->setObjectName("verticalLayout_2");
    toolbar3_ = new QToolBar(this);
    toolbar3_->setObjectName("trend_toolbar3");
    toolbar3_->setOrientation(Qt::Vertical);
    side_layout_->addWidget(toolbar3_);
    body_layout_->addLayout(side_layout_);
    splitter_ = new QSplitter(this);
    splitter_->setObjectName("splitter");
    splitter_->setOrientation(Qt::Vertical);
    splitter_->setLineWidth(1);
    splitter_->setHandleWidth(5);
    body_layout_->addWidget(splitter_);
    layout_->addLayout(body_layout_);

    chart_ = new chart_view(splitter_, *this);
    chart_->setObjectName("chart_");
    // The chart sets a fixed height policy of its own; in the view it shares the height with the legend.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(1);
    // A new QSizePolicy starts without this flag, so it is carried over from the chart's own.
    policy.setHeightForWidth(chart_->sizePolicy().hasHeightForWidth());
    chart_->setSizePolicy(policy);
    chart_->setMinimumSize(400, 200);
    chart_->setLayoutDirection(Qt::LeftToRight);
    chart_->setContextMenuPolicy(Qt::CustomContextMenu);
    splitter_->addWidget(chart_);

    legend_ = new QTreeWidget(splitter_);
    splitter_->addWidget(legend_);
}

void trends_editor::setup_legend() {
    auto* header = new CheckBoxHeader(Qt::Horizontal, legend_);
    legend_->setHeader(header);
    legend_->setAlternatingRowColors(true);
    legend_->setRootIsDecorated(false);
    // The labels also set the number of columns, so they come before the calls that address single
    // sections.
    legend_->setHeaderLabels({QString(), tr("Caption"), tr("Color"), tr("Scale"), tr("Value"), tr("Measure"),
                              tr("Date")});
    header->setSectionResizeMode(shown_column, QHeaderView::ResizeToContents);
    header->resizeSections(QHeaderView::ResizeToContents);
    header->resizeSection(color_column, 100);
    header->resizeSection(scale_column, 100);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
}

// repaint() draws before it returns, where update() would wait for the event loop.
void trends_editor::repaint_chart() { chart_->viewport()->repaint(); }

// ---- nodes

void trends_editor::show_unit(const unit* u) {
    // key_ still names the node being left. After a failed read the view is empty, and saving it
    // would bring the node back without its trends. Series are not kept under a null key, though
    // the scroll position, scales and tool are.
    if (!read_failed_) {
        states_[key_] = capture_view_state();
        if (key_.u) saved_series_[key_] = series_;
    }
    read_failed_ = false;
    reason_->hide();
    reason_->clear();

    series_ = trend_serie_list();
    back_.clear();
    forward_.clear();
    to_show_.clear();
    int group = -1;
    int index = 0;

    const device* owner = device_of(u);
    const std::shared_ptr<trend_groups> part = owner ? owner->get_trend_groups() : nullptr;
    if (!u) {
        // Nothing to show: no series stay on screen that could outlive their records.
        key_ = {};
    } else if (const auto* t = dynamic_cast<const trend_unit*>(u)) {
        if (part)
            if (const trend_record* r = part->find_record(t->number)) to_show_.push_back(r);
        key_ = {u, trends_view_key::single_trend};
        // Inside a group the trend takes the colour of its place there. Outside, group -1 makes
        // trend_serie use the trend's number instead of the index.
        if (const auto* g = dynamic_cast<const trend_group*>(u->parent)) {
            group = g->number;
            index = u->index_in_parent();
        }
    } else if (const auto* g = dynamic_cast<const trend_group*>(u)) {
        if (part)
            for (const trend_unit& t : *g)
                if (const trend_record* r = part->find_record(t.number)) to_show_.push_back(r);
        key_ = {u, trends_view_key::group_trends};
        group = g->number;
    } else if (dynamic_cast<const trend_groups*>(u) && owner) {
        for (const trend_record& r : static_cast<const trend_groups&>(*u).records) to_show_.push_back(&r);
        // Keyed by the device, not by the node selected, which is why forget has no entry to drop
        // for that node itself.
        key_ = {owner, trends_view_key::device_trends};
    }

    // A node shown before gets its series back with their shown flags and time filter; otherwise
    // the list is built from the records found, numbered from the index set above.
    if (const auto saved = saved_series_.find(key_); key_.u && saved != saved_series_.end()) {
        series_ = saved->second;
    } else {
        for (const trend_record* r : to_show_)
            series_.series.emplace_back(r, index++, group, part ? &part->colors : nullptr);
        series_.store_full_range();
    }

    // Restoring the scroll position draws the chart too; a read that fails
    // empties the view and forgets the node's state (chart_read_failed), so
    // the state is restored from a copy.
    const trends_view_state state = states_[key_];
    restore_view_state(state);
    // If a read failed while restoring, series_ is empty by now and the legend and chart are
    // filled with nothing.
    fill_legend();
    chart_->render(true);
    repaint_chart();
}

// Empties the view and, unless the archive changed, says why. key_ stays set, so read_failed_ is
// what keeps the next show_unit from saving the emptied view under it.
void trends_editor::chart_read_failed(std::exception_ptr e) {
    // A file read without locks that changed meanwhile: whatever the read
    // met was the change's, and the window opens the file anew, saying so.
    // While an export reads the archive on its thread, the archive is
    // opened anew once the export ends (the export asks for it then).
    const bool changed = exporting_ ? database::instance().changed_since_open() : reopen_if_changed();
    QString text;
    if (!changed) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            const device* owner = current_device();
            text = owner ? read_failure_text(
                               tr("Cannot read the trends of the device \"%1\" from the database %2: %3"), *owner, x)
                         : read_failure_reason(x);
        }
    }
    // What the node showed may be part of what could not be read: none of it
    // stays on screen or is kept for the node's next showing.
    saved_series_.erase(key_);
    states_.erase(key_);
    read_failed_ = true;
    clear_shown();
    reason_->setText(text);
    reason_->setVisible(!changed);
    update_actions();
    if (!changed) report_failure(text);
}

// Leaves key_ and the saved series and states to the callers. series_ is emptied first, so the
// legend and the chart are rebuilt from an empty list.
void trends_editor::clear_shown() {
    series_ = trend_serie_list();
    back_.clear();
    forward_.clear();
    to_show_.clear();
    fill_legend();
    chart_->render(true);
}

// A null unit with the recursive flag forgets everything; without the flag nothing happens. For a
// given unit its own entries go, and with the flag those of the units below.
void trends_editor::remove_unit(const unit* u, bool recursive) {
    if (!u) {
        if (!recursive) return;
        saved_series_.clear();
        states_.clear();
        key_ = {};
        clear_shown();
        return;
    }
    if (u->kind() == 0) {
        // Taking a device out of the archive's list moves the devices stored
        // beside it, so a device address may come to name another device: no
        // cache keyed by a device address is trusted after that. Groups and
        // trends live in their device's trend part and keep their addresses.
        std::erase_if(saved_series_, [](const auto& e) { return e.first.kind == trends_view_key::device_trends; });
        std::erase_if(states_, [](const auto& e) { return e.first.kind == trends_view_key::device_trends; });
    }
    // Series on screen that belong to a device being released go with it.
    if (u->kind() == 0 && recursive) {
        // The node shown may be a group or trend of this device, so the test is the records'
        // owner, not key_. Clearing key_ keeps the next show_unit from saving series under it.
        for (const trend_serie& s : series_.series)
            if (s.record && s.record->owner == u) {
                key_ = {};
                clear_shown();
                break;
            }
    }
    forget(*u, recursive);
}

// Kind 1 has no entry of its own, as its trends are kept under the device, but its children are
// still visited. A kind not listed ends the walk there.
void trends_editor::forget(const unit& u, bool recursive) {
    int kind = -1;
    switch (u.kind()) {
    case 0: kind = trends_view_key::device_trends; break;
    case 1: break;
    case 2: kind = trends_view_key::group_trends; break;
    case 3: kind = trends_view_key::single_trend; break;
    default: return;
    }
    if (kind >= 0) {
        const trends_view_key k{&u, kind};
        saved_series_.erase(k);
        states_.erase(k);
        // The node on screen is being forgotten: with a null unit the next show_unit does not save
        // its series under an address that may no longer be valid.
        if (key_.u == &u) key_.u = nullptr;
    }
    if (recursive)
        for (std::size_t i = 0; i < u.child_count(); ++i) forget(u.child(i), true);
}

// ---- view states

trends_view_state trends_editor::capture_view_state() const {
    trends_view_state s;
    s.left_time = chart_->visible_begin();
    s.bottom_value = chart_->bottom_value();
    s.time_scale = chart_->time_scale();
    s.value_scale = chart_->value_scale();
    s.tool = chart_->tool();
    s.period = chart_->period();
    s.selected = series_.selected;
    return s;
}

// Goes from scales to positions: the scroll calls come after both scales are set and the chart is
// rendered with them. Fields that hold nothing usable get a default, such as the smallest time
// scale or the present moment, so a node shown for the first time needs no separate path.
void trends_editor::restore_view_state(const trends_view_state& s) {
    series_.selected = s.selected;
    chart_->render(true);
    // A custom or out-of-range period takes the stored scale; a named one is handed to the chart
    // instead of a scale.
    if (s.period == chart_view::period_custom || s.period < 0 || s.period > chart_view::period_custom) {
        chart_->set_time_scale(s.time_scale > 0 ? s.time_scale : chart_->min_time_scale());
        check_period_action(-1);
    } else {
        chart_->set_period(s.period);
        check_period_action(s.period);
    }
    chart_->set_value_scale(s.value_scale > 0 ? s.value_scale : chart_->fit_value_scale());
    chart_->render(true);
    chart_->scroll_to_time(s.left_time.is_null() ? timestamp::now() : s.left_time);
    chart_->scroll_to_value(s.bottom_value > 0 ? s.bottom_value : chart_->value_min());
    repaint_chart();
    const int tool = s.tool >= 0 && s.tool <= chart_view::tool_hand ? s.tool : chart_view::tool_marker;
    chart_->set_tool(tool);
    // Relies on the tool actions following tool_marker_action in the order of the chart's tool
    // numbers.
    actions_[tool_marker_action + tool]->setChecked(true);
}

// ---- legend

void trends_editor::fill_legend() {
    // Rows go in the order of series_.series; the click, colour and value handlers use the row
    // number as an index there.
    legend_->clear();
    bool all_checked = true;
    for (const trend_serie& s : series_.series) {
        // show_unit adds series for records it has found, so no null test is made here.
        const trend_record& r = *s.record;
        auto* item = new QTreeWidgetItem();
        item->setFlags(row_flags);
        item->setCheckState(shown_column, s.shown ? Qt::Checked : Qt::Unchecked);
        item->setBackground(color_column, QBrush(s.color()));
        item->setText(caption_column, QString::fromStdWString(r.caption()));
        item->setText(scale_column, QString("%1 .. %2").arg(r.info.low, 0, 'g', 6).arg(r.info.high, 0, 'g', 6));
        item->setText(value_column, tr(empty_text));
        item->setText(measure_column, QString::fromStdWString(r.info.eu));
        item->setText(date_column, tr(empty_text));
        // Trend numbers count from 0 and are shown from 1. The four texts go into one arg call, so
        // a percent mark inside one is not taken for the next placeholder.
        item->setToolTip(caption_column, tr("Trend: %1\nChannel: %2\nPeriod: %3\nLength: %4\nRegistration: %5")
                                             .arg(r.info.num + 1)
                                             .arg(QString::fromStdWString(trend_source_text(r)),
                                                  QString::fromStdWString(r.info.interval_text()),
                                                  QString::fromStdWString(r.info.length_text()),
                                                  QString::fromStdWString(r.info.sample_type_text())));
        item->setTextAlignment(value_column, Qt::AlignLeft | Qt::AlignVCenter);
        item->setTextAlignment(scale_column, Qt::AlignLeft | Qt::AlignVCenter);
        all_checked = all_checked && s.shown;
        legend_->addTopLevelItem(item);
    }
    // The column was sized for its header when the view was built; names are longer.
    legend_->resizeColumnToContents(caption_column);
    if (auto* header = dynamic_cast<CheckBoxHeader*>(legend_->header())) header->setChecked(all_checked);
}

void trends_editor::legend_clicked(const QModelIndex& index) {
    if (!index.isValid() || index.column() != shown_column || index.row() >= static_cast<int>(series_.series.size()))
        return;
    QTreeWidgetItem* item = legend_->topLevelItem(index.row());
    if (!item) return;
    const bool shown = item->checkState(shown_column) == Qt::Checked;
    trend_serie& s = series_.series[static_cast<std::size_t>(index.row())];
    // Qt has changed the box by the time the click arrives; a click in the cell beside the box
    // changes nothing and ends here.
    if (shown == s.shown) return;
    s.shown = shown;
    chart_->render(true);
    repaint_chart();
    update_header_check();
}

void trends_editor::legend_selectall_clicked(bool checked) {
    for (std::size_t i = 0; i < series_.series.size(); ++i) {
        // setCheckState sends no click, so legend_clicked does not run for the rows and the chart
        // is rendered once, after the loop.
        series_.series[i].shown = checked;
        if (QTreeWidgetItem* item = legend_->topLevelItem(static_cast<int>(i)))
            item->setCheckState(shown_column, checked ? Qt::Checked : Qt::Unchecked);
    }
    chart_->render(true);
    repaint_chart();
}

void trends_editor::update_header_check() {
    bool all_checked = true;
    for (int i = 0; i < legend_->topLevelItemCount(); ++i)
        if (legend_->topLevelItem(i)->checkState(shown_column) == Qt::Unchecked) {
            all_checked = false;
            break;
        }
    if (auto* header = dynamic_cast<CheckBoxHeader*>(legend_->header())) header->setChecked(all_checked);
}

void trends_editor::legend_double_clicked(const QModelIndex& index) {
    if (!index.isValid() || index.column() != color_column || index.row() >= static_cast<int>(series_.series.size()))
        return;
    QTreeWidgetItem* item = legend_->topLevelItem(index.row());
    // The colours are kept in the archive.
    if (!item || refuse_writing(this)) return;
    const QColor current = item->background(color_column).color();
    const QColor chosen = prompts().color(this, current, QString());
    // A cancelled dialog gives an invalid colour.
    if (!chosen.isValid() || chosen == current) return;
    item->setBackground(color_column, QBrush(chosen));
    try {
        series_.series[static_cast<std::size_t>(index.row())].change_color(chosen, true);
    } catch (const std::exception& e) {
        // The colour shows for now; the box says it was not kept.
        show_write_failure(this, e);
    }
    chart_->render(true);
    repaint_chart();
    // change_color may have spread the colour to other entries of the scheme that rows here draw
    // on, so all rows are coloured again from their series.
    refresh_legend_colors();
}

void trends_editor::refresh_legend_colors() {
    for (std::size_t i = 0; i < series_.series.size(); ++i)
        if (QTreeWidgetItem* item = legend_->topLevelItem(static_cast<int>(i)))
            item->setBackground(color_column, QBrush(series_.series[i].color()));
}

void trends_editor::legend_selection_changed(const QItemSelection& selected, const QItemSelection&) {
    // Losing the selection leaves series_.selected at the last row.
    if (selected.isEmpty() || selected.indexes().isEmpty()) return;
    const int row = selected.indexes().first().row();
    if (row == series_.selected) return;
    series_.selected = row;
    chart_->render(true);
    repaint_chart();
}

// Uses the first index only. setSelected runs legend_selection_changed, which stores the row and
// renders if it is a new one, so nothing is done for the chart here.
void trends_editor::select_legend_row(std::vector<std::size_t> indices) {
    if (indices.empty()) return;
    for (QTreeWidgetItem* item : legend_->selectedItems()) item->setSelected(false);
    if (indices[0] < static_cast<std::size_t>(legend_->topLevelItemCount())) {
        QTreeWidgetItem* item = legend_->topLevelItem(static_cast<int>(indices[0]));
        item->setSelected(true);
        legend_->scrollToItem(item);
        legend_->setFocus();
    }
}

// A null sample, or an index past the series, puts the word for empty in both cells.
void trends_editor::show_legend_value(std::size_t i, const trend_sample* sample) {
    QString value = tr(empty_text), time = tr(empty_text);
    if (sample && i < series_.series.size() && series_.series[i].record) {
        const trend::information& info = series_.series[i].record->info;
        value = format_trend_value(sample->value, false, info.discrete);
        // Tenths are shown for intervals that are not whole seconds: 1.5 s leaves half a second, 2
        // s leaves nothing. A remainder under 10'000 ticks does not count.
        const bool tenths = info.period.ticks() % duration::ticks_per_second / 10'000 > 0;
        time = format_sample_time(sample->time, tenths);
    }
    if (QTreeWidgetItem* item = i < static_cast<std::size_t>(legend_->topLevelItemCount())
                                    ? legend_->topLevelItem(static_cast<int>(i))
                                    : nullptr) {
        item->setText(value_column, value.trimmed());
        item->setText(date_column, time);
        legend_->viewport()->repaint();
    }
}
