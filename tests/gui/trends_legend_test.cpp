// The width of the trends legend's name column: sized for its header when the
// view is built, it fits the names of the trends the legend is filled with.
#include <QFontMetrics>
#include <QTest>
#include <QTreeWidget>

#include "core/device.h"
#include "core/trend.h"
#include "database/database.h"
#include "gui/views/trends_editor.h"
#include "harness/archive.h"
#include "harness/fonts.h"
#include "harness/gui_test.h"

class trends_legend_test : public QObject {
    Q_OBJECT
private slots:
    void init() {
        build_archive(folder / "legend.tdb", {{L"Котёл", 0, 2, 0}, {L"Насос", 0, 1, 0}});
        database& db = database::instance();
        db.open(folder / "legend.tdb", nullptr);
        trend_record& named = db.devices()[0].get_trend_groups()->records[1];
        named.descr = long_name.toStdWString();
        db.set_trend_descr(named);
    }
    void cleanup() { database::instance().close(); }

    void the_name_column_fits_the_names() {
        trends_editor view(nullptr);
        view.resize(1000, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTreeWidget& legend = *view.legend();
        const QFontMetrics metrics(legend.font());

        view.set_unit(database::instance().devices()[0].get_trend_groups().get());
        QCOMPARE(legend.topLevelItem(1)->text(1), long_name);
        SKIP_WITHOUT_FONT(legend.font(), long_name + QStringLiteral("Тренд 1"));
        const int long_width = legend.columnWidth(1);
        // The whole name and the item's margins, not a name cut short with "…".
        QVERIFY2(long_width > metrics.horizontalAdvance(long_name),
                 qPrintable(QStringLiteral("%1 px for %2 px").arg(long_width).arg(metrics.horizontalAdvance(long_name))));
        // The other columns keep their widths.
        QCOMPARE(legend.columnWidth(2), 100);
        QCOMPARE(legend.columnWidth(3), 100);

        // Short names give the room back.
        view.set_unit(database::instance().devices()[1].get_trend_groups().get());
        QCOMPARE(legend.topLevelItem(0)->text(1), QStringLiteral("Тренд 1"));
        QVERIFY(legend.columnWidth(1) < long_width);
        QVERIFY(legend.columnWidth(1) >= metrics.horizontalAdvance(QStringLiteral("Тренд 1")));
    }

private:
    const QString long_name = QStringLiteral("Давление пара в барабане котла после регулятора");
    test_folder folder;
};

TAMRI_GUI_TEST("trends_legend_test", trends_legend_test);

#include "trends_legend_test.moc"
