// Device configuration files (".ocf300") without the dialog: which panel
// caption names which channel, what is skipped, what is refused.
#include <QTest>

#include <map>

#include "channel_map_devices.h"
#include "gui/device_config_file.h"
#include "gui/map_dlg.h"
#include "harness/archive.h"
#include "harness/gui_test.h"

using namespace map_test;

namespace {

// An item with a panel caption (none for an empty text: no psettings).
QByteArray item(const char* name, const QByteArray& caption) {
    // The self-closed form still takes up a place in its group. It also means this helper can't
    // write caption="", so the row that needs one spells its XML out.
    if (caption.isEmpty()) return QByteArray("<") + name + "/>";
    return QByteArray("<") + name + "><psettings><panel caption=\"" + caption + "\"/></psettings></" + name + ">";
}

// The root name goes into both the opening and the closing tag, so a wrong root still gives
// well-formed XML and reaches the check of the root's name.
QByteArray file_text(const QByteArray& channels_content, const QByteArray& root = "orvan300") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " version=\"3\">\n<settings/>\n<channels>" +
           channels_content + "</channels>\n</" + root + ">\n";
}

// Channels 0..17, 650, 960, 961, 1360 and 1368, each named "old <n>".
std::deque<channel> config_channels() {
    std::deque<channel> list;
    std::vector<std::int32_t> numbers;
    // Eighteen numbers cover the first digital input group, 0 to 15, and the first two channels of
    // the second, so a caption that lands in the wrong group shows up.
    for (std::int32_t n = 0; n < 18; ++n) numbers.push_back(n);
    for (std::int32_t n : {650, 960, 961, 1360, 1368}) numbers.push_back(n);
    // Every channel is made as an input, 960 and 1360 too, so the rows for outputs depend on the
    // number alone. The number in the old name tells which channel kept it.
    for (std::int32_t n : numbers)
        list.push_back(make_channel(n, channel::input, L"Канал " + std::to_wstring(n), L"old " + std::to_wstring(n)));
    return list;
}

using names_t = std::map<int, QString>;

}  // namespace

// The test data tables store the map in a QVariant, which needs this declaration. It must stand
// outside any namespace, and the alias hides the comma in the map's type, which the macro would
// take as an argument separator.
Q_DECLARE_METATYPE(names_t)

class device_config_file_test : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again before each data row, so every row
    // gets its own device while the file path stays the same.
    void init() {
        dev = make_device(orvan300_mod);
        file = folder.path() + QStringLiteral("/установка.ocf300");
    }

    // The channels element's content, and the names it gives (every other
    // channel keeps "old <n>").
    void captions_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<names_t>("names");
        // A channel number is the section's start plus group index times group size plus item
        // index. Analog inputs start at 640 in groups of 8, so group 1, item 2 gives 640 + 8 + 2 =
        // 650. The captions a0, a8 and a9 fall on 640, 648 and 649, which the list lacks.
        QTest::newRow("third ainput of the second aigroup is 650")
            << QByteArray("<ainputs><aigroup>" + item("ainput", "a0") + "</aigroup><aigroup>" + item("ainput", "a8") +
                          item("ainput", "a9") + item("ainput", "Давление") + "</aigroup></ainputs>")
            << names_t{{650, "Давление"}};
        // Items in one group count up by one, 960 then 961. The first item of the second analog
        // output group is 1360 + 8 = 1368, although the first group holds a single item.
        QTest::newRow("first doutput is 960, first aoutput is 1360")
            << QByteArray("<doutputs><dogroup>" + item("doutput", "Насос") + item("doutput", "Клапан") +
                          "</dogroup></doutputs><aoutputs><aogroup>" + item("aoutput", "Задание") +
                          "</aogroup><aogroup>" + item("aoutput", "Второй") + "</aogroup></aoutputs>")
            << names_t{{960, "Насос"}, {961, "Клапан"}, {1360, "Задание"}, {1368, "Второй"}};
        // The first group has two items, yet the second begins at 16 and not at 2: the group's
        // index sets the start, not the items counted so far.
        QTest::newRow("dinputs: group k starts at 16 k")
            << QByteArray("<dinputs><digroup>" + item("dinput", "d0") + item("dinput", "d1") + "</digroup><digroup>" +
                          item("dinput", "d16") + "</digroup></dinputs>")
            << names_t{{0, "d0"}, {1, "d1"}, {16, "d16"}};
        // Item 16 of group 0 computes to 0 * 16 + 16 = 16, the number that item 0 of group 1 would
        // have. The index isn't cut off at the group's size.
        QTest::newRow("an item past the group's size names the next group's channel")
            << QByteArray("<dinputs><digroup>" + [] {
                   QByteArray items;
                   for (int j = 0; j < 17; ++j) items += item("dinput", "d" + QByteArray::number(j));
                   return items;
               }() + "</digroup></dinputs>")
            << [] {
                   names_t names;
                   for (int j = 0; j < 17; ++j) names[j] = QStringLiteral("d%1").arg(j);
                   return names;
               }();
        // Groups and items are counted among elements of their own name. If the stray elements
        // counted, d0 would land on channel 1 and d16 would miss 16.
        QTest::newRow("other elements between do not count")
            << QByteArray("<note/><dinputs><x/><digroup><comment/>" + item("dinput", "d0") + "<dout/>" +
                          item("dinput", "d1") + "</digroup><group/><digroup>" + item("dinput", "d16") +
                          "</digroup></dinputs>")
            << names_t{{0, "d0"}, {1, "d1"}, {16, "d16"}};
        // The first item has a panel but no caption attribute. It leaves channel 0 alone and still
        // uses up index 0, so d1 goes to channel 1.
        QTest::newRow("a missing caption keeps the name")
            << QByteArray("<dinputs><digroup><dinput><psettings><panel title=\"t\"/></psettings></dinput>" +
                          item("dinput", "d1") + "</digroup></dinputs>")
            << names_t{{1, "d1"}};
        // In the first item the leading panel has no caption, and the search doesn't go on to the
        // second one, so channel 0 keeps its old name.
        QTest::newRow("only the first panel counts")
            << QByteArray("<dinputs><digroup><dinput><psettings><panel/><panel caption=\"second\"/></psettings>"
                          "</dinput><dinput><psettings><panel caption=\"first\"/><panel caption=\"second\"/>"
                          "</psettings></dinput></digroup></dinputs>")
            << names_t{{1, "first"}};
        // The empty first psettings ends the search, so the caption in the second is not reached
        // and the expected map stays empty.
        QTest::newRow("only the first psettings counts")
            << QByteArray("<dinputs><digroup><dinput><psettings/><psettings><panel caption=\"second\"/></psettings>"
                          "</dinput></digroup></dinputs>")
            << names_t{};
        // The first dinputs has no groups, and the reader doesn't fall back to the second or merge
        // the two.
        QTest::newRow("only the first section of a name counts")
            << QByteArray("<dinputs/><dinputs><digroup>" + item("dinput", "d0") + "</digroup></dinputs>") << names_t{};
        // The bare first item keeps index 0 for itself. Number 640 isn't in the list, and the size
        // check in the test shows that no channel is added for it.
        QTest::newRow("items without psettings, numbers without channels are skipped")
            << QByteArray("<dinputs><digroup>" + item("dinput", "") + item("dinput", "d1") +
                          "</digroup></dinputs><ainputs><aigroup>" + item("ainput", "no channel 640") +
                          "</aigroup></ainputs>")
            << names_t{{1, "d1"}};
        QTest::newRow("sections without groups") << QByteArray("<dinputs/><doutputs/><ainputs/><aoutputs/>") << names_t{};
        // A caption that is present but empty overwrites the old name with an empty one, unlike a
        // missing caption, which leaves it.
        QTest::newRow("an empty caption is a name") << QByteArray("<dinputs><digroup><dinput><psettings>"
                                                                  "<panel caption=\"\"/></psettings></dinput>"
                                                                  "</digroup></dinputs>")
                                                    << names_t{{0, ""}};
    }
    void captions() {
        QFETCH(QByteArray, content);
        QFETCH(names_t, names);
        write_file(file, file_text(content));
        std::deque<channel> channels = config_channels();
        read_device_config_file(path_of(file), *dev, channels);
        // The list is built the same way each time, so a second copy serves as the state before
        // the read.
        const std::deque<channel> before = config_channels();
        // QCOMPARE leaves the function when it fails, so the loop below can index both lists with
        // the same i.
        QCOMPARE(channels.size(), before.size());
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const channel& ch = channels[i];
            // The lookup goes by channel number because position and number part ways after 17:
            // position 18 holds channel 650.
            const auto named = names.find(ch.num);
            const QString expected =
                named != names.end() ? named->second : QString::fromStdWString(before[i].name);
            QCOMPARE(QString::fromStdWString(ch.name), expected);
            // Only names change.
            channel others = ch;
            // Putting the old name back lets one whole-channel comparison cover the other fields.
            others.name = before[i].name;
            QVERIFY(others == before[i]);
        }
    }

    // Files without the levels the reader walks change nothing and report
    // nothing.
    void missing_levels_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no channels") << QByteArray("<orvan300><settings/></orvan300>");
        QTest::newRow("empty root") << QByteArray("<orvan300/>");
        QTest::newRow("no panel") << file_text("<dinputs><digroup><dinput><psettings/></dinput></digroup></dinputs>");
        // The first channels element is the one read. It is empty, so d0 in the second must not
        // reach channel 0.
        QTest::newRow("channels twice, first empty")
            << QByteArray("<orvan300><channels/><channels><dinputs><digroup>" + item("dinput", "d0") +
                          "</digroup></dinputs></channels></orvan300>");
    }
    void missing_levels() {
        QFETCH(QByteArray, text);
        write_file(file, text);
        std::deque<channel> channels = config_channels();
        read_device_config_file(path_of(file), *dev, channels);
        QVERIFY(channels == config_channels());
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("text");  // "-" for no file
        QTest::addColumn<QString>("message");
        // This content would rename channel 0 if it were read, so names applied before a refusal
        // would show in the final comparison.
        const QByteArray good = "<dinputs><digroup>" + item("dinput", "d0") + "</digroup></dinputs>";
        QTest::newRow("another root") << file_text(good, "orvan301") << "Тип контроллера отличается от того, что в базе";
        // The root name is compared with case, so capitals count as a different controller.
        QTest::newRow("root differs in case") << file_text(good, "ORVAN300")
                                              << "Тип контроллера отличается от того, что в базе";
        QTest::newRow("missing file") << QByteArray("-") << "Не удалось открыть файл";
        QTest::newRow("empty file") << QByteArray() << "пуст";
        QTest::newRow("malformed") << QByteArray("<orvan300><channels></orvan300>") << "установка.ocf300:1";
        // The entity is used after a complete channels element. The file is still refused as a
        // whole, and the message names the entity.
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE orvan300 [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><orvan300>" +
                          QByteArray("<channels>") + good + "</channels><x>&e;</x></orvan300>")
            << "внешнюю сущность \"e\"";
    }
    void refused() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        replace_file(file, text);
        std::deque<channel> channels = config_channels();
        const QString what = failure_of([&] { read_device_config_file(path_of(file), *dev, channels); });
        QVERIFY2(!what.isEmpty() && what.contains(message), qPrintable(what));
        // A refusal leaves the caller's list as it was, whichever step failed.
        QVERIFY(channels == config_channels());
    }

    // The dialog's own entry reads one section as the table gives it.
    void read_section_of_the_dialog() {
        // The first group is empty but still counts, so the second starts at 648 and its third
        // item, a10, is channel 650.
        write_file(file, file_text("<ainputs><aigroup/><aigroup>" + item("ainput", "a8") + item("ainput", "a9") +
                                   item("ainput", "a10") + "</aigroup></ainputs>"));
        const xml::document doc = parse_user_file(path_of(file));
        std::deque<channel> channels = config_channels();
        // Start number, group size and the three element names are passed in by hand here, while
        // the device file reader gets its sections from the device.
        map_dlg::read_section(channels, doc.root(), 640, 8, "ainputs", "aigroup", "ainput");
        QCOMPARE(find_channel_by_number(channels, 650)->name, std::wstring(L"a10"));
        // Another section's names do not count there.
        map_dlg::read_section(channels, doc.root(), 0, 16, "dinputs", "digroup", "dinput");
        QCOMPARE(find_channel_by_number(channels, 0)->name, std::wstring(L"old 0"));
    }

private:
    test_folder folder;
    std::unique_ptr<device> dev;
    QString file;
};

TAMRI_GUI_TEST("device_config_file_test", device_config_file_test);
#include "device_config_file_test.moc"
