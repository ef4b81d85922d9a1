// The box saying why a node's view could not be read comes once the tree
// shows that node chosen, whether the user clicked it or moved to it with
// the keyboard: never over the node chosen before.
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QTest>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "core/device.h"
#include "database/database.h"
#include "gui/main_window.h"
#include "gui/unit_model.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"
#include "harness/tree.h"
#include "support/old_archives.h"

namespace fs = std::filesystem;

namespace {

// Notes, with each box, the nodes the tree shows chosen as it comes.
class noting_prompt : public scripted_prompt {
public:
    explicit noting_prompt(QTreeView* tree) : tree_(tree) {}
    void message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) override {
        QStringList chosen;
        for (const QModelIndex& i : tree_->selectionModel()->selectedIndexes()) chosen << i.data().toString();
        noted << QStringLiteral("current %1, selected %2")
                     .arg(tree_->currentIndex().data().toString(), chosen.join(QLatin1Char(',')));
        scripted_prompt::message(parent, icon, title, text);
    }
    QStringList noted;

private:
    QTreeView* tree_;
};

}  // namespace

class failure_box_order_test : public QObject {
    Q_OBJECT
private slots:
    void the_box_comes_after_the_tree_shows_the_node_data() {
        QTest::addColumn<bool>("click");
        QTest::newRow("a click on the node") << true;
        QTest::newRow("the Down key") << false;
    }
    void the_box_comes_after_the_tree_shows_the_node() {
        QFETCH(bool, click);
        test_folder folder;
        const fs::path file = folder / "a.tdb";
        build_event_devices(file, 20, true);
        // A row of K2 whose text is no UTF-8: its log cannot be read.
        old_archives::exec(file, "UPDATE event SET str = CAST(X'80' AS TEXT) WHERE device_id = 2 AND num = 1;");
        main_window w({QStringLiteral("tamri_qt"), QString::fromStdString(file.string())});
        w.resize(800, 600);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTreeView* tree = w.project_tree();
        QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("K1"));
        tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect);
        noting_prompt prompt(tree);
        const QModelIndex k2 = device_node(w, QStringLiteral("K2"));
        if (click) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(k2).center());
        } else {
            tree->setFocus();
            QTest::keyClick(tree, Qt::Key_Down);
        }
        for (int pass = 0; pass < 2; ++pass) QCoreApplication::processEvents();
        QCOMPARE(prompt.noted, QStringList{QStringLiteral("current K2, selected K2")});
        QVERIFY(prompt.messages()[0].text.contains(QStringLiteral("K2")));
        database::instance().close();
    }
};

TAMRI_GUI_TEST("failure_box_order_test", failure_box_order_test);
#include "failure_box_order_test.moc"
