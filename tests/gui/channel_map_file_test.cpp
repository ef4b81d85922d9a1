// Channel alias map files without the dialog: the file as written, read back
// by an independent XPath look, round trips, and every kind of bad file.
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

#include "channel_map_devices.h"
#include "common/text.h"
#include "gui/channel_map_file.h"
#include "harness/archive.h"
#include "harness/gui_test.h"

using namespace map_test;

namespace {

// Saves and loads channel alias maps as real files and checks both directions separately, so that
// a mistake shared by writer and reader cannot hide. The written file is compared as raw bytes and
// then queried through libxml2 directly. Loading is fed hand-made texts, good and bad, and the
// channel list is compared with a fresh sample afterwards. Before each test or data row init makes
// a new device and sets the caption and path, but the folder is shared, so a test first writes or
// removes the file it reads. A file that cannot be opened reads as empty here.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of a map text for the given device caption.
QByteArray map_text(const QByteArray& records, const QByteArray& root = "map",
                    const QByteArray& dev_descr = QByteArray()) {
    // The pieces go in unescaped, so a caller can pass broken records on purpose. With no encoding
    // declared, XML is read as UTF-8, which is why the caption has to be given in UTF-8 bytes. The
    // root name goes into both tags, so a foreign root still gives well-formed text.
    return "<?xml version=\"1.0\"?>\n<" + root + " dev_descr=\"" + dev_descr + "\">\n" + records + "</" + root +
           ">\n";
}

// A listening socket on 127.0.0.1 that tells whether anyone knocked.
class listener {
public:
    // Non-blocking, so that knocked can ask for a connection and return at once when there is
    // none.
    listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // The port is still zero at bind, which makes the kernel choose a free one, and
        // getsockname then reads it back. The chain stops at the first failure, and qFatal ends
        // the run because without a listener the network checks would pass while proving nothing.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            qFatal("cannot listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
    }
    ~listener() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;

    int port() const { return port_; }
    // A connection made by now waits in the queue, accepted or not.
    bool knocked() const {
        // The kernel completes a connection as soon as the socket listens, so a visitor is found
        // here even though nobody accepted it at the time. Each call takes one connection off the
        // queue, so a second call after a single visit gives false.
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        ::close(c);
        return true;
    }

private:
    int fd_;
    int port_ = 0;
};

// An independent reader: libxml2's own parser and XPath, none of our layer.
class xpath_reader {
public:
    // XML_PARSE_NONET keeps the checking parser itself off the network. A file that does not parse
    // leaves both pointers null, which ok reports.
    explicit xpath_reader(const QString& path)
        : doc_(xmlReadFile(QFile::encodeName(path).constData(), nullptr, XML_PARSE_NONET)),
          ctx_(doc_ ? xmlXPathNewContext(doc_) : nullptr) {}
    // The context refers to the document, so it is freed first.
    ~xpath_reader() {
        if (ctx_) xmlXPathFreeContext(ctx_);
        if (doc_) xmlFreeDoc(doc_);
    }
    xpath_reader(const xpath_reader&) = delete;
    xpath_reader& operator=(const xpath_reader&) = delete;

    // Has to be checked before eval, which uses the context without testing it.
    bool ok() const { return ctx_ != nullptr; }
    // The XPath string() of a node set is the text of its first node, and an empty string when
    // nothing matches. A missing attribute and an empty one therefore look alike here; the
    // attribute count in the test tells them apart.
    QString string(const QString& expr) const { return eval(QStringLiteral("string(%1)").arg(expr)); }
    QString eval(const QString& expr) const {
        xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.toUtf8().constData()), ctx_);
        // An expression that fails gives a text no check expects, so the comparison shows it
        // instead of crashing.
        if (!r) return QStringLiteral("<xpath error>");
        // Numbers become text too, so count(...) over five records gives "5". libxml2 allocates
        // the string separately from the result object, and both are freed once the QString holds
        // its copy.
        xmlChar* s = xmlXPathCastToString(r);
        const QString out = QString::fromUtf8(reinterpret_cast<const char*>(s));
        xmlFree(s);
        xmlXPathFreeObject(r);
        return out;
    }

private:
    // Declared before the context because members are initialised in this order and the context is
    // made from the document.
    xmlDocPtr doc_;
    xmlXPathContextPtr ctx_;
};

}  // namespace

class channel_map_file_test : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before each test function and each data row, so what one load does to a device
    // does not reach the next. The Cyrillic file name makes the tests cover the conversion of
    // paths as well.
    void init() {
        dev = make_device(orvan18_mod);
        caption = QString::fromStdWString(dev->model_name()).toUtf8();
        file = folder.path() + QStringLiteral("/карта.cmp");
    }

    // The declaration names no encoding; root and records with their
    // attributes in order, one element per line; everything else ASCII,
    // with character references.
    void the_file_as_written() {
        const std::deque<channel> channels = sample_channels();
        save_channel_map(path_of(file), dev->model_name(), channels);
        const QByteArray text = read_all(file);
        const QList<QByteArray> lines = text.split('\n');
        QCOMPARE(lines.value(0), QByteArray("<?xml version=\"1.0\"?>"));
        QVERIFY(lines.value(1).startsWith("<map dev_descr=\"&#x"));
        // Trimmed, so the depth of the indentation is left open while the order of the attributes
        // and their spelling are not. The first letter of the description, U+0412, must appear as
        // &#x412;.
        QCOMPARE(lines.value(2).trimmed(),
                 QByteArray("<record number=\"0\" type=\"0\" descr=\"&#x412;&#x445;&#x43E;&#x434; 1\" "
                            "name=\"&#x422;&#x435;&#x43C;&#x43F;&#x435;&#x440;&#x430;&#x442;&#x443;&#x440;&#x430; "
                            "&#x43F;&#x43E;&#x434;&#x430;&#x447;&#x438;\"/>"));
        QCOMPARE(lines.value(3).trimmed(), QByteArray("<record number=\"1\" type=\"0\" descr=\"&#x412;&#x445;&#x43E;&#x434; 2\" name=\"\"/>"));
        QVERIFY(lines.value(5).contains("name=\"&#x3A3; &#x1F600;\""));
        QCOMPARE(lines.value(7), QByteArray("</map>"));
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
        // without the cast.
        for (char c : text) QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }

    void read_back_by_xpath() {
        const std::deque<channel> channels = sample_channels();
        save_channel_map(path_of(file), dev->model_name(), channels);
        xpath_reader x(file);
        QVERIFY(x.ok());
        QCOMPARE(x.eval(QStringLiteral("name(/*)")), QStringLiteral("map"));
        QCOMPARE(x.string(QStringLiteral("/map/@dev_descr")), QString::fromStdWString(dev->model_name()));
        QCOMPARE(x.eval(QStringLiteral("count(/map/*)")), QString::number(channels.size()));
        // Four attributes on each of five records make 20. An extra or missing attribute anywhere
        // changes the sum.
        QCOMPARE(x.eval(QStringLiteral("count(/map/record/@*)")), QString::number(4 * channels.size()));
        for (std::size_t i = 0; i < channels.size(); ++i) {
            // XPath counts positions from 1, so channel 0 is record[1].
            const QString r = QStringLiteral("/map/record[%1]").arg(i + 1);
            QCOMPARE(x.string(r + "/@number"), QString::number(channels[i].num));
            QCOMPARE(x.string(r + "/@type"), QString::number(channels[i].type));
            QCOMPARE(x.string(r + "/@descr"), QString::fromStdWString(channels[i].descr));
            QCOMPARE(x.string(r + "/@name"), QString::fromStdWString(channels[i].name));
            // XML gives attribute order no meaning, but libxml2 keeps them as they stand in the
            // file, so positions 1 to 4 show the written order.
            QCOMPARE(x.eval(QStringLiteral("name(%1/@*[1])").arg(r)), QStringLiteral("number"));
            QCOMPARE(x.eval(QStringLiteral("name(%1/@*[2])").arg(r)), QStringLiteral("type"));
            QCOMPARE(x.eval(QStringLiteral("name(%1/@*[3])").arg(r)), QStringLiteral("descr"));
            QCOMPARE(x.eval(QStringLiteral("name(%1/@*[4])").arg(r)), QStringLiteral("name"));
        }
    }

    // Every description, type and name comes back; other fields stay.
    void round_trip() {
        const std::deque<channel> saved = sample_channels();
        save_channel_map(path_of(file), dev->model_name(), saved);
        std::deque<channel> changed = saved;
        // The three stored fields are overwritten so that the load has something to restore. The
        // low limit is not in the file, and -5 must survive, which shows that the load changes a
        // channel in place and does not rebuild it.
        for (channel& ch : changed) {
            ch.descr = L"другое";
            ch.name = L"x";
            ch.type = channel::input;
            ch.low = -5;
        }
        load_channel_map(path_of(file), *dev, changed);
        QCOMPARE(changed.size(), saved.size());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            // The expected channel is the saved one with only the low limit changed, and the whole
            // channel is compared, so a side effect on another compared field is caught too.
            channel expected = saved[i];
            expected.low = -5;
            QVERIFY(changed[i] == expected);
        }
    }

    // Records of numbers the device lacks change nothing (not even a bad
    // type on them is looked at); of two records with one number the later
    // wins; other elements and attributes and the root's name do not count.
    void records_applied_data() {
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<QString>("name0");
        QTest::addColumn<QString>("descr0");
        QTest::addColumn<int>("type0");
        // The sample has the numbers 0, 1, 650, 960 and 1360. Neither 7 nor 651 is among them, so
        // the type "x" and the missing attributes raise no error and channel 0 keeps its values.
        QTest::newRow("unknown numbers") << QByteArray("map")
                                         << QByteArray("<record number=\"7\" type=\"x\" descr=\"d\" name=\"n\"/>"
                                                       "<record number=\"651\"/>")
                                         << "Температура подачи" << "Вход 1" << 0;
        QTest::newRow("later duplicate wins")
            << QByteArray("map")
            << QByteArray("<record number=\"0\" type=\"1\" descr=\"первый\" name=\"первое\"/>"
                          "<record number=\"0\" type=\"2\" descr=\"второй\" name=\"второе\"/>")
            << "второе" << "второй" << 2;
        // The channel element carries number 0 too, but only elements named record are applied.
        // The record that counts has its attributes in reverse order with one extra, so they must
        // be found by name and not by position.
        QTest::newRow("foreign root, other elements")
            << QByteArray("карта")
            << QByteArray("<channel number=\"0\" type=\"3\" descr=\"нет\" name=\"нет\"/>"
                          "<record extra=\"1\" name=\"имя\" descr=\"описание\" type=\"3\" number=\"0\">текст</record>")
            << "имя" << "описание" << 3;
        // The type is taken as a signed number with no check against the known kinds, and empty
        // texts replace the old ones instead of being skipped.
        QTest::newRow("negative type kept as stored") << QByteArray("map")
                                                      << QByteArray("<record number=\"0\" type=\"-1\" descr=\"\" name=\"\"/>")
                                                      << "" << "" << -1;
    }
    void records_applied() {
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, records);
        QFETCH(QString, name0);
        QFETCH(QString, descr0);
        QFETCH(int, type0);
        // Written with the device's own caption, since a map for another model would be refused
        // before a record is applied.
        write_file(file, map_text(records, root, caption));
        std::deque<channel> channels = sample_channels();
        load_channel_map(path_of(file), *dev, channels);
        QCOMPARE(QString::fromStdWString(channels[0].name), name0);
        QCOMPARE(QString::fromStdWString(channels[0].descr), descr0);
        QCOMPARE(static_cast<int>(channels[0].type), type0);
        const std::deque<channel> sample = sample_channels();
        // Starts at 1 because channel 0 is the one the records aim at. The others must equal a
        // fresh sample.
        for (std::size_t i = 1; i < channels.size(); ++i) QVERIFY(channels[i] == sample[i]);
    }

    // Each bad file is refused with a clear text, and the channels stay as
    // they were, also where good records come before the bad one.
    void bad_files_data() {
        QTest::addColumn<QByteArray>("content");  // "-" for no file at all
        QTest::addColumn<QString>("message");     // a part of the error text
        // Applied, this record would give channel 0 type 1 and new texts. Put before a bad record,
        // it shows up a load that changes channels before the whole file has been checked.
        const QByteArray good = "<record number=\"0\" type=\"1\" descr=\"новое\" name=\"новое\"/>";
        QTest::newRow("missing file") << QByteArray("-") << "Не удалось открыть файл";
        QTest::newRow("empty file") << QByteArray() << "пуст";
        // The error must name the file and the line, so the expected part ends in ":1" for a fault
        // on the first line.
        QTest::newRow("malformed") << QByteArray("<map dev_descr=\"x\"><record></map>") << "карта.cmp:1";
        QTest::newRow("not XML") << QByteArray("number;name\n0;A\n") << "карта.cmp:1";
        QTest::newRow("no dev_descr") << QByteArray("<?xml version=\"1.0\"?>\n<map>" + good + "</map>")
                                      << "нет атрибута \"dev_descr\"";
        QTest::newRow("another model") << map_text(good, "map", "ОРВАН-27") << "Тип контроллера отличается от того, что в базе";
        // A marker that bad_files replaces with a map holding the device's caption in lower case.
        // It must be refused, so the model comparison respects case.
        QTest::newRow("model differs in case") << QByteArray("upper") << "Тип контроллера отличается от того, что в базе";
        // A leading "@" stands for the map frame with the right caption. The caption cannot be
        // written here, because init has not yet run for these rows when the table is built.
        QTest::newRow("number not decimal") << QByteArray("@" + good + "<record number=\"abc\" type=\"0\" descr=\"\" name=\"\"/>")
                                            << "\"number\" элемента \"record\" (\"abc\") не целое десятичное число";
        QTest::newRow("number with trailing text") << QByteArray("@<record number=\"12x\" type=\"0\" descr=\"\" name=\"\"/>") << "(\"12x\")";
        // Common C conversions skip a leading blank and would read this as 1, so the row requires
        // a stricter check.
        QTest::newRow("number with blank") << QByteArray("@<record number=\" 1\" type=\"0\" descr=\"\" name=\"\"/>") << "(\" 1\")";
        QTest::newRow("number empty") << QByteArray("@<record number=\"\" type=\"0\" descr=\"\" name=\"\"/>") << "(\"\")";
        // This is 2 to the power 32. Cut down to 32 bits it would become 0 and silently hit
        // channel 0, so it must be refused as a number.
        QTest::newRow("number too big") << QByteArray("@<record number=\"4294967296\" type=\"0\" descr=\"\" name=\"\"/>") << "(\"4294967296\")";
        QTest::newRow("number missing") << QByteArray("@" + good + "<record type=\"0\" descr=\"\" name=\"\"/>")
                                        << "нет атрибута \"number\"";
        // Number 1 exists in the device, so its type is looked at. The same kind of fault on an
        // unknown number passes, as the records_applied rows show.
        QTest::newRow("type not decimal") << QByteArray("@<record number=\"1\" type=\"1.5\" descr=\"\" name=\"\"/>")
                                          << "\"type\" элемента \"record\" (\"1.5\")";
        QTest::newRow("descr missing") << QByteArray("@" + good + "<record number=\"1\" type=\"0\" name=\"\"/>")
                                       << "нет атрибута \"descr\"";
        // The description is good and the type is absent, so a reader that assigned fields as it
        // met them would leave the new text in channel 1.
        QTest::newRow("type missing after descr") << QByteArray("@<record number=\"1\" descr=\"новое\" name=\"\"/>")
                                                  << "нет атрибута \"type\"";
        QTest::newRow("name missing after type") << QByteArray("@<record number=\"1\" type=\"2\" descr=\"новое\"/>")
                                                 << "нет атрибута \"name\"";
        // The entity is used inside an element the map does not know, so it must be refused even
        // where its text would never be needed. The message has to name the entity, which sets
        // this apart from a failed download.
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY e SYSTEM \"http://127.0.0.1:PORT/e\">]>\n"
                          "<map dev_descr=\"CAPTION\">" + good + "<x>&e;</x></map>")
            << "внешнюю сущность \"e\"";
        // The same refusal for a path on the local disk shows that the rule covers external
        // entities as such and not just network addresses.
        QTest::newRow("local external entity")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY e SYSTEM \"/etc/passwd\">]>\n"
                          "<map dev_descr=\"CAPTION\">" + good + "<x>&e;</x></map>")
            << "внешнюю сущность \"e\"";
        // A parameter entity is expanded inside the DTD itself, before the root element is
        // reached, so it needs a row of its own.
        QTest::newRow("external parameter entity")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY % p SYSTEM \"http://127.0.0.1:PORT/p\"> %p;]>\n"
                          "<map dev_descr=\"CAPTION\">" + good + "</map>")
            << "не читаются";
        // A DTD with a network address is an error, while one with a local name is passed over, as
        // local_dtd_is_not_loaded shows.
        QTest::newRow("network DTD")
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"http://127.0.0.1:PORT/map.dtd\">\n"
                          "<map dev_descr=\"CAPTION\">" + good + "</map>")
            << "DTD в сети (\"http://127.0.0.1:";
    }
    void bad_files() {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Whatever the file names on the network must never be asked for.
        listener server;
        // The markers are expanded in this order: first whole contents, then the "@" frame, and
        // last CAPTION and PORT inside the text. A row "@X" becomes a complete map around X with
        // this device's caption.
        if (content == "upper") content = map_text("", "map", QString::fromUtf8(caption).toLower().toUtf8());
        if (content.startsWith('@')) content = map_text(content.mid(1), "map", caption);
        content.replace("CAPTION", caption).replace("PORT", QByteArray::number(server.port()));
        // Also removes what an earlier row left under the same name, which the row for the missing
        // file depends on.
        replace_file(file, content);
        std::deque<channel> channels = sample_channels();
        const QString what = failure_of([&] { load_channel_map(path_of(file), *dev, channels); });
        // An empty text means that the load succeeded, which counts as a failure here. The actual
        // message is printed so that a wrong one can be seen.
        QVERIFY2(!what.isEmpty() && what.contains(message), qPrintable(what));
        QVERIFY(channels == sample_channels());
        QVERIFY(!server.knocked());
    }

    // A local DTD is never loaded, and a file naming one is still a map.
    void local_dtd_is_not_loaded() {
        write_file(file, "<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"missing.dtd\">\n<map dev_descr=\"" + caption +
                             "\"><record number=\"1\" type=\"0\" descr=\"d\" name=\"из файла\"/></map>");
        // Channel 1 has an empty name in the sample, so finding the new name proves that the
        // record was read in spite of the DTD line.
        std::deque<channel> channels = sample_channels();
        load_channel_map(path_of(file), *dev, channels);
        QCOMPARE(channels[1].name, std::wstring(L"из файла"));
    }

    // A save that cannot be written says where and why, and a map that was
    // there stays whole.
    void save_failures() {
        const std::deque<channel> channels = sample_channels();
        // The parent folder does not exist, so the file cannot be created. The system's reason
        // after the colon may vary, so only the start of the message is compared.
        const QString missing = folder.path() + QStringLiteral("/нет/карта.cmp");
        const QString what = failure_of([&] { save_channel_map(path_of(missing), dev->model_name(), channels); });
        QVERIFY2(what.startsWith(QStringLiteral("Не удалось записать карту в файл \"") + missing + "\": "),
                 qPrintable(what));

        save_channel_map(path_of(file), dev->model_name(), channels);
        const QByteArray before = read_all(file);
        std::deque<channel> bad = channels;
        // Index 2 is the channel numbered 650, which the message must name. Two good records come
        // before it, so a writer that filled the target file as it went would already have damaged
        // the old map.
        bad[2].name = L"звонок\a";  // XML cannot hold a control character
        const QString refused = failure_of([&] { save_channel_map(path_of(file), dev->model_name(), bad); });
        QVERIFY2(refused.startsWith(QStringLiteral("Канал 650: ")), qPrintable(refused));
        // The same bytes as before mean that the refused save neither emptied nor partly rewrote
        // the existing file.
        QCOMPARE(read_all(file), before);
    }

private:
    // One folder serves the whole test object, so a file written by one test is still there in the
    // next.
    test_folder folder;
    std::unique_ptr<device> dev;
    // Kept as UTF-8 bytes so that it can go straight into a hand-made map text.
    QByteArray caption;
    QString file;
};

TAMRI_GUI_TEST("channel_map_file_test", channel_map_file_test);
#include "channel_map_file_test.moc"
