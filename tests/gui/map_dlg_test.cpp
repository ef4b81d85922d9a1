// The channel alias map dialog over devices of real families: its form, its
// rows, and its commands driven through a scripted prompt.
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "channel_map_devices.h"
#include "core/configuration.h"
#include "gui/map_dlg.h"
#include "harness/archive.h"
#include "harness/gui_test.h"
#include "harness/scripted_prompt.h"

using namespace map_test;

namespace {

// Drives map_dlg through its widgets, found by object name, and compares three things: the table
// as shown, the dialog's own channels copy and the device's configuration. A case first sets up
// the device, since the dialog reads it on construction, then types into cells and clicks buttons.
// Questions and message boxes go to a scripted_prompt, which must exist before the click; its
// answers are queued beforehand and its log is read afterwards. The temporary folder is shared by
// the cases, and those that read a file from it write that file first.
const QString error_title = QStringLiteral("Ошибка");

// The object name is the only link to the widget: after a rename in the form findChild returns
// null, and the callers use the pointer unchecked.
QTableWidget* table_of(map_dlg& d) { return d.findChild<QTableWidget*>(QStringLiteral("inputs_list")); }
QPushButton* button(map_dlg& d, const char* name) { return d.findChild<QPushButton*>(QString::fromLatin1(name)); }

// The table as shown: per row, the position it carries, the description and
// the name.
struct row_t {
    // Read from Qt::UserRole and not counted from the row: on an orvan_velt device row 1 carries
    // position 5.
    qulonglong position;
    QString descr, name;
    bool operator==(const row_t& o) const { return position == o.position && descr == o.descr && name == o.name; }
};
// A row with a missing cell gives an empty list, so that the row count comparisons fail instead of
// a null item being read. The position comes from column 0 alone; rows_of_a_device checks the one
// in column 1.
std::vector<row_t> rows_of(map_dlg& d) {
    std::vector<row_t> rows;
    QTableWidget* t = table_of(d);
    for (int r = 0; r < t->rowCount(); ++r) {
        const QTableWidgetItem* a = t->item(r, 0);
        const QTableWidgetItem* b = t->item(r, 1);
        if (!a || !b) return {};
        rows.push_back({a->data(Qt::UserRole).toULongLong(), a->text(), b->text()});
    }
    return rows;
}

// Sets the item's text directly, without a cell editor, so the editable flag plays no part here.
// ROW is a table row; it equals the channel's position only where all channels are shown, as with
// the sample channels.
void type_name(map_dlg& d, int row, const QString& text) { table_of(d)->item(row, 1)->setText(text); }

// A device with the sample channels.
std::unique_ptr<device> sample_device(const byte_vector& mod) {
    auto d = make_device(mod);
    // Replaces the whole list the device came with, so the number of rows depends on
    // sample_channels() alone. It has to happen before a dialog is built over the device, because
    // the dialog works on a copy.
    d->get_configuration()->channels = sample_channels();
    return d;
}

}  // namespace

// addColumn and QFETCH carry values through Qt's metatype system, which has to know byte_vector.
// The macro must stand at global scope, before the first use. QList<qulonglong> needs no such
// line, as Qt handles a QList of a known type itself.
Q_DECLARE_METATYPE(byte_vector)

class map_dlg_test : public QObject {
    Q_OBJECT
private slots:
    // Runs before each case and each data row. The path stays the same, so a file from an earlier
    // case may still lie there.
    void init() { file = folder.path() + QStringLiteral("/orvan_map.cmp"); }

    void form() {
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        QCOMPARE(d.objectName(), QStringLiteral("map_dlg"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Наименования каналов"));
        QCOMPARE(d.size(), QSize(612, 336));
        // Qt 5 gives a QDialog this hint by default, so the dialog has to clear it.
        QVERIFY(!(d.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(button(d, "open_button")->text(), QStringLiteral("Открыть"));
        QCOMPARE(button(d, "save_button")->text(), QStringLiteral("Сохранить"));
        QCOMPARE(button(d, "conf_button")->text(), QStringLiteral("Конфигурация"));
        QTableWidget* t = table_of(d);
        QCOMPARE(t->columnCount(), 2);
        QCOMPARE(t->horizontalHeaderItem(0)->text(), QStringLiteral("Канал"));
        QCOMPARE(t->horizontalHeaderItem(1)->text(), QStringLiteral("Наименование"));
        QVERIFY(t->verticalHeader()->isHidden());
        QVERIFY(!t->showGrid());
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(t->horizontalHeader()->sectionResizeMode(1), QHeaderView::ResizeToContents);
        QVERIFY(!t->horizontalHeader()->highlightSections());
        QVERIFY(d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")));
    }

    // One row per channel: the description read-only, the name editable,
    // both carrying the channel's position.
    void rows_of_a_device() {
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        const std::deque<channel> sample = sample_channels();
        const std::vector<row_t> rows = rows_of(d);
        QCOMPARE(rows.size(), sample.size());
        for (std::size_t i = 0; i < sample.size(); ++i) {
            QCOMPARE(rows[i].position, qulonglong(i));
            QCOMPARE(rows[i].descr, QString::fromStdWString(sample[i].descr));
            QCOMPARE(rows[i].name, QString::fromStdWString(sample[i].name));
            QVERIFY(!(table_of(d)->item(int(i), 0)->flags() & Qt::ItemIsEditable));
            QVERIFY(table_of(d)->item(int(i), 1)->flags() & Qt::ItemIsEditable);
            QCOMPARE(table_of(d)->item(int(i), 1)->data(Qt::UserRole).toULongLong(), qulonglong(i));
        }
        QVERIFY(d.channels == sample);
        // Number and position are different keys: number 650 belongs to the channel at position 2,
        // while 2 itself is no channel's number and gives null. Comparing addresses shows that the
        // result points into the dialog's copy and is not a separate object.
        QCOMPARE(d.find_channel_by_number(650), &d.channels[2]);
        QVERIFY(!d.find_channel_by_number(2));
    }

    void configuration_button_data() {
        QTest::addColumn<byte_vector>("mod");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("orvan18") << orvan18_mod << false;
        QTest::newRow("orvan_velt") << velt2_mod << false;
        QTest::newRow("orvan300") << orvan300_mod << true;
    }
    // The state is read straight after construction, so it has to follow from the device alone,
    // before any file is chosen.
    void configuration_button() {
        QFETCH(byte_vector, mod);
        QFETCH(bool, enabled);
        auto dev = make_device(mod);
        map_dlg d(nullptr, *dev);
        QCOMPARE(button(d, "conf_button")->isEnabled(), enabled);
    }

    // orvan_velt shows position 0 and its outputs by variant, on rows 0 and
    // p - 4; a refill (a cancelled open) shows the same rows.
    void velt_rows_data() {
        QTest::addColumn<byte_vector>("mod");
        // The positions in row order, as indices into the dialog's channels. By p - 4, positions
        // 5, 6 and 7 fall on rows 1, 2 and 3, which are also their indices in this list.
        QTest::addColumn<QList<qulonglong>>("positions");
        QTest::newRow("variant 2") << velt2_mod << QList<qulonglong>{0, 5};
        QTest::newRow("variant 0, five inputs") << velt0_old_mod << QList<qulonglong>{0, 5, 6, 7};
        QTest::newRow("variant 0, four inputs: no position 7")
            << byte_vector{'T', 0, 4, 'A', 0, 0x00} << QList<qulonglong>{0, 5, 6};
        QTest::newRow("variant 5") << byte_vector{'T', 0, 4, 'k', 0, 0x00} << QList<qulonglong>{0};
    }
    void velt_rows() {
        QFETCH(byte_vector, mod);
        QFETCH(QList<qulonglong>, positions);
        auto dev = make_device(mod);
        // A different name for each channel, so that a row showing another channel's name fails
        // even where the descriptions agree. It must come before the dialog takes its copy.
        for (std::size_t i = 0; i < dev->get_configuration()->channels.size(); ++i)
            dev->get_configuration()->channels[i].name = L"имя " + std::to_wstring(i);
        map_dlg d(nullptr, *dev);
        scripted_prompt answers;
        for (int pass = 0; pass < 2; ++pass) {
            // No file is queued, so the prompt answers as if cancelled. The refill must neither
            // append to the old rows nor lose the positions they carry.
            if (pass == 1) button(d, "open_button")->click();
            const std::vector<row_t> rows = rows_of(d);
            // Checked before the loop because a failed QCOMPARE leaves the function, so rows is
            // not indexed past its end.
            QCOMPARE(int(rows.size()), positions.size());
            for (int r = 0; r < positions.size(); ++r) {
                const channel& ch = d.channels[positions[r]];
                QCOMPARE(rows[std::size_t(r)],
                         (row_t{positions[r], QString::fromStdWString(ch.descr), QString::fromStdWString(ch.name)}));
            }
        }
        // Two passes but one click, in the second pass, hence one question.
        QCOMPARE(answers.log.size(), std::size_t(1));
        QCOMPARE(answers.log[0].title, QStringLiteral("Открыть файл карты"));
        QCOMPARE(answers.log[0].text, QStringLiteral("Карта алиасов каналов (*.cmp)"));
    }

    // OK takes the typed names into the copy; the device itself is the
    // caller's to change.
    void ok_applies_the_table() {
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        type_name(d, 1, QStringLiteral("Давление"));
        // The dialog is not shown or executed; the click alone sets the result and takes the table
        // into channels.
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(d.channels[1].name, std::wstring(L"Давление"));
        // Channel 1 has an empty name in the sample, so an empty string here means the device was
        // left as it was.
        QCOMPARE(dev->get_configuration()->channels[1].name, std::wstring());
    }

    void cancel_keeps_the_device() {
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        type_name(d, 0, QStringLiteral("другое"));
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QVERIFY(dev->get_configuration()->channels == sample_channels());
    }

    // Save asks with the proposed name and writes the names as typed; an
    // open of that map into another dialog gives them back.
    void save_and_open() {
        auto dev = sample_device(orvan18_mod);
        scripted_prompt answers;
        {
            map_dlg d(nullptr, *dev);
            // The name is typed and saved without OK, so the save has to take it from the table.
            // The first dialog ends with this block and its device keeps its names: only the file
            // can bring the name to the second dialog.
            type_name(d, 1, QStringLiteral("Уровень"));
            answers.files.push_back(file);
            button(d, "save_button")->click();
            QCOMPARE(answers.log.back().kind, scripted_prompt::asked::save_file);
            QCOMPARE(answers.log.back().title, QStringLiteral("Сохранить карту как"));
            QCOMPARE(answers.log.back().text, QStringLiteral("Карта алиасов каналов (*.cmp)"));
            // messages() gives the message boxes only; the file question just checked in the log
            // is not among them.
            QVERIFY(answers.messages().empty());
        }
        auto other = sample_device(orvan18_mod);
        // Without this the second device would already hold the sample names, and finding
        // "Температура подачи" in row 0 after the open would prove nothing about the file.
        for (channel& ch : other->get_configuration()->channels) ch.name = L"?";
        map_dlg d(nullptr, *other);
        answers.files.push_back(file);
        button(d, "open_button")->click();
        QVERIFY(answers.messages().empty());
        QCOMPARE(rows_of(d)[1].name, QStringLiteral("Уровень"));
        QCOMPARE(rows_of(d)[0].name, QStringLiteral("Температура подачи"));
        // The opened names are in the copy at once, before any OK.
        QCOMPARE(d.channels[1].name, std::wstring(L"Уровень"));
    }

    // A cancelled or failed open loses no typed name; a map's records still
    // replace the names it carries.
    void open_keeps_typed_names_data() {
        QTest::addColumn<QByteArray>("content");  // empty: the file dialog is cancelled
        // A fragment the box's text must contain; empty means that no box may appear.
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("name0");
        QTest::newRow("cancelled") << QByteArray() << QString() << "набрано";
        QTest::newRow("another model")
            << QByteArray("<map dev_descr=\"ОРВАН-27\"><record number=\"0\" type=\"0\" descr=\"\" name=\"из карты\"/></map>")
            << "Тип контроллера отличается от того, что в базе" << "набрано";
        // The first record alone would rename channel 0, but the second has no valid number. The
        // typed name is expected to stay, so a map is taken whole or not at all.
        QTest::newRow("bad record after a good one")
            << QByteArray("<map dev_descr=\"CAPTION\"><record number=\"0\" type=\"0\" descr=\"\" name=\"из карты\"/>"
                          "<record number=\"x\"/></map>")
            << "не целое десятичное число" << "набрано";
        // The expected reason includes the file name set in init(); the two have to change
        // together.
        QTest::newRow("malformed") << QByteArray("<map") << "orvan_map.cmp:1" << "набрано";
        QTest::newRow("map names channel 0")
            << QByteArray("<map dev_descr=\"CAPTION\"><record number=\"0\" type=\"0\" descr=\"Вход 1\" name=\"из карты\"/></map>")
            << QString() << "из карты";
    }
    void open_keeps_typed_names() {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        QFETCH(QString, name0);
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        scripted_prompt answers;
        if (!content.isEmpty()) {
            // The map is accepted only for the device's own model, whose name is known only here,
            // so it takes the place of CAPTION. The "another model" row has no CAPTION and passes
            // unchanged.
            write_file(file, content.replace("CAPTION", QString::fromStdWString(dev->model_name()).toUtf8()));
            answers.files.push_back(file);
        }
        type_name(d, 0, QStringLiteral("набрано"));
        // No map in the data names channel 4, so this name must survive every row, including the
        // one where the open succeeds.
        type_name(d, 4, QStringLiteral("тоже набрано"));
        button(d, "open_button")->click();
        const auto boxes = answers.messages();
        if (error.isEmpty()) {
            QVERIFY(boxes.empty());
        } else {
            QCOMPARE(int(boxes.size()), 1);
            QCOMPARE(boxes[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes[0].title, error_title);
            QVERIFY2(boxes[0].text.contains(error), qPrintable(boxes[0].text));
        }
        QCOMPARE(rows_of(d)[0].name, name0);
        QCOMPARE(rows_of(d)[4].name, QStringLiteral("тоже набрано"));
        // OK was not pressed, yet the copy holds the typed name even after a cancelled or failed
        // open: the open takes the table into channels as well.
        QCOMPARE(QString::fromStdWString(d.channels[0].name), name0);
    }

    // A map that cannot be saved says so.
    void failed_save_shows_the_error() {
        auto dev = sample_device(orvan18_mod);
        map_dlg d(nullptr, *dev);
        scripted_prompt answers;
        // The folder in this path does not exist, so the file cannot be created, and the box has
        // to name the full path.
        const QString missing = folder.path() + QStringLiteral("/нет/карта.cmp");
        answers.files.push_back(missing);
        button(d, "save_button")->click();
        const auto boxes = answers.messages();
        QCOMPARE(int(boxes.size()), 1);
        QCOMPARE(boxes[0].title, error_title);
        QVERIFY2(boxes[0].text.contains(missing), qPrintable(boxes[0].text));
        // A cancelled save asks and does nothing more.
        button(d, "save_button")->click();
        // Messages accumulate over the case: still one means that the second click, with no file
        // queued, added none.
        QCOMPARE(int(answers.messages().size()), 1);
    }

    // "Configuration" reads panel captions into the names and keeps what
    // was typed for the others.
    void configuration_file() {
        // Of the families in configuration_button_data, only this one has the button enabled.
        auto dev = sample_device(orvan300_mod);
        map_dlg d(nullptr, *dev);
        scripted_prompt answers;
        const QString cnf = folder.path() + QStringLiteral("/plant.ocf300");
        // An empty group, then three inputs of which only the third has a caption. It lands on
        // position 2: inputs without a caption still count, and the empty group does not shift
        // them.
        write_file(cnf, "<orvan300><channels><ainputs><aigroup/><aigroup><ainput/><ainput/><ainput><psettings>"
                        "<panel caption=\"Давление\"/></psettings></ainput></aigroup></ainputs></channels></orvan300>");
        answers.files.push_back(cnf);
        type_name(d, 0, QStringLiteral("набрано"));
        button(d, "conf_button")->click();
        QVERIFY(answers.messages().empty());
        QCOMPARE(answers.log[0].title, QStringLiteral("Открыть файл конфигурации"));
        QCOMPARE(answers.log[0].text, QStringLiteral("Конфигурации ОРВАН (*.ocf300)"));
        QCOMPARE(rows_of(d)[2].name, QStringLiteral("Давление"));
        QCOMPARE(rows_of(d)[2].descr, QString::fromStdWString(sample_channels()[2].descr));
        // The first input has no caption in the file, which must leave the typed name alone and
        // not blank it.
        QCOMPARE(rows_of(d)[0].name, QStringLiteral("набрано"));

        // Another root: the error box, nothing changes.
        write_file(cnf, "<orvan301><channels/></orvan301>");
        answers.files.push_back(cnf);
        button(d, "conf_button")->click();
        // The first, successful reading added no box, so the one counted here comes from the wrong
        // root.
        QCOMPARE(int(answers.messages().size()), 1);
        QCOMPARE(answers.messages()[0].text, QStringLiteral("Тип контроллера отличается от того, что в базе"));
        QCOMPARE(rows_of(d)[2].name, QStringLiteral("Давление"));
    }

    // Run as the wizard runs it: modal, through the prompt, the copy read
    // after OK.
    void run_modal() {
        auto dev = sample_device(orvan18_mod);
        scripted_prompt answers;
        // Stands in for the user when the prompt is asked to run a dialog. The cast is to a
        // reference, so a dialog of another type throws instead of giving null.
        answers.dialogs.push_back([](QDialog& dlg) {
            auto& d = dynamic_cast<map_dlg&>(dlg);
            type_name(d, 3, QStringLiteral("Сумма"));
            // exec() blocks, so the click has to be scheduled before it; a zero timer fires once
            // the dialog's own event loop runs.
            QTimer::singleShot(0, &d, [&d] { d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); });
            return d.exec();
        });
        map_dlg d(nullptr, *dev);
        QCOMPARE(prompts().exec(d), int(QDialog::Accepted));
        // The caller's step: OK changes only the dialog's copy, and the device gets the names
        // through this assignment.
        dev->get_configuration()->channels = d.channels;
        QCOMPARE(dev->get_configuration()->channels[3].name, std::wstring(L"Сумма"));
        QCOMPARE(answers.log[0].title, QStringLiteral("Наименования каналов"));
    }

    // Without a configuration part there is nothing to show or lose.
    void device_without_configuration() {
        device bare(2);
        map_dlg d(nullptr, bare);
        QCOMPARE(table_of(d)->rowCount(), 0);
        QVERIFY(d.channels.empty());
        // Called directly, with no rows to take over; accepting must still work when the device
        // has no configuration to read.
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

private:
    test_folder folder;
    QString file;
};

TAMRI_GUI_TEST("map_dlg_test", map_dlg_test);
#include "map_dlg_test.moc"
