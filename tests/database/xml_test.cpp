/*
 * Checks the XML wrapper from both sides: documents that are built, parsed, searched, copied and
 * saved, and stylesheets that are compiled and applied to them. Tests compare exact dumps or error
 * texts, since escaping, attribute order and messages are part of what callers get. Those that
 * need files work in a fresh temporary folder, which they remove at their end. The two about
 * outside access write the address of a loopback listener into hostile texts, then look for
 * planted markers, written files and connections counted.
 */
#include "database/xml.h"
#include "support/file_facts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// mkdtemp replaces the six X in place, so the pattern has to be a writable string, and after the
// call it holds the path of the folder made. The caller removes the folder.
fs::path make_temp_dir() {
    std::string pattern = (fs::path(::testing::TempDir()) / "xml_test_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the file
// is complete when the function returns. Binary mode keeps the bytes as given.
void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A TCP listener on 127.0.0.1 that counts the connections it gets and closes
// them at once, so a client that does connect cannot hang the test.
class listener {
public:
    // Port 0, left by the zeroed address, lets the system pick a free port, so tests running side
    // by side do not clash. The socket is listening before the constructor returns, so the address
    // from url() can be used at once.
    listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The order matters: getsockname comes after bind, as only then is there a port to read
        // back, and it overwrites the address with the one chosen.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
        // Started last, when the descriptor it polls is set and listening.
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // A wait of 20 ms at most, so that the loop sees the stop flag; a bare accept
                // would block for good when no client comes, which is the result the tests hope
                // for.
                if (::poll(&p, 1, 20) > 0) {
                    int c = ::accept(fd_, nullptr, nullptr);
                    if (c >= 0) {
                        ++connections_;
                        ::close(c);
                    }
                }
            }
        });
    }
    // The thread is joined before the descriptor is closed; otherwise it could poll a number
    // already closed or given to another file. The join takes about one poll time-out at most when
    // no client is there.
    ~listener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Connections so far, including any still waiting in the backlog.
    int connections() {
        // A look without waiting. It adds one however many connections are queued, which is enough
        // for the tests, as they compare the result with 0.
        pollfd p{fd_, POLLIN, 0};
        return connections_ + (::poll(&p, 1, 0) > 0 ? 1 : 0);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    // Atomic, because the listener's thread and the test's thread both use the flag and the
    // counter without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Covers the written form: escaping, attributes in the order they were first set, and the
// difference between an element given no text (<empty/>) and one given an empty text
// (<blank></blank>).
TEST(xml_document, builds_escaped_text_and_ordered_attributes) {
    xml::document doc("report");
    EXPECT_FALSE(doc.empty());
    xml::node r = doc.root();
    r.set_attribute("b", "2 & \"two\"");
    r.set_attribute("a", "Т<1>");
    xml::node item = r.append("item", "a < b && c > \"d\" 'e'");
    item.set_attribute("n", "1");
    r.append("empty");
    r.append("blank", "");
    r.set_attribute("b", "3");  // replaced in place, order kept

    EXPECT_EQ(doc.dump("UTF-8"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<report b=\"3\" a=\"Т&lt;1&gt;\">\n"
              "  <item n=\"1\">a &lt; b &amp;&amp; c &gt; \"d\" 'e'</item>\n"
              "  <empty/>\n"
              "  <blank></blank>\n"
              "</report>\n");
    // Without an encoding the declaration names none and non-ASCII text
    // becomes character references.
    EXPECT_EQ(doc.dump().substr(0, 39), "<?xml version=\"1.0\"?>\n<report b=\"3\" a=\"");
    // The Cyrillic letter is U+0422, hence &#x422;. The output is then plain ASCII and reads the
    // same whatever encoding a reader assumes.
    EXPECT_NE(doc.dump().find("a=\"&#x422;&lt;1&gt;\""), std::string::npos);

    // A default document has no root, unlike one made with a root name, and its dump is the
    // declaration alone.
    EXPECT_TRUE(xml::document().empty());
    EXPECT_EQ(xml::document().dump(), "<?xml version=\"1.0\"?>\n");
}

// Bad text or names must throw at the call that brings them in, not show up later as a file that
// cannot be parsed.
TEST(xml_document, refuses_texts_and_names_xml_cannot_hold) {
    xml::document doc("r");
    xml::node r = doc.root();
    EXPECT_THROW(r.append("a", std::string("x\x01y")), xml::error);
    EXPECT_THROW(r.append("a", "\xC3"), xml::error);          // cut UTF-8
    // These two bytes would decode to 0x2F, a slash, which has a one-byte form; UTF-8 allows only
    // the shortest.
    EXPECT_THROW(r.append("a", "\xC0\xAF"), xml::error);      // overlong form
    // Well-formed UTF-8 this time, but a character that XML excludes, so checking the encoding
    // alone would not catch it.
    EXPECT_THROW(r.set_attribute("a", "\xEF\xBF\xBE"), xml::error);  // U+FFFE
    EXPECT_THROW(r.append("1a"), xml::error);
    // A default node stands for no element, and changing it throws.
    EXPECT_THROW(xml::node().append("a"), xml::error);
    // Tab, line feed and carriage return are the only characters below U+0020 that XML 1.0 allows.
    EXPECT_NO_THROW(r.append("a", "tab\tline\nend\r ё €"));
    // One child, from the accepted call: the refused appends left no half-made element behind.
    EXPECT_EQ(r.children().size(), 1u);
}

TEST(xml_document, parses_and_finds_children) {
    const auto doc = xml::document::parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<map dev_descr=\"ОРВАН &amp; Co\"><x/><record number=\"1\" name=\"a\"/>text"
        "<record number=\"2\"><v>in<b>ner</b></v></record></map>");
    xml::node root = doc.root();
    EXPECT_EQ(root.name(), "map");
    EXPECT_EQ(root.attribute("dev_descr"), "ОРВАН & Co");
    EXPECT_FALSE(root.attribute("missing").has_value());
    const auto records = root.children("record");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].attribute("number"), "1");
    EXPECT_EQ(records[1].attribute("number"), "2");
    // The x element and the two records; the loose text between the records is not counted.
    EXPECT_EQ(root.children().size(), 3u);  // elements only
    EXPECT_EQ(root.first_child("record").attribute("name"), "a");
    // text() joins the text of all levels below: "in" from v itself and "ner" from the nested b.
    EXPECT_EQ(records[1].first_child("v").text(), "inner");
    // A failed search gives a null node, which tests as false. Searching a null node gives null or
    // an empty list again, so lookups can be chained and checked once at the end.
    EXPECT_FALSE(root.first_child("none"));
    EXPECT_FALSE(xml::node().first_child("x"));
    EXPECT_TRUE(xml::node().children().empty());
}

TEST(xml_document, parse_errors_carry_the_library_message_and_line) {
    const fs::path dir = make_temp_dir();
    write_file(dir / "bad.xml", "<a>\n<b>\n</a>\n");
    struct {
        const char* what;
        std::function<void()> parse;
        std::string expected;
    } cases[] = {
        {"mismatch in memory", [] { xml::document::parse("<a>\n<b>\n</a>", "page.xml"); },
         "page.xml:3: Opening and ending tag mismatch: b line 2 and a"},
        {"empty input", [] { xml::document::parse("", ":/xsl/x.xsl"); }, ":/xsl/x.xsl: Document is empty"},
        {"mismatch in a file", [&] { xml::document::parse_file((dir / "bad.xml").string()); },
         (dir / "bad.xml").string() + ":3: Opening and ending tag mismatch: b line 2 and a"},
        {"missing file", [&] { xml::document::parse_file((dir / "none.xml").string()); },
         "failed to load external entity \"" + (dir / "none.xml").string() + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        try {
            c.parse();
            ADD_FAILURE() << "no error";
        } catch (const xml::error& e) {
            // A substring is enough, so the library may add more around the expected text.
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
        // The messages went into the error, not to the terminal.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    fs::remove_all(dir);
}

TEST(xml_document, never_loads_external_entities_or_remote_dtds) {
    const fs::path dir = make_temp_dir();
    // Markers in capitals. A dump may repeat the DOCTYPE with the path secret.txt or the entity
    // name inject, and neither matches the marker, so a hit means that the content itself was
    // loaded.
    write_file(dir / "secret.txt", "TOP-SECRET");
    write_file(dir / "local.dtd", "<!ENTITY inject \"INJECTED\">");
    listener net;
    const std::string secret = "file://" + (dir / "secret.txt").string();
    const std::string hostile[] = {
        // External general entity to a local file, in content.
        "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"" + secret + "\">]><r>&xxe;</r>",
        // External DTD on the network, and one on disk.
        "<!DOCTYPE r SYSTEM \"" + net.url("/evil.dtd") + "\"><r>x</r>",
        "<!DOCTYPE r SYSTEM \"" + (dir / "local.dtd").string() + "\"><r>x</r>",
        // Parameter entities that would pull a DTD from the network or disk.
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + net.url("/p.dtd") + "\"> %p;]><r>x</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + (dir / "local.dtd").string() + "\"> %p;]><r>&inject;</r>",
        // External general entity on the network.
        "<!DOCTYPE r [<!ENTITY net SYSTEM \"" + net.url("/e.xml") + "\">]><r>&net;</r>",
    };
    for (const auto& text : hostile) {
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        // Takes the parsed result or the error message, so that a marker is found whichever way it
        // comes out.
        std::string content;
        try {
            const auto doc = xml::document::parse(text);
            content = doc.dump() + doc.root().text();
        } catch (const xml::error& e) {
            content = e.what();  // refusing is fine as well; loading is not
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(content.find("TOP-SECRET"), std::string::npos);
        EXPECT_EQ(content.find("INJECTED"), std::string::npos);
    }
    // The same from a file.
    write_file(dir / "hostile.xml", hostile[0]);
    // Outside any try: the file must parse, with the entity left unloaded, as an exception here
    // fails the test.
    const auto doc = xml::document::parse_file((dir / "hostile.xml").string());
    EXPECT_EQ(doc.root().text().find("TOP-SECRET"), std::string::npos);
    // Checked after all the parsing, so one count covers every network address above.
    EXPECT_EQ(net.connections(), 0);
    fs::remove_all(dir);
}

TEST(xml_document, removes_an_attribute_everywhere_below) {
    auto doc = xml::document::parse(
        "<html href=\"0\"><body><a href=\"1\" id=\"k\">x</a><p><a href=\"2\"/><b/></p></body>"
        "<a hrefx=\"3\"/></html>");
    // Attributes outside body stay: html keeps its href until the second call, made on the root,
    // which takes the root's own as well. Names must match whole, so hrefx survives both.
    doc.root().first_child("body").remove_attribute_recursive("href");
    EXPECT_EQ(doc.dump("UTF-8"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<html href=\"0\">\n  <body>\n    <a id=\"k\">x</a>\n    <p>\n      <a/>\n      <b/>\n    </p>\n"
              "  </body>\n  <a hrefx=\"3\"/>\n</html>\n");
    doc.root().remove_attribute_recursive("href");
    EXPECT_EQ(doc.dump().find("href="), std::string::npos);
}

TEST(xml_document, copies_saves_and_reads_back) {
    const fs::path dir = make_temp_dir();
    xml::document doc("map");
    doc.root().set_attribute("dev_descr", "ОРВАН-300");
    doc.root().append("record").set_attribute("name", "Насос №1");

    // A copy is deep: changing its root must not reach the original.
    xml::document copy = doc;
    copy.root().set_attribute("dev_descr", "other");
    EXPECT_EQ(doc.root().attribute("dev_descr"), "ОРВАН-300");

    const xml::document part = xml::document::with_root_copy(doc.root().first_child("record"));
    EXPECT_EQ(part.dump("UTF-8"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<record name=\"Насос №1\"/>\n");

    // A name outside ASCII, so that both saving and parsing are tried with such a path.
    const fs::path path = dir / "карта.cmp";
    ASSERT_TRUE(doc.save(path.string()));
    // Saving writes the same bytes as dump() without an encoding, so the Cyrillic text is stored
    // as character references and parsing turns it back.
    EXPECT_EQ(read_file(path), doc.dump());
    const auto back = xml::document::parse_file(path.string());
    EXPECT_EQ(back.root().attribute("dev_descr"), "ОРВАН-300");
    EXPECT_EQ(back.root().first_child("record").attribute("name"), "Насос №1");

    // An unwritable path is told by the return value, not by an exception.
    EXPECT_FALSE(doc.save((dir / "no" / "such" / "folder.xml").string()));

    // A new root replaces the old one together with all its children.
    doc.set_root("other");
    EXPECT_EQ(doc.root().name(), "other");
    EXPECT_TRUE(doc.root().children().empty());
    fs::remove_all(dir);
}

// The default of who is an XPath expression, hence the inner quotes around nobody; without them it
// would select elements of that name. The list is split by str:tokenize, which works only if the
// EXSLT string functions are registered.
const char* const greeting_xsl =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
    "    xmlns:str=\"http://exslt.org/strings\" extension-element-prefixes=\"str\">\n"
    "  <xsl:param name=\"who\" select=\"'nobody'\"/>\n"
    "  <xsl:template match=\"/in\">\n"
    "    <out who=\"{$who}\"><xsl:for-each select=\"str:tokenize(@list, ',')\">"
    "<i><xsl:value-of select=\".\"/></i></xsl:for-each></out>\n"
    "  </xsl:template>\n"
    "</xsl:stylesheet>\n";

TEST(xml_stylesheet, applies_with_string_parameters_and_exslt) {
    // Declared outside the block, so that the stylesheet and the input are destroyed before the
    // result is read.
    std::optional<xml::document> result;
    {
        const xml::stylesheet ss(xml::document::parse(greeting_xsl));
        const auto in = xml::document::parse("<in list=\"a,b,c\"/>");
        EXPECT_EQ(ss.apply(in).root().attribute("who"), "nobody");
        // Values are strings, never expressions, whatever quotes they hold.
        result = ss.apply(in, {{"who", "O'Neil \"Jr\" 1+1"}});
    }
    // The result outlives its stylesheet.
    EXPECT_EQ(result->root().attribute("who"), "O'Neil \"Jr\" 1+1");
    // "a,b,c" is split at the commas into three i elements, so the one at index 2 holds "c".
    const auto items = result->root().children("i");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].text(), "c");
}

TEST(xml_stylesheet, compile_and_run_errors_are_reported) {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(xml::stylesheet(xml::document::parse("<not-a-stylesheet/>")), xml::error);
    try {
        // The unclosed brackets are a fault in the XPath expression, met while compiling; the
        // error has to quote the expression so that its writer can find it.
        xml::stylesheet(xml::document::parse(
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\"><xsl:value-of select=\"((bogus\"/></xsl:template></xsl:stylesheet>"));
        ADD_FAILURE() << "compiled";
    } catch (const xml::error& e) {
        EXPECT_NE(std::string(e.what()).find("bogus"), std::string::npos) << e.what();
    }
    // Valid as a stylesheet, so it is built outside the try; it stops only when applied, and its
    // own message must end up in the error.
    const xml::stylesheet stops(xml::document::parse(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">halt here</xsl:message></xsl:template>"
        "</xsl:stylesheet>"));
    try {
        stops.apply(xml::document("x"));
        ADD_FAILURE() << "ran";
    } catch (const xml::error& e) {
        EXPECT_NE(std::string(e.what()).find("halt here"), std::string::npos) << e.what();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(xml_stylesheet, transforms_cannot_write_files_or_reach_the_network) {
    const fs::path dir = make_temp_dir();
    listener net;
    // The folder sub does not exist, so a processor that creates missing folders would leave it
    // behind even if it wrote no file; the test looks for it at the end.
    const std::string writes =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"\n"
        "    xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">\n"
        "  <xsl:template match=\"/\"><exsl:document href=\"" + (dir / "sub" / "out.xml").string() +
        "\"><x/></exsl:document><done/></xsl:template>\n"
        "</xsl:stylesheet>\n";
    // The target folder exists here, so nothing but a refusal keeps the file from being written.
    const std::string writes_here =
        "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "  <xsl:template match=\"/\"><xsl:document href=\"" + (dir / "out.xml").string() +
        "\"><x/></xsl:document><done/></xsl:template>\n"
        "</xsl:stylesheet>\n";
    const std::string reads_network =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "  <xsl:template match=\"/\"><r><xsl:copy-of select=\"document('" + net.url("/d.xml") +
        "')\"/></r></xsl:template>\n"
        "</xsl:stylesheet>\n";
    // An import is fetched while the stylesheet is compiled, so this one is kept out of the loop
    // below and its constructor has to throw.
    const std::string imports_network =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
        "  <xsl:import href=\"" + net.url("/i.xsl") + "\"/>\n"
        "  <xsl:template match=\"/\"><r/></xsl:template>\n"
        "</xsl:stylesheet>\n";
    ::testing::internal::CaptureStderr();
    // These three must compile, as the constructor is outside the try, and fail when applied. The
    // word "refused" tells a denied access from an ordinary failure, such as a missing folder or a
    // closed connection.
    for (const auto& text : {writes, writes_here, reads_network}) {
        const xml::stylesheet ss(xml::document::parse(text));
        try {
            ss.apply(xml::document("in"));
            ADD_FAILURE() << "ran: " << text;
        } catch (const xml::error& e) {
            EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(xml::stylesheet(xml::document::parse(imports_network)), xml::error);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fs::exists(dir / "sub"));
    EXPECT_FALSE(fs::exists(dir / "out.xml"));
    EXPECT_EQ(net.connections(), 0);
    fs::remove_all(dir);
}

}  // namespace
