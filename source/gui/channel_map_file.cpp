/*
 * Carries the descriptions, types and names of channels to and from XML map files, and parses XML
 * files picked by the user. Saving builds the whole document, turns it into text and writes that
 * through a temporary file that is committed at the end. Loading parses, compares the model, fills
 * a copy of the list and moves the copy in as the last step. The helpers raise their errors
 * through fail as UTF-8 text; a map of another model has an exception type of its own.
 */
#include "gui/channel_map_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>

#include <libxml/entities.h>
#include <libxml/tree.h>

#include "common/exception.h"
#include "common/platform/output_file.h"
#include "common/text.h"
#include "core/device.h"

namespace {

using channel = configuration::channel;

[[noreturn]] void fail(const std::string& utf8) { throw exception(exception::utf8_tag{}, utf8); }

std::string errno_text(int code) { return to_utf8(win32_error_text(static_cast<std::uint32_t>(code))); }

// "file:line: " of an element, as the XML layer names places.
std::string place(const std::string& path, xml::node n) {
    return sformat("%s:%ld: ", path, xmlGetLineNo(n.raw()));
}

// Only a missing attribute fails here; whole_decimal tests for an empty value itself.
std::string required(const std::string& path, xml::node n, const char* name) {
    std::optional<std::string> v = n.attribute(name);
    if (!v) fail(place(path, n) + sformat("у элемента \"%s\" нет атрибута \"%s\"", n.name(), name));
    return *v;
}

std::int32_t whole_decimal(const std::string& path, xml::node n, const char* name) {
    const std::string v = required(path, n, name);
    std::int32_t out = 0;
    const char* end = v.data() + v.size();
    const auto [stop, ec] = std::from_chars(v.data(), end, out, 10);
    // from_chars skips no blanks and takes no plus sign, and the comparison with end refuses a
    // tail: "-5" gives -5, "12x" stops at the x and fails, and "4294967296" fails as out of range
    // for 32 bits.
    if (v.empty() || ec != std::errc() || stop != end)
        fail(place(path, n) + sformat("атрибут \"%s\" элемента \"%s\" (\"%s\") не целое десятичное число", name,
                                      n.name(), v));
    return out;
}

// A URL with a scheme other than "file" (one letter is a Windows drive).
bool names_network(const xmlChar* url) {
    if (url == nullptr) return false;
    const auto* p = reinterpret_cast<const char*>(url);
    std::size_t n = 0;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto scheme_char = [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    if (!letter(p[0])) return false;
    while (scheme_char(p[n])) ++n;
    // For "ftp:" n is 3 and the name counts as network; "C:\map.dtd" gives n = 1 and "map.dtd"
    // runs to its end without a colon, so both count as files.
    if (p[n] != ':' || n < 2) return false;
    return !(n == 4 && xmlStrncasecmp(url, reinterpret_cast<const xmlChar*>("file"), 4) == 0);
}

void refuse_external_references(const xml::document& doc, const std::string& path) {
    const xmlDocPtr d = doc.raw();
    // Either subset may be null. Entities whose text stands in the declaration itself pass; only
    // the three external kinds below are refused.
    for (xmlDtdPtr dtd : {d->intSubset, d->extSubset}) {
        if (dtd == nullptr) continue;
        if (names_network(dtd->SystemID))
            fail(sformat("%s: файл ссылается на DTD в сети (\"%s\"); такие файлы не читаются", path,
                         reinterpret_cast<const char*>(dtd->SystemID)));
        for (xmlNodePtr c = dtd->children; c != nullptr; c = c->next) {
            if (c->type != XML_ENTITY_DECL) continue;
            // The cast is valid only after the type test, since the list holds other kinds of
            // declaration too.
            const auto* e = reinterpret_cast<const xmlEntity*>(c);
            if (e->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY ||
                e->etype == XML_EXTERNAL_PARAMETER_ENTITY)
                fail(sformat("%s: файл объявляет внешнюю сущность \"%s\"; такие файлы не читаются", path,
                             reinterpret_cast<const char*>(e->name)));
        }
    }
}

// Drops the result of fclose, which is enough for reading; save_channel_map closes by hand because
// there the result matters.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

channel* find_channel_by_number(channel_list& channels, std::int32_t number) {
    for (channel& ch : channels)
        if (ch.num == number) return &ch;
    return nullptr;
}

xml::document parse_user_file(const std::string& path) {
    // Read by us, so the name is always a file and never a URL.
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) fail(sformat("Не удалось открыть файл \"%s\": %s", path, errno_text(errno)));
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
    // A zero count ends the loop at the end of the file and on an error alike; ferror tells them
    // apart, so a half-read file is not parsed.
    if (std::ferror(f.get())) fail(sformat("Не удалось прочитать файл \"%s\": %s", path, errno_text(errno)));
    if (text.empty()) fail(sformat("Файл \"%s\" пуст", path));
    xml::document doc = xml::document::parse(text, path);
    refuse_external_references(doc, path);
    return doc;
}

xml::document make_channel_map(const std::wstring& model_caption, const channel_list& channels) {
    xml::document doc("map");
    xml::node root = doc.root();
    root.set_attribute("dev_descr", to_utf8(model_caption));
    for (const channel& ch : channels) {
        try {
            xml::node r = root.append("record");
            r.set_attribute("number", std::to_string(ch.num));
            r.set_attribute("type", std::to_string(static_cast<std::int32_t>(ch.type)));
            r.set_attribute("descr", to_utf8(ch.descr));
            r.set_attribute("name", to_utf8(ch.name));
        } catch (const xml::error& e) {
            fail(sformat("Канал %d: %s", ch.num, e.what()));
        }
    }
    return doc;
}

void save_channel_map(const std::string& path, const std::wstring& model_caption, const channel_list& channels) {
    // Done before the file is touched: a channel that cannot be put into XML stops the save here.
    const std::string text = make_channel_map(model_caption, channels).dump();
    // Written aside, in a file with no name until it is whole, and put into
    // place: a failed save, or a stop, leaves the map that was there before.
    try {
        // Declared before the stream, so on an exception the stream is closed before this object
        // is destroyed.
        output_file out(path, output_file::temp_kind::anonymous);
        std::unique_ptr<std::FILE, file_closer> f(std::fopen(out.temp_path().c_str(), "wb"));
        if (!f) throw win32_exception(static_cast<std::uint32_t>(errno));
        if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size())
            throw win32_exception(static_cast<std::uint32_t>(errno));
        // fwrite may only fill a buffer, so a full disk can show up as late as here; closing must
        // therefore succeed before commit. release() keeps the deleter from closing the stream
        // twice.
        if (std::fclose(f.release()) != 0) throw win32_exception(static_cast<std::uint32_t>(errno));
        out.commit();
    } catch (const win32_exception& e) {
        fail(sformat("Не удалось записать карту в файл \"%s\": %s", path, e.what()));
    }
}

void load_channel_map(const std::string& path, const device& d, channel_list& channels) {
    const xml::document doc = parse_user_file(path);
    const xml::node root = doc.root();
    if (from_utf8(required(path, root, "dev_descr")) != d.model_name()) throw device::different_mod(d.mod());

    // Applied to a copy, which replaces the channels only once every record
    // has been read.
    channel_list result = channels;
    for (const xml::node& r : root.children("record")) {
        channel* ch = find_channel_by_number(result, whole_decimal(path, r, "number"));
        // A record for a number the list lacks is passed over with only its number read.
        if (!ch) continue;
        ch->descr = from_utf8(required(path, r, "descr"));
        ch->type = static_cast<channel::ch_type>(whole_decimal(path, r, "type"));
        ch->name = from_utf8(required(path, r, "name"));
    }
    channels = std::move(result);
}
