// The project tree model over a real archive, and replace_model.
#include <QAbstractItemModelTester>
#include <QImage>
#include <QComboBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include "core/device.h"
#include "core/statistics.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "support/program_archive.h"

namespace {

}  // namespace

// Checks the tree a project_model presents against an archive of known shape, then the signals it
// sends and what happens to models swapped in a view. Before each test function, and each data
// row, an archive is built and opened; each model is then made over the open database's device
// list, so the database must stay open while the model is in use. Expected rows, names and icons
// all follow from the counts given in init. The last two tests turn to the neighbouring helpers,
// replace_model and delegate.
class unit_model_test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // The numbers are trend groups, ungrouped trends and statistics channels. Device order
        // gives the top-level rows the tests use: 0 has every kind of unit, 2 has none, so
        // changing a count or the order here changes the expected values below.
        build_archive(folder / "tree.tdb", {{L"Котёл", 2, 1, 3}, {L"Насос", 0, 2, 0}, {L"Пусто", 0, 0, 0}});
        db().open(folder / "tree.tdb", nullptr);
    }
    void cleanup() { db().close(); }

    void passes_the_model_tester() {
        project_model model(nullptr, &db().devices());
        // The tester checks the model when constructed and again on the model's signals, failing
        // the running test on a broken rule.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTreeView view;
        view.setModel(&model);
        view.expandAll();
        // The same over a reset, the way the main window wraps its changes.
        model.begin_reset();
        model.end_reset();
    }

    void tree_of_the_archive() {
        project_model model(nullptr, &db().devices());
        QCOMPARE(model.rowCount(), 3);
        const QModelIndex boiler = model.index(0, 0);
        QCOMPARE(model.data(boiler).toString(), QStringLiteral("Котёл"));
        // Trends (2 groups + 1 ungrouped trend) and statistics.
        QCOMPARE(model.rowCount(boiler), 2);
        const QModelIndex trends = model.index(0, 0, boiler);
        QCOMPARE(model.data(trends).toString(), QStringLiteral("Тренды"));
        QCOMPARE(model.rowCount(trends), 3);
        const QModelIndex group = model.index(0, 0, trends);
        QCOMPARE(model.data(group).toString(), QStringLiteral("Группа 1"));
        QCOMPARE(model.rowCount(group), 2);
        QCOMPARE(model.data(model.index(1, 0, group)).toString(), QStringLiteral("Тренд 2"));
        // Ungrouped trends come after the groups: rows 0 and 1 are the two groups, row 2 is the
        // lone trend, numbered 5 because the groups' trends are numbered first.
        QCOMPARE(model.data(model.index(2, 0, trends)).toString(), QStringLiteral("Тренд 5"));
        const QModelIndex stats = model.index(1, 0, boiler);
        QCOMPARE(model.data(stats).toString(), QStringLiteral("Хозучетная статистика"));
        QCOMPARE(model.rowCount(stats), 3);
        QCOMPARE(model.data(model.index(2, 0, stats)).toString(), QStringLiteral("Канал давления 3"));
        // Each index carries its unit, and finds its way back.
        QCOMPARE(model.unit_of(group)->kind(), 2);
        QCOMPARE(model.index_of(model.unit_of(group)), group);
        QCOMPARE(model.parent(group), trends);
        QCOMPARE(model.parent(boiler), QModelIndex());
    }

    void icons_by_unit_type_data() {
        // Row numbers from the root down: {0, 0, 0, 1} is the first device, its trends, their
        // first group, that group's second trend.
        QTest::addColumn<QList<int>>("path");
        QTest::addColumn<QString>("image");
        QTest::newRow("device") << QList<int>{0} << QStringLiteral(":/images/device.png");
        QTest::newRow("trends") << QList<int>{0, 0} << QStringLiteral(":/images/trend_groups.png");
        QTest::newRow("group") << QList<int>{0, 0, 0} << QStringLiteral(":/images/trend_group.png");
        QTest::newRow("trend in a group") << QList<int>{0, 0, 0, 1} << QStringLiteral(":/images/trend.png");
        QTest::newRow("ungrouped trend") << QList<int>{0, 0, 2} << QStringLiteral(":/images/trend.png");
        QTest::newRow("statistics") << QList<int>{0, 1} << QStringLiteral(":/images/statistics.png");
        QTest::newRow("channel") << QList<int>{0, 1, 0} << QStringLiteral(":/images/statistic.png");
    }
    void icons_by_unit_type() {
        QFETCH(QList<int>, path);
        QFETCH(QString, image);
        project_model model(nullptr, &db().devices());
        QModelIndex index;
        // Starts from the invalid index, which stands for the root, and uses each index found as
        // the parent of the next; {0, 1, 0} goes device, statistics, first channel.
        for (int row : path) index = model.index(row, 0, index);
        QVERIFY(index.isValid());
        const QVariant icon = model.data(index, Qt::DecorationRole);
        // The type is compared first because value() may convert, so a QPixmap could otherwise
        // pass for a QImage.
        QCOMPARE(icon.userType(), int(QMetaType::QImage));
        QCOMPARE(icon.value<QImage>(), QImage(image));
        // Two null images compare equal, so without this a missing resource would satisfy the
        // comparison above.
        QVERIFY(!QImage(image).isNull());
    }

    void edge_cases() {
        project_model model(nullptr, &db().devices());
        const QModelIndex boiler = model.index(0, 0);
        // Column 1: no rows below, no columns below.
        const QModelIndex boiler_1 = model.index(0, 1);
        QVERIFY(boiler_1.isValid());
        QCOMPARE(model.rowCount(boiler_1), 0);
        QCOMPARE(model.columnCount(boiler_1), 0);
        // A top-level index is made for column 3, a deeper one is not.
        QVERIFY(model.index(0, 3).isValid());
        QVERIFY(!model.index(0, 3, boiler).isValid());
        QVERIFY(!model.index(-1, 0).isValid());
        // Three devices fill rows 0 to 2, so 3 is the first row past the end.
        QVERIFY(!model.index(3, 0).isValid());
        // The root has no index; a unit its parent does not list has none either.
        QCOMPARE(model.index_of(&db().devices()), QModelIndex());
        device stray;
        // Only the parent pointer is set; the device list itself is left unchanged, so the pointer
        // alone must not be enough to get an index.
        stray.parent = &db().devices();
        QCOMPARE(model.index_of(&stray), QModelIndex());
        // The reverse of the root's case above: the invalid index leads back to the device list.
        QCOMPARE(model.unit_of(QModelIndex()), static_cast<unit*>(&db().devices()));
        // No icon for column 1, nor for the list of devices.
        QVERIFY(!model.data(boiler_1, Qt::DecorationRole).isValid());
        QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(boiler, Qt::ToolTipRole).isValid());
        QCOMPARE(model.flags(boiler), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // A device without trends or statistics channels still shows its two parts.
        const QModelIndex empty = model.index(2, 0);
        QCOMPARE(model.rowCount(empty), 2);
        QCOMPARE(model.rowCount(model.index(0, 0, empty)), 0);
        QCOMPARE(model.rowCount(model.index(1, 0, empty)), 0);
    }

    void an_empty_archive_has_no_rows() {
        // init has already opened tree.tdb, so it is closed before the empty archive takes its
        // place, and the model is made only afterwards.
        db().close();
        build_archive(folder / "empty.tdb", {});
        db().open(folder / "empty.tdb", nullptr);
        project_model model(nullptr, &db().devices());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.index(0, 0).isValid());
    }

    void begin_and_end_pairs_signal_the_root() {
        project_model model(nullptr, &db().devices());
        struct resize {
            bool grow;
            const unit* u;
            // The end signal carries no range, so its records hold -1 in both fields.
            int start, end;
        };
        std::vector<resize> begin, end;
        connect(&model, &unit_model::unit_begin_resize, this,
                [&](bool grow, const unit& u, int s, int e) { begin.push_back({grow, &u, s, e}); });
        connect(&model, &unit_model::unit_end_resize, this,
                [&](bool grow, const unit& u) { end.push_back({grow, &u, -1, -1}); });
        QSignalSpy rows(&model, &QAbstractItemModel::rowsInserted);
        const QModelIndex boiler = model.index(0, 0);
        // Nothing is really inserted: the pair only announces a row 2 after the device's existing
        // rows 0 and 1. No view or tester is attached here to compare the count with the
        // announcement.
        model.begin_insert_rows(boiler, 2, 2);
        model.end_insert_rows();
        model.begin_remove_rows(QModelIndex(), 1, 1);
        model.end_remove_rows();
        QCOMPARE(begin.size(), std::size_t{2});
        QVERIFY(begin[0].grow);
        QCOMPARE(begin[0].start, 2);
        QCOMPARE(begin[0].end, 2);
        QVERIFY(!begin[1].grow);
        QCOMPARE(end.size(), std::size_t{2});
        QVERIFY(end[0].grow);
        QVERIFY(!end[1].grow);
        // Always the root, whatever rows changed.
        for (const resize& r : begin) QCOMPARE(r.u, static_cast<const unit*>(&db().devices()));
        for (const resize& r : end) QCOMPARE(r.u, static_cast<const unit*>(&db().devices()));
        // The spy listens to insertions alone, so the removal adds nothing to it.
        QCOMPARE(rows.size(), 1);
        QSignalSpy reset_begin(&model, &unit_model::begin_reset_model);
        QSignalSpy reset_end(&model, &unit_model::end_reset_model);
        model.begin_reset();
        model.end_reset();
        QCOMPARE(reset_begin.size(), 1);
        QCOMPARE(reset_end.size(), 1);
    }

    void replace_model_deletes_the_previous_model() {
        QTreeView view;
        // Shown first, so that the visibility and window-state checks at the end can tell that the
        // swap left the widget itself as it was.
        view.show();
        QAbstractItemDelegate* own_delegate = view.itemDelegate();
        // A QPointer turns null when its object is destroyed, which is how the checks below see a
        // deletion.
        QPointer<project_model> first = new project_model(nullptr, &db().devices());
        replace_model(&view, first);
        QCOMPARE(view.model(), first.data());
        QPointer<QItemSelectionModel> first_selection = view.selectionModel();
        QVERIFY(first_selection);

        // The same model again: nothing happens.
        replace_model(&view, first);
        // Deleting the "previous" model here would destroy the one just passed in.
        QVERIFY(first);
        QVERIFY(first_selection);
        QCOMPARE(view.selectionModel(), first_selection.data());

        QPointer<project_model> second = new project_model(nullptr, &db().devices());
        replace_model(&view, second);
        QVERIFY(!first);
        // QAbstractItemView::setModel does not delete the old selection model, so the swap has to.
        // The test runs no event loop in between, so both objects must be gone by the time the
        // call returns.
        QVERIFY(!first_selection);
        QCOMPARE(view.model(), second.data());
        QVERIFY(view.selectionModel());
        QCOMPARE(view.itemDelegate(), own_delegate);
        QVERIFY(view.isVisible());
        QVERIFY(view.testAttribute(Qt::WA_WState_Created));
        // A view does not own its model, so the last one is deleted by hand.
        delete second;
    }

    void delegate_commits_the_sender() {
        delegate d;
        QComboBox editor_widget;
        // The slot is reached through a real signal because the editor to commit is known only as
        // the signal's sender; a direct call would have none.
        connect(&editor_widget, SIGNAL(activated(int)), &d, SLOT(item_activated(int)));
        QSignalSpy commit(&d, &QAbstractItemDelegate::commitData);
        QSignalSpy changed(&d, &delegate::model_changed);
        // The combo box is empty, and the index 3 does not matter: only the sender is checked.
        emit editor_widget.activated(3);
        QCOMPARE(commit.size(), 1);
        QCOMPARE(commit[0][0].value<QWidget*>(), static_cast<QWidget*>(&editor_widget));
        QCOMPARE(changed.size(), 1);
    }

private:
    // Shared by all the tests, so each init writes tree.tdb at the same path, after cleanup has
    // closed the previous one.
    test_folder folder;
};

TAMRI_GUI_TEST("unit_model_test", unit_model_test);
#include "unit_model_test.moc"
