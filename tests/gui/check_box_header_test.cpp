// The check box header: which presses toggle it, what it draws and when.
#include <QApplication>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "gui/check_box_header.h"
#include "harness/gui_test.h"

namespace {

// A list of three columns with the given header, shown.
struct shown_list {
    // The table takes ownership of the header, so a test passes one made with new and never
    // deletes it; its pointer is good only while this list lives.
    explicit shown_list(QHeaderView* header) {
        table.setColumnCount(3);
        table.setRowCount(2);
        table.setHorizontalHeader(header);
        table.setHorizontalHeaderLabels({QString(), QStringLiteral("Имя"), QStringLiteral("Цвет")});
        // Section 0 has an empty label and a fixed width, so two lists built here can be compared
        // pixel by pixel and no text lies under the box.
        table.horizontalHeader()->resizeSection(0, 60);
        table.resize(320, 160);
        table.show();
    }
    QHeaderView* header() const { return table.horizontalHeader(); }
    // The point is in the viewport's coordinates, the ones the simulated mouse events take.
    // Unscrolled, section 0 starts at 0 and is 60 wide, which gives x = 30.
    QPoint centre_of(int section) const {
        return {header()->sectionViewportPosition(section) + header()->sectionSize(section) / 2,
                header()->viewport()->height() / 2};
    }
    // Section 0 as the header draws it.
    QImage section0() const {
        // Grabbing renders the viewport afresh in its present state, so a caller needs no event
        // processing between a state change and the picture.
        const QImage shot = header()->viewport()->grab().toImage();
        return shot.copy(header()->sectionViewportPosition(0), 0, header()->sectionSize(0), shot.height());
    }

    QTableWidget table;
};

// Counts paint events of the widget it is installed on. It must be installed after the first
// paints are over, or those count too.
class paint_counter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget, so counting does not keep it from painting.
        return false;
    }
};

}  // namespace

class check_box_header_test : public QObject {
    Q_OBJECT
private slots:
    void checked_at_first() {
        CheckBoxHeader h(Qt::Horizontal);
        QVERIFY(h.isChecked());
        QCOMPARE(h.orientation(), Qt::Horizontal);
    }

    void presses_data() {
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("toggles");
        // The button travels as an int, and presses() casts it back to the enum.
        QTest::newRow("left on section 0") << int(Qt::LeftButton) << 0 << true;
        QTest::newRow("right on section 0") << int(Qt::RightButton) << 0 << false;
        QTest::newRow("middle on section 0") << int(Qt::MiddleButton) << 0 << false;
        QTest::newRow("left on section 1") << int(Qt::LeftButton) << 1 << false;
        QTest::newRow("left on section 2") << int(Qt::LeftButton) << 2 << false;
        QTest::newRow("right on section 1") << int(Qt::RightButton) << 1 << false;
    }
    void presses() {
        QFETCH(int, pressed);
        const auto button = static_cast<Qt::MouseButton>(pressed);
        QFETCH(int, section);
        QFETCH(bool, toggles);
        auto* header = new CheckBoxHeader(Qt::Horizontal);
        shown_list list(header);
        QVERIFY(QTest::qWaitForWindowExposed(&list.table));
        QSignalSpy clicked(header, &CheckBoxHeader::checkBoxClicked);
        // The header starts checked, so the first click must give false with 1 signal so far and
        // the second true with 2. Where nothing toggles, both rounds expect the starting state and
        // no signal.
        for (bool expected : {false, true}) {
            QTest::mousePress(header->viewport(), button, Qt::NoModifier, list.centre_of(section));
            QTest::mouseRelease(header->viewport(), button, Qt::NoModifier, list.centre_of(section));
            if (toggles) {
                QCOMPARE(header->isChecked(), expected);
                QCOMPARE(clicked.size(), expected ? 2 : 1);
                // The signal carries the state after the toggle, not the one before it.
                QCOMPARE(clicked.last().at(0).toBool(), expected);
            } else {
                QVERIFY(header->isChecked());
                QCOMPARE(clicked.size(), 0);
            }
        }
    }

    // The header's own handling still sees the press: a press on a
    // clickable section selects its column as in any table.
    void press_passed_on() {
        auto* header = new CheckBoxHeader(Qt::Horizontal);
        // Selecting a column by a press depends on clickable sections, which a header built on its
        // own does not have by default.
        header->setSectionsClickable(true);
        shown_list list(header);
        QVERIFY(QTest::qWaitForWindowExposed(&list.table));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, list.centre_of(0));
        QVERIFY(list.table.selectionModel()->isColumnSelected(0, QModelIndex()));
    }

    void set_checked_emits_nothing_and_repaints_on_a_change() {
        auto* header = new CheckBoxHeader(Qt::Horizontal);
        shown_list list(header);
        QVERIFY(QTest::qWaitForWindowExposed(&list.table));
        // Delivers the paints still pending from showing the window, before the counter is there
        // to see them.
        QApplication::processEvents();
        paint_counter counter;
        header->viewport()->installEventFilter(&counter);
        QSignalSpy clicked(header, &CheckBoxHeader::checkBoxClicked);

        // The header is checked already, so this call changes nothing and must schedule no paint.
        header->setChecked(true);
        QApplication::processEvents();
        QCOMPARE(counter.paints, 0);

        header->setChecked(false);
        // A scheduled repaint arrives only through the event loop, so the count is read after it
        // has run.
        QApplication::processEvents();
        QVERIFY(counter.paints > 0);
        QVERIFY(!header->isChecked());
        QCOMPARE(clicked.size(), 0);
    }

    // Drawn over a plain header: the box shows with the list enabled, in its
    // state, and is missing with the list disabled.
    void box_drawn_while_the_list_is_enabled() {
        auto* header = new CheckBoxHeader(Qt::Horizontal);
        shown_list with_box(header);
        // The same list with an ordinary header is the reference picture: whatever differs from it
        // was drawn by the check box header.
        shown_list plain(new QHeaderView(Qt::Horizontal));
        QVERIFY(QTest::qWaitForWindowExposed(&with_box.table));
        QVERIFY(QTest::qWaitForWindowExposed(&plain.table));

        const QImage checked = with_box.section0();
        const QImage bare = plain.section0();
        // Equal sizes come first, as the loop below uses one picture's coordinates to read the
        // other.
        QCOMPARE(checked.size(), bare.size());
        QVERIFY(checked != bare);
        // The 17 x 17 square centred in the section holds every difference.
        const QRect box((checked.width() - 1 - 17) / 2, (checked.height() - 1 - 17) / 2, 17, 17);
        // At width 60 the square starts at (60 - 1 - 17) / 2 = 21 and covers columns 21 to 37; a
        // differing pixel in column 20 or 38 would fail.
        for (int y = 0; y < checked.height(); ++y)
            for (int x = 0; x < checked.width(); ++x)
                if (!box.contains(x, y)) QCOMPARE(checked.pixel(x, y), bare.pixel(x, y));

        header->setChecked(false);
        const QImage unchecked = with_box.section0();
        // Differing from the checked picture shows that the state is drawn; differing from the
        // bare one shows that an unchecked box is still a box.
        QVERIFY(unchecked != checked);
        QVERIFY(unchecked != bare);

        // Both lists are disabled, since a style may draw a disabled header differently and only
        // the box is to be compared.
        with_box.table.setEnabled(false);
        plain.table.setEnabled(false);
        QCOMPARE(with_box.section0(), plain.section0());
        // The other sections are the plain header's in any case.
        const QImage a = with_box.header()->viewport()->grab().toImage();
        // Both lists are still disabled, so the whole headers can be compared, section 0 included.
        const QImage b = plain.header()->viewport()->grab().toImage();
        QCOMPARE(a, b);
    }
};

TAMRI_GUI_TEST("check_box_header_test", check_box_header_test);
#include "check_box_header_test.moc"
