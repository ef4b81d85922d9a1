// The device, trend group and trend property dialogs: their rows, texts
// and states, the scale limit format, and what they hand back.
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/trend.h"
#include "gui/property_dialogs.h"
#include "harness/gui_test.h"

namespace {

// Checks three property dialogs against the forms they show and the values they give back. Each
// test builds a dialog without a parent, flattens its form into label, text and enabled state with
// one shared helper, and compares that list with literals or with the texts the core types
// produce. Edits are made directly on the line edits and read back through the dialog's accessors.
// No state passes from one test to the next, so the tests may run in any order.
struct row {
    QString label;
    QString value;
    bool enabled;
};

// The label and field rows of the dialog's form, in form order; odd rows
// hold only a spacer.
QList<row> rows_of(QDialog& d) {
    // QVERIFY and QCOMPARE leave through a bare return, which a function with a result cannot use.
    // A layout that breaks the pattern therefore gives an empty list, and the callers that compare
    // the size fail on it.
    auto* form = d.findChild<QFormLayout*>();
    QList<row> rows;
    for (int r = 0; r < form->rowCount(); ++r) {
        QLayoutItem* label = form->itemAt(r, QFormLayout::LabelRole);
        QLayoutItem* field = form->itemAt(r, QFormLayout::FieldRole);
        // Two visible rows take three form rows: 0 and 2 hold fields, 1 the spacer. The nth entry
        // of the list thus comes from form row 2n.
        if (r % 2) {
            if (label || !field || !field->spacerItem()) return {};
            continue;
        }
        auto* text = qobject_cast<QLabel*>(label->widget());
        auto* edit = qobject_cast<QLineEdit*>(field->widget());
        // The buddy is what lets a mnemonic such as the one in "&Имя" move the focus to the field,
        // so a label tied to another widget counts as a broken form.
        if (!text || !edit || text->buddy() != edit) return {};
        rows.push_back({text->text(), edit->text(), edit->isEnabled()});
    }
    return rows;
}

// click() runs the connected slots before it returns, so the caller can read the dialog's result
// at once.
void press(QDialog& d, QDialogButtonBox::StandardButton b) {
    d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(b)->click();
}

// descr stays unset here; the test of the fallback to the name depends on that, and a test that
// needs a description sets its own.
trend_record sample_trend(float low, float high) {
    trend_record r(nullptr, 7);
    r.info.num = 2;
    r.info.name = L"Т котла";
    r.info.eu = L"°C";
    r.info.param = 5;
    r.info.low = low;
    r.info.high = high;
    r.info.period = duration(0, 0, 0, 10);
    r.info.length = duration(7, 0, 0, 0);
    return r;
}

}  // namespace

// Qt Test runs every private slot as a test, except that a slot ending in _data fills the table
// for the slot it is named after, which then runs once per row.
class property_dialogs_test : public QObject {
    Q_OBJECT
private slots:
    void device_dialog() {
        device_prop_dialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Параметры устройства"));
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        const QList<row> fresh = rows_of(d);
        QCOMPARE(fresh.size(), 2);
        QCOMPARE(fresh[0].label, QStringLiteral("&Имя"));
        QVERIFY(fresh[0].value.isEmpty() && fresh[0].enabled);
        QCOMPARE(fresh[1].label, QStringLiteral("&Тип"));
        QCOMPARE(fresh[1].value, QStringLiteral("Неизвестный"));
        // The model row can neither be edited nor reached with the keyboard.
        QVERIFY(!fresh[1].enabled);
        d.set_values({QStringLiteral("Котёл 2"), QStringLiteral("ОРВАН-18")});
        QCOMPARE(d.values(), std::make_pair(QStringLiteral("Котёл 2"), QStringLiteral("ОРВАН-18")));
        // An emptied name comes back empty; the earlier one is not restored.
        d.findChildren<QLineEdit*>()[0]->setText(QString());
        QCOMPARE(d.values().first, QString());
    }

    // "how" picks the way the dialog is closed in buttons(): 0 and 1 click the button box, 2 and 3
    // send a key to the name field.
    void buttons_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << 0 << int(QDialog::Accepted);
        QTest::newRow("Cancel") << 1 << int(QDialog::Rejected);
        QTest::newRow("Escape") << 2 << int(QDialog::Rejected);
        QTest::newRow("Enter") << 3 << int(QDialog::Accepted);
    }
    void buttons() {
        QFETCH(int, how);
        QFETCH(int, result);
        device_prop_dialog d(nullptr);
        d.set_values({QStringLiteral("Котёл"), QString()});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QLineEdit* name = d.findChildren<QLineEdit*>()[0];
        name->setFocus();
        // The typed text lands after the set one: "Котёл" becomes "Котёл 2".
        QTest::keyClicks(name, QStringLiteral(" 2"));
        // A new dialog's result is 0, the same as Rejected. Starting from -1 proves that Cancel
        // and Escape really set it.
        d.setResult(-1);
        if (how == 0) press(d, QDialogButtonBox::Ok);
        if (how == 1) press(d, QDialogButtonBox::Cancel);
        // The line edit leaves Escape and Return to the dialog, which rejects on the first and
        // presses its default button on the second.
        if (how == 2) QTest::keyClick(name, Qt::Key_Escape);
        if (how == 3) QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(d.result(), result);
        QVERIFY(!d.isVisible());
        // The edit can still be read after a rejection too, so only the result tells a caller
        // whether to use it.
        QCOMPARE(d.values().first, QStringLiteral("Котёл 2"));
    }

    void trend_group_dialog_data() {
        QTest::addColumn<QString>("descr");
        QTest::addColumn<QString>("first");
        QTest::newRow("described") << QStringLiteral("Котловой контур") << QStringLiteral("Котловой контур");
        QTest::newRow("no description shows the name") << QString() << QStringLiteral("Группа 1");
    }
    void trend_group_dialog() {
        QFETCH(QString, descr);
        QFETCH(QString, first);
        trend_group g(0);
        g.set_name(L"Группа 1");
        g.descr = descr.toStdWString();
        trend_group_prop_dialog d(nullptr, g);
        QCOMPARE(d.windowTitle(), QStringLiteral("Параметры группы трендов"));
        const QList<row> rows = rows_of(d);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].label, QStringLiteral("Описание"));
        QCOMPARE(rows[0].value, first);
        QVERIFY(rows[0].enabled);
        QCOMPARE(rows[1].label, QStringLiteral("Наименование"));
        QCOMPARE(rows[1].value, QStringLiteral("Группа 1"));
        QVERIFY(!rows[1].enabled);
        // With an empty descr this is "Группа 1": the name shown in its place is handed back as
        // the description, even if nobody typed it.
        QCOMPARE(d.description(), first);
    }

    void trend_dialog() {
        trend_record r = sample_trend(0, 100);
        r.descr = L"Температура воды";
        trend_prop_dialog d(nullptr, r);
        QCOMPARE(d.windowTitle(), QStringLiteral("Параметры тренда"));
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        const QList<row> rows = rows_of(d);
        const QStringList labels{QStringLiteral("Описание"),          QStringLiteral("Наименование"),
                                 QStringLiteral("Единица измерения"), QStringLiteral("Канал"),
                                 QStringLiteral("Нижний предел шкалы"), QStringLiteral("Верхний предел шкалы"),
                                 QStringLiteral("Дискретность опроса"), QStringLiteral("Длительность опроса"),
                                 QStringLiteral("Регистрация")};
        QCOMPARE(rows.size(), labels.size());
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i].label, labels[i]);
            // Only the description can be edited; the other eight rows are for reading.
            QCOMPARE(rows[i].enabled, i == 0);
        }
        QCOMPARE(rows[0].value, QStringLiteral("Температура воды"));
        QCOMPARE(rows[1].value, QStringLiteral("Т котла"));
        QCOMPARE(rows[2].value, QStringLiteral("°C"));
        // Comparing with the core function keeps the dialog's wording tied to it. The interval is
        // also checked against a literal, so a change in the core text itself shows up there.
        QCOMPARE(rows[3].value, QString::fromStdWString(trend_source_text(r)));
        QCOMPARE(rows[6].value, QString::fromStdWString(r.info.interval_text()));
        QCOMPARE(rows[6].value, QStringLiteral("10 с"));
        QCOMPARE(rows[7].value, QString::fromStdWString(r.info.length_text()));
        QCOMPARE(rows[8].value, QString::fromStdWString(r.info.sample_type_text()));
        // A cleared first row is handed back empty.
        d.findChildren<QLineEdit*>()[0]->clear();
        QCOMPARE(d.description(), QString());
    }

    // The texts match six significant digits in the style of %g: 0.1f shows no float noise, 1234.5
    // fits as it is, and 1000000 needs a seventh digit and so turns to an exponent.
    void scale_limits_data() {
        QTest::addColumn<float>("limit");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.1") << 0.1f << QStringLiteral("0.1");
        QTest::newRow("1234.5") << 1234.5f << QStringLiteral("1234.5");
        QTest::newRow("1000000") << 1e6f << QStringLiteral("1e+06");
        QTest::newRow("-40") << -40.0f << QStringLiteral("-40");
        QTest::newRow("0") << 0.0f << QStringLiteral("0");
    }
    void scale_limits() {
        QFETCH(float, limit);
        QFETCH(QString, text);
        // The same number serves as both limits, so one table row checks the lower and the upper
        // field.
        trend_prop_dialog d(nullptr, sample_trend(limit, limit));
        const QList<row> rows = rows_of(d);
        QCOMPARE(rows[4].value, text);
        QCOMPARE(rows[5].value, text);
    }

    void trend_without_description_shows_its_name() {
        trend_prop_dialog d(nullptr, sample_trend(0, 1));
        QCOMPARE(rows_of(d)[0].value, QStringLiteral("Т котла"));
        QCOMPARE(d.description(), QStringLiteral("Т котла"));
    }
};

TAMRI_GUI_TEST("property_dialogs_test", property_dialogs_test);
#include "property_dialogs_test.moc"
