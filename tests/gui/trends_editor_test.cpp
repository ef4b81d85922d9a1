// The trends view over a real archive: one device with a group of two trends
// and an ungrouped one, a day of 10 s samples each. The legend, the per-node
// caches, the navigation (zoom limits, history, periods, the time filter) and
// what the view forgets when the main window releases units.
#include <QAction>
#include <QActionGroup>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/check_box_header.h"
#include "gui/export_trend_dialog.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

namespace {

// One whole day: the four numbers of a duration are days, hours, minutes and seconds, so editor_to
// is midnight of 6 March. The tests pick their filter hours (03:00, 06:00, 12:00) inside this day,
// and 2030 to lie outside it.
const timestamp editor_from(2024, 3, 5, 0, 0, 0);
const timestamp editor_to = editor_from + duration(1, 0, 0, 0);

// Trends 0 and 1 in group 0, trend 2 ungrouped; trend 2 a discrete one in tenths.
void build_trends_archive(const std::filesystem::path& file) {
    // The second device has no group but one ungrouped trend. forgetting_units needs it, as
    // something that must stay when device 0 is released.
    build_archive(file, {{L"Котёл", 1, 1, 0}, {L"Насос", 0, 1, 0}});
    database& db = database::instance();
    db.open(file, nullptr);
    device& d = db.devices()[0];
    write_sine_trends(d, editor_from, editor_to);
    // Closed again because init opens the same file through the same database singleton right
    // after this returns.
    db.close();
}

// Reads the top-level rows from top to bottom, so a whole legend column can be compared with one
// list and a wrong order fails as well as a wrong text.
QStringList column(const QTreeWidget& legend, int c) {
    QStringList texts;
    for (int i = 0; i < legend.topLevelItemCount(); ++i) texts << legend.topLevelItem(i)->text(c);
    return texts;
}

}  // namespace

// QtTest calls init and cleanup around each test function and each of its data rows, so a test
// starts from a freshly built archive and a view that has shown no node yet. Tests may therefore
// clear trends, recolour them or release devices without a trace in the next one. Most drive the
// view by set_unit, then by its actions or slots, and read the result back from the legend, the
// chart and series().
class trends_editor_test : public QObject {
    Q_OBJECT
private slots:
    // The order matters: the archive is written and closed, then opened, and the view is made
    // after that, so that owner(), trends() and group() have devices to refer to.
    void init() {
        build_trends_archive(folder / "trends.tdb");
        database::instance().open(folder / "trends.tdb", nullptr);
        view = new trends_editor(nullptr);
        view->resize(1000, 700);
        view->show();
        // The tests read scroll bar positions and visible durations, which depend on the real size
        // of the chart, so the window has to be on screen first. A failure here makes QtTest skip
        // the test function.
        QVERIFY(QTest::qWaitForWindowExposed(view));
    }
    // The view goes before the database closes, because it keeps pointers to units that belong to
    // the open database.
    void cleanup() {
        delete view;
        view = nullptr;
        database::instance().close();
    }

    void the_main_window_shows_it_for_trend_nodes() {
        // The main window opens the file named by its second argument itself, through the same
        // singleton that init has already opened.
        database::instance().close();
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString((folder / "trends.tdb").string())});
        // One view serves a single trend, a group and all trends of a device, so the three types
        // must lead to the same object, not merely to objects of the same class.
        auto* shown = dynamic_cast<trends_editor*>(w.editor_for(typeid(trend_group)));
        QVERIFY(shown);
        QCOMPARE(w.editor_for(typeid(trend_unit)), static_cast<view_editor*>(shown));
        QCOMPARE(w.editor_for(typeid(trend_groups)), static_cast<view_editor*>(shown));
        // Device 0, its first child is the trends node.
        const QModelIndex trends = w.model()->index(0, 0, w.model()->index(0, 0));
        QVERIFY(dynamic_cast<const trend_groups*>(w.model()->unit_of(trends)));
        w.project_tree()->setCurrentIndex(trends);
        QCOMPARE(w.editor_stack()->currentWidget(), shown->widget());
        QCOMPARE(shown->legend()->topLevelItemCount(), 3);
        // Closing forgets everything, also the series on screen.
        w.on_close_database();
        QCOMPARE(shown->series().series.size(), std::size_t(0));
        QCOMPARE(shown->saved_series(), std::size_t(0));
        QCOMPARE(shown->legend()->topLevelItemCount(), 0);
    }

    void the_legend_of_a_device() {
        view->set_unit(&trends());
        QTreeWidget& legend = *view->legend();
        QVERIFY(dynamic_cast<CheckBoxHeader*>(legend.header()));
        QStringList headers;
        for (int c = 0; c < 7; ++c) headers << legend.headerItem()->text(c);
        QCOMPARE(headers, (QStringList{"", "Наименование", "Цвет", "Шкала", "Значение", "Единица измерения", "Дата"}));
        QCOMPARE(column(legend, 1), (QStringList{"Тренд 1", "Тренд 2", "Тренд 3"}));
        QCOMPARE(column(legend, 3), (QStringList{"0 .. 100", "0 .. 100", "0 .. 100"}));
        QCOMPARE(column(legend, 4), (QStringList{"пусто", "пусто", "пусто"}));
        QCOMPARE(column(legend, 6), (QStringList{"пусто", "пусто", "пусто"}));
        QTreeWidgetItem* first = legend.topLevelItem(0);
        // 49 is 1 + 16 + 32: selectable, user-checkable and enabled. Editable (2) is not among
        // them, so a double click on a cell opens no text editor in it.
        QCOMPARE(int(first->flags()), 49);
        QCOMPARE(first->checkState(0), Qt::Checked);
        QVERIFY(first->toolTip(1).startsWith("Тренд: 1\nКнал: "));
        QVERIFY(first->toolTip(1).contains("\nПериод: "));
        QCOMPARE(first->background(2).color(), view->series().series[0].color());
        QCOMPARE(view->current_key().kind, int(trends_view_key::device_trends));
        // set_unit was given the trends node, yet the key holds the device that owns it. The cast
        // brings both sides to a unit pointer for the comparison.
        QCOMPARE(view->current_key().u, static_cast<const unit*>(&owner()));

        // The chart's value reports.
        const trend_sample s{timestamp(2024, 3, 5, 14, 7, 9, 500), 12.5f};
        view->show_legend_value(1, &s);
        // Without the leading spaces that format_trend_value puts before the same number.
        QCOMPARE(legend.topLevelItem(1)->text(4), QStringLiteral("12.5"));
        QCOMPARE(legend.topLevelItem(1)->text(6), QStringLiteral("05.03.2024 14:07:09"));
        view->show_legend_value(1, nullptr);
        QCOMPARE(legend.topLevelItem(1)->text(4), QStringLiteral("пусто"));
        view->show_legend_value(7, &s);  // no such row: nothing
    }

    void formats_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<bool>("discrete");
        QTest::addColumn<QString>("text");
        // Numbers are padded to eight characters: four spaces and the four of 12.5. The percent
        // sign comes after the padded number, so that text is nine long.
        QTest::newRow("number") << 12.5 << false << false << "    12.5";
        QTest::newRow("percent") << 12.5 << true << false << "    12.5%";
        // Six significant digits, then an exponent. The result is eleven characters long: the
        // width of eight is a minimum and cuts nothing off.
        QTest::newRow("six digits") << 1234567.0 << false << false << "1.23457e+06";
        QTest::newRow("on") << 1.0 << false << true << "вкл";
        QTest::newRow("off") << 0.0 << false << true << "откл";
        // This is the epsilon of double, 2 to the power -52. A discrete value exactly equal to it
        // still reads as off, so a comparison with "greater or equal" would fail this row.
        QTest::newRow("epsilon is off") << 2.220446049250313e-16 << false << true << "откл";
    }
    void formats() {
        QFETCH(double, x);
        QFETCH(bool, percent);
        QFETCH(bool, discrete);
        QFETCH(QString, text);
        QCOMPARE(format_trend_value(x, percent, discrete), text);
    }
    void sample_times() {
        const timestamp t(2021, 3, 5, 14, 7, 9, 500);
        QCOMPARE(format_sample_time(t, true), QStringLiteral("05.03.2021 14:07:09,5"));
        QCOMPARE(format_sample_time(t, false), QStringLiteral("05.03.2021 14:07:09"));
        // 50 ms is less than a tenth of a second, so no fraction is written although one was asked
        // for; 500 ms above gives ",5".
        QCOMPARE(format_sample_time(timestamp(2021, 3, 5, 4, 7, 9, 50), true), QStringLiteral("05.03.2021 04:07:09"));
    }

    void a_new_node_opens_with_the_defaults() {
        view->set_unit(&trends());
        chart_view& c = *view->chart();
        // The defaults sit at opposite ends of the two zooms: time at its closest, values at the
        // scale that fits the whole range. Tests that zoom right after set_unit have to go out in
        // x and in along y.
        QCOMPARE(c.time_scale(), c.min_time_scale());
        QCOMPARE(c.period(), int(chart_view::period_min));
        QVERIFY(view->period_group()->actions()[0]->isChecked());
        QCOMPARE(c.value_scale(), c.fit_value_scale());
        QCOMPARE(c.tool(), int(chart_view::tool_marker));
        QVERIFY(view->action(trends_editor::tool_marker_action)->isChecked());
        // -1 stands for no selected series.
        QCOMPARE(view->series().selected, -1);
        // Scrolled to the newest data.
        QCOMPARE(c.horizontalScrollBar()->value(), c.horizontalScrollBar()->maximum());
        // Without this the comparison above would also hold for a chart that has nothing to
        // scroll, as 0 equals 0.
        QVERIFY(c.horizontalScrollBar()->maximum() > 0);
    }

    void each_node_comes_back_as_it_was_left() {
        view->set_unit(&trends());
        chart_view& c = *view->chart();
        // Moves each part of the state away from its default (both scales, the scroll position,
        // the tool, the selection, a row's check box and the filter), since a part left at its
        // default would look restored even if it were lost.
        view->zoom_out_x_scale();
        view->zoom_in_y_scale();
        c.horizontalScrollBar()->setValue(c.horizontalScrollBar()->maximum() / 2);
        view->action(trends_editor::tool_hand_action)->trigger();
        view->legend()->topLevelItem(2)->setSelected(true);
        QCOMPARE(view->series().selected, 2);
        view->legend()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        // setCheckState changes the box alone; the click handler is what carries it over to the
        // series.
        view->legend_clicked(view->legend()->model()->index(1, 0));
        scripted_prompt answers;
        // The dialog is modal, so its answer is queued before the action that opens it. The
        // function plays the user: it sets the start, presses OK and returns the dialog's result.
        answers.dialogs.push_back([](QDialog& d) {
            auto& range = static_cast<export_trend_dialog&>(d);
            range.begin_edit()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(3, 0)));
            range.on_ok();
            return int(QDialog::Accepted);
        });
        view->action(trends_editor::time_filter_action)->trigger();
        QVERIFY(view->series().filter_set);
        // Taken after the last change and before the node is left, so it is what the return has to
        // bring back.
        const trends_view_state before = view->capture_view_state();

        // The group holds two of the trends just shown, but it is a node of its own: it must open
        // with the defaults and without the filter set for the device.
        view->set_unit(&group());
        QCOMPARE(view->legend()->topLevelItemCount(), 2);
        QCOMPARE(view->chart()->tool(), int(chart_view::tool_marker));
        QCOMPARE(view->back_history(), std::size_t(0));
        QVERIFY(!view->series().filter_set);
        QVERIFY(!view->action(trends_editor::time_filter_action)->isChecked());
        view->zoom_in_x_scale();
        view->set_unit(&trends());

        const trends_view_state after = view->capture_view_state();
        QCOMPARE(after.time_scale, before.time_scale);
        QCOMPARE(after.value_scale, before.value_scale);
        QCOMPARE(after.left_time, before.left_time);
        QCOMPARE(after.bottom_value, before.bottom_value);
        QCOMPARE(after.tool, int(chart_view::tool_hand));
        QVERIFY(view->action(trends_editor::tool_hand_action)->isChecked());
        QCOMPARE(after.period, before.period);
        QCOMPARE(after.selected, 2);
        QCOMPARE(view->legend()->topLevelItem(1)->checkState(0), Qt::Unchecked);
        QVERIFY(view->series().filter_set);
        QCOMPARE(view->series().range_begin, timestamp(2024, 3, 5, 3, 0, 0));
        QVERIFY(view->action(trends_editor::time_filter_action)->isChecked());
        // The history is not part of what a node gets back: it starts empty on both sides after a
        // change of node.
        QCOMPARE(view->back_history(), std::size_t(0));
        QCOMPARE(view->forward_history(), std::size_t(0));
    }

    void a_grouped_trend_has_its_group_colour() {
        color_scheme& scheme = owner().get_trend_groups()->colors;
        const QColor in_group(200, 10, 10), alone(10, 10, 200);
        // The first number is the group, -1 for a trend shown outside its group, and the second is
        // the trend. Trend 1 so has two colours at once, and which one the legend takes depends on
        // the node shown: in_group when the trend is opened from group 0, alone in the list of the
        // whole device.
        scheme.set_color(0, 1, in_group, true);
        scheme.set_color(-1, 1, alone, true);
        const trend_unit& second = group()[1];
        view->set_unit(&second);
        QCOMPARE(view->legend()->topLevelItem(0)->background(2).color(), in_group);
        view->set_unit(&trends());
        QCOMPARE(view->legend()->topLevelItem(1)->background(2).color(), alone);
        QCOMPARE(view->current_key().kind, int(trends_view_key::device_trends));
        view->set_unit(&second);
        QCOMPARE(view->current_key().kind, int(trends_view_key::single_trend));
    }

    void a_colour_change_goes_through_the_prompt() {
        scripted_prompt answers;
        view->set_unit(&group());
        const QModelIndex cell = view->legend()->model()->index(0, 2);
        const QColor before = view->legend()->topLevelItem(0)->background(2).color();
        // Cancelled, then the same colour: nothing changes and nothing is asked further.
        view->legend_double_clicked(cell);
        answers.colors.push_back(before);
        view->legend_double_clicked(cell);
        // Two colour dialogs and no question: a colour equal to the old one ends the matter before
        // the view asks about the other places.
        QCOMPARE(answers.log.size(), std::size_t(2));
        // A new colour, not spread to the trend's other places (No).
        const QColor chosen(1, 2, 3);
        answers.colors.push_back(chosen);
        answers.answers.push_back(QMessageBox::No);
        view->legend_double_clicked(cell);
        QCOMPARE(view->legend()->topLevelItem(0)->background(2).color(), chosen);
        QCOMPARE(view->series().series[0].color(), chosen);
        // Not a colour cell: no question.
        view->legend_double_clicked(view->legend()->model()->index(0, 1));
        // The last thing asked is still the question from the change above, so the double click in
        // column 1 opened no colour dialog.
        QCOMPARE(answers.log.back().kind, scripted_prompt::asked::question);
    }

    void the_header_check_box_follows_the_rows() {
        view->set_unit(&trends());
        auto& header = *static_cast<CheckBoxHeader*>(view->legend()->header());
        QTreeWidget& legend = *view->legend();
        QVERIFY(header.isChecked());
        // Partial: one row unchecked.
        legend.topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        view->legend_clicked(legend.model()->index(0, 0));
        QVERIFY(!header.isChecked());
        QVERIFY(!view->series().series[0].shown);
        // A click outside column 0 changes nothing.
        legend.topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        view->legend_clicked(legend.model()->index(1, 1));
        // The box of row 1 is cleared, but the click was in column 1, so the series keeps its
        // state. The next line puts the box back, or the header could not become checked below.
        QVERIFY(view->series().series[1].shown);
        legend.topLevelItem(1)->setCheckState(0, Qt::Checked);
        // The last unchecked row checked again.
        legend.topLevelItem(0)->setCheckState(0, Qt::Checked);
        view->legend_clicked(legend.model()->index(0, 0));
        QVERIFY(header.isChecked());
        // None, then all, by the header.
        emit header.checkBoxClicked(false);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(legend.topLevelItem(i)->checkState(0), Qt::Unchecked);
            QVERIFY(!view->series().series[std::size_t(i)].shown);
        }
        emit header.checkBoxClicked(true);
        for (int i = 0; i < 3; ++i) QVERIFY(view->series().series[std::size_t(i)].shown);
    }

    void the_chart_selects_a_legend_row() {
        view->set_unit(&trends());
        view->select_legend_row({2});
        QCOMPARE(view->legend()->selectedItems().size(), 1);
        QCOMPARE(view->legend()->selectedItems()[0], view->legend()->topLevelItem(2));
        QCOMPARE(view->series().selected, 2);
        // A row that does not exist clears the highlight in the legend, and an empty list is
        // accepted too. Neither touches series().selected, which is still 2 at the end.
        view->select_legend_row({9});
        QCOMPARE(view->legend()->selectedItems().size(), 0);
        view->select_legend_row({});
        QCOMPARE(view->series().selected, 2);
    }

    void zoom_limits_data() {
        QTest::addColumn<int>("action");
        QTest::newRow("in x") << int(trends_editor::zoom_in_x_action);
        QTest::newRow("out x") << int(trends_editor::zoom_out_x_action);
        QTest::newRow("in y") << int(trends_editor::zoom_in_y_action);
        QTest::newRow("out y") << int(trends_editor::zoom_out_y_action);
    }
    void zoom_limits() {
        QFETCH(int, action);
        view->set_unit(&trends());
        chart_view& c = *view->chart();
        const bool x = action == trends_editor::zoom_in_x_action || action == trends_editor::zoom_out_x_action;
        // Start in the middle of the range on both axes.
        c.set_time_scale(c.max_time_scale() / 4);
        c.set_value_scale(c.fit_value_scale() / 4);
        // Rendered before the scroll bars are placed, so that their maxima belong to the new
        // scales.
        c.render(true);
        c.horizontalScrollBar()->setValue(c.horizontalScrollBar()->maximum() / 2);
        c.verticalScrollBar()->setValue(c.verticalScrollBar()->maximum() / 2);
        QAction* a = view->action(trends_editor::action_id(action));
        int steps = 0;
        // The action's own enabled state ends the loop. The cap of 100 keeps an action that is
        // never disabled from hanging the test; the check after the loop then reports it.
        while (a->isEnabled() && steps < 100) {
            // The middle of the visible part: in seconds for x, as there are 1e7 ticks in a
            // second, and in value units for y. Dividing the duration by 2e7 gives half of it in
            // seconds: 600 s are 6e9 ticks and add 300.
            const double centre = x ? c.visible_begin().ticks() / 1e7 + c.visible_duration().ticks() / 2e7
                                    : c.bottom_value() + c.visible_value_span() / 2;
            const std::size_t history = view->back_history();
            a->trigger();
            ++steps;
            QCOMPARE(view->back_history(), history + 1);
            const double now = x ? c.visible_begin().ticks() / 1e7 + c.visible_duration().ticks() / 2e7
                                 : c.bottom_value() + c.visible_value_span() / 2;
            // The centre stays, within a column (or a row) and away from the ends.
            const double cell_size = x ? c.time_scale() * 1.5 : c.value_scale() * 1.5;
            // At either end of a scroll bar the chart cannot move far enough to keep the centre,
            // so such a step is left out of the comparison.
            const bool clamped = x ? (c.horizontalScrollBar()->value() == 0 ||
                                      c.horizontalScrollBar()->value() == c.horizontalScrollBar()->maximum())
                                   : (c.verticalScrollBar()->value() == 0 ||
                                      c.verticalScrollBar()->value() == c.verticalScrollBar()->maximum());
            if (!clamped) QVERIFY2(std::fabs(now - centre) <= cell_size + 1, qPrintable(QString::number(now - centre)));
        }
        QVERIFY(steps > 0 && steps < 100);
        switch (action) {
        case trends_editor::zoom_in_x_action: QCOMPARE(c.time_scale(), c.min_time_scale()); break;
        case trends_editor::zoom_out_x_action: QCOMPARE(c.time_scale(), c.max_time_scale()); break;
        // The closest value scale is a thousandth of the value span per row; a span of 100 would
        // give 0.1.
        case trends_editor::zoom_in_y_action: QCOMPARE(c.value_scale(), c.value_span() / 1000); break;
        default: QCOMPARE(c.value_scale(), c.fit_value_scale());
        }
        // Refused at the limit: no history entry.
        const std::size_t history = view->back_history();
        a->trigger();
        QCOMPARE(view->back_history(), history);
    }

    void history_back_and_forward() {
        view->set_unit(&trends());
        chart_view& c = *view->chart();
        const double s0 = c.time_scale();
        QVERIFY(!view->action(trends_editor::history_back_action)->isEnabled());
        view->zoom_out_x_scale();
        const double s1 = c.time_scale();
        view->zoom_out_x_scale();
        const double s2 = c.time_scale();
        QVERIFY(s0 < s1 && s1 < s2);
        QVERIFY(view->action(trends_editor::history_back_action)->isEnabled());
        view->backward();
        QCOMPARE(c.time_scale(), s1);
        view->backward();
        QCOMPARE(c.time_scale(), s0);
        QVERIFY(!view->action(trends_editor::history_back_action)->isEnabled());
        QVERIFY(view->action(trends_editor::history_forward_action)->isEnabled());
        view->forward();
        QCOMPARE(c.time_scale(), s1);
        // After two steps back and one forward, s0 lies behind and s2 ahead. The zoom along y then
        // adds the s1 view to the back list, which makes two, and drops s2.
        QCOMPARE(view->forward_history(), std::size_t(1));
        // A new action empties forward.
        view->zoom_in_y_scale();
        QCOMPARE(view->forward_history(), std::size_t(0));
        QCOMPARE(view->back_history(), std::size_t(2));
        // A filter change empties both.
        scripted_prompt answers;
        answers.dialogs.push_back([](QDialog& d) {
            auto& range = static_cast<export_trend_dialog&>(d);
            // The end stays as the dialog proposed it. Moving the start is enough to change the
            // range, and views remembered for the old range no longer fit the new one.
            range.begin_edit()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(6, 0)));
            range.on_ok();
            return int(QDialog::Accepted);
        });
        view->action(trends_editor::time_filter_action)->trigger();
        QCOMPARE(view->back_history(), std::size_t(0));
        QCOMPARE(view->forward_history(), std::size_t(0));
    }

    void a_period_is_checked_while_the_view_shows_it_data() {
        QTest::addColumn<int>("width");
        // Different widths spread the same six hours over different numbers of columns, so the
        // scale, and the rounding to whole columns, differs from row to row.
        for (int w : {613, 700, 853, 977, 1201}) QTest::newRow(qPrintable(QString::number(w))) << w;
    }
    void a_period_is_checked_while_the_view_shows_it() {
        QFETCH(int, width);
        view->resize(width, 700);
        QTest::qWait(600);  // the chart's resize render
        view->set_unit(&trends());
        chart_view& c = *view->chart();
        // A third of the way leaves room on the right: the left edge is then at about 08:00 at the
        // latest, six hours reach 14:00 and the step forward 20:00, still within the day. Near the
        // end the chart would stop short and the step could not be measured.
        c.horizontalScrollBar()->setValue(c.horizontalScrollBar()->maximum() / 3);
        QAction* six = view->period_group()->actions()[2];
        const timestamp left = c.visible_begin();
        six->trigger();
        QCOMPARE(c.period(), int(chart_view::period_6h));
        QVERIFY(six->isChecked());
        // The scale is in seconds per column, so times 1e7 it is one column in ticks. The left
        // edge may move by that much, as the chart scrolls by whole columns.
        QVERIFY(std::llabs((c.visible_begin() - left).ticks()) <= static_cast<long long>(c.time_scale() * 1e7));
        QCOMPARE(view->back_history(), std::size_t(1));
        // The period steps move by the visible duration, without history.
        const timestamp before = c.visible_begin();
        view->forward_period();
        QVERIFY(std::llabs((c.visible_begin() - before - c.visible_duration()).ticks()) <=
                static_cast<long long>(c.time_scale() * 1e7));
        view->backward_period();
        // Still the one entry made by choosing the period.
        QCOMPARE(view->back_history(), std::size_t(1));
        QVERIFY(six->isChecked());
        // A zoom leaves the periods.
        view->zoom_in_x_scale();
        QVERIFY(!view->period_group()->checkedAction());
    }

    void the_time_filter() {
        scripted_prompt answers;
        view->set_unit(&trends());
        QAction* filter = view->action(trends_editor::time_filter_action);
        QCOMPARE(filter->text(), QStringLiteral("Задать фильтрацию по времени"));
        // Cancelled: unchecked, nothing set.
        filter->trigger();
        QCOMPARE(answers.log.back().kind, scripted_prompt::asked::dialog);
        QCOMPARE(answers.log.back().title, QStringLiteral("Диапазон фильтрации данных"));
        QVERIFY(!filter->isChecked());
        QVERIFY(!view->series().filter_set);
        // The proposed range, accepted unchanged, keeps the history.
        view->zoom_out_x_scale();
        answers.dialogs.push_back([](QDialog& d) {
            auto& range = static_cast<export_trend_dialog&>(d);
            range.on_ok();
            return int(QDialog::Accepted);
        });
        filter->trigger();
        QVERIFY(view->series().filter_set);
        QVERIFY(filter->isChecked());
        QCOMPARE(filter->text(), QStringLiteral("Сбросить фильтрацию по времени"));
        QCOMPARE(view->back_history(), std::size_t(1));
        // Reset.
        filter->trigger();
        QVERIFY(!view->series().filter_set);
        QVERIFY(!filter->isChecked());
        QCOMPARE(view->back_history(), std::size_t(0));
        // A reversed range is used with its ends swapped.
        answers.dialogs.push_back([](QDialog& d) {
            auto& range = static_cast<export_trend_dialog&>(d);
            range.begin_edit()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(12, 0)));
            range.end_edit()->setDateTime(QDateTime(QDate(2024, 3, 5), QTime(6, 0)));
            range.on_ok();
            return int(QDialog::Accepted);
        });
        filter->trigger();
        QCOMPARE(view->series().range_begin, timestamp(2024, 3, 5, 6, 0, 0));
        QCOMPARE(view->series().range_end, timestamp(2024, 3, 5, 12, 0, 0));
        chart_view& c = *view->chart();
        // The chart's time axis is the filter's range itself, not the extent of the samples in it:
        // it begins at 06:00 and spans six hours.
        QCOMPARE(c.time_begin(), timestamp(2024, 3, 5, 6, 0, 0));
        QCOMPARE(c.time_span(), duration(0, 6, 0, 0));
        // A range outside every series: an empty chart, no failure.
        answers.dialogs.push_back([](QDialog& d) {
            auto& range = static_cast<export_trend_dialog&>(d);
            range.begin_edit()->setDateTime(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
            range.end_edit()->setDateTime(QDateTime(QDate(2030, 1, 2), QTime(0, 0)));
            range.on_ok();
            return int(QDialog::Accepted);
        });
        // The filter of the previous case is still set, so the first trigger takes it off without
        // using the queued answer; the second opens the dialog with the range in 2030.
        filter->trigger();  // resets
        filter->trigger();
        QVERIFY(view->series().filter_set);
        QCOMPARE(column(*view->legend(), 4), (QStringList{"пусто", "пусто", "пусто"}));
    }

    void no_series_leaves_the_filter_unset() {
        view->set_unit(&owner().get_trend_groups()->ungrouped[0]);
        // Builds by hand a state in which the filter is set but no series is left, then asks for
        // the actions to be updated. The filter action must follow the missing series rather than
        // the flag.
        view->series().series.clear();
        view->series().filter_set = true;
        view->update_actions();
        QAction* filter = view->action(trends_editor::time_filter_action);
        QVERIFY(!filter->isChecked());
        QCOMPARE(filter->text(), QStringLiteral("Задать фильтрацию по времени"));
        QVERIFY(!view->action(trends_editor::zoom_in_x_action)->isEnabled());
    }

    void forgetting_units() {
        view->set_unit(&group());
        view->zoom_out_x_scale();
        view->set_unit(&trends());
        view->set_unit(database::instance().devices()[1].get_trend_groups().get());
        view->set_unit(&database::instance().devices()[1].get_trend_groups()->ungrouped[0]);
        // The null start, the group, both devices and the trend now shown.
        QCOMPARE(view->saved_states(), std::size_t(5));
        // The group and the two device nodes. The trend on screen is not counted here, although
        // its state is counted above.
        QCOMPARE(view->saved_series(), std::size_t(3));
        // Forgetting device 0 drops its group and its own node, and the
        // device nodes of the others (the device list may move them); the
        // other device's trend stays on screen and cached.
        view->remove_unit(&owner(), true);
        QCOMPARE(view->saved_series(), std::size_t(0));
        // What is left is the state of the trend on screen, so the entry of the null start is
        // dropped as well.
        QCOMPARE(view->saved_states(), std::size_t(1));
        QCOMPARE(view->current_key().kind, int(trends_view_key::single_trend));
        QCOMPARE(view->series().series.size(), std::size_t(1));
        // The shown device released: the series on screen go with it.
        view->set_unit(&trends());
        view->remove_unit(&owner(), true);
        QCOMPARE(view->series().series.size(), std::size_t(0));
        QCOMPARE(view->legend()->topLevelItemCount(), 0);
        QVERIFY(!view->current_key().u);
        // Shown again: rebuilt with every series shown and the defaults.
        view->set_unit(&trends());
        QCOMPARE(view->legend()->topLevelItemCount(), 3);
        // The state saved for this node went with the device, so the node opens as if it had not
        // been shown before.
        QCOMPARE(view->chart()->time_scale(), view->chart()->min_time_scale());
        // Forgetting everything.
        view->remove_unit(nullptr, true);
        QCOMPARE(view->saved_states(), std::size_t(0));
        QCOMPARE(view->series().series.size(), std::size_t(0));
    }

    void a_trend_without_samples_is_an_empty_chart() {
        database& db = database::instance();
        // Cleared before set_unit, so the view builds its series from trends that are already
        // empty. The records themselves stay, which is why the legend still has its two rows.
        for (trend_record& r : trends().records) db.clear_trend_data(r, false);
        view->set_unit(&group());
        QCOMPARE(view->legend()->topLevelItemCount(), 2);
        // Zooming and pointing at the chart have no time range or sample to work with here; they
        // must come through it and leave the values empty.
        view->zoom_out_x_scale();
        view->zoom_both();
        view->chart()->show_values_at(QPoint(300, 100));
        QCOMPARE(column(*view->legend(), 4), (QStringList{"пусто", "пусто"}));
    }

private:
    // Looked up at each call and not kept, because the database is closed and opened again between
    // tests. The references are good while that database stays open.
    device& owner() { return database::instance().devices()[0]; }
    trend_groups& trends() { return *owner().get_trend_groups(); }
    trend_group& group() { return trends().groups[0]; }

    test_folder folder;
    // Made by init and deleted by cleanup. It has no parent widget that would delete it.
    trends_editor* view = nullptr;
};

TAMRI_GUI_TEST("trends_editor_test", trends_editor_test);
#include "trends_editor_test.moc"
