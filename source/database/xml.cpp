/*
 * Wraps libxml2 and libxslt so that trees have owners, failures become exceptions and outside
 * access is limited. Making a document from nothing or from text first runs the one-time set-up,
 * which installs the process-wide loader and the prohibitions for transforms. A parse, compile,
 * transform or dump holds a capture while it runs, and on failure the gathered messages become the
 * text of the thrown error. A stylesheet swallows the document it is compiled from, while a
 * transform only borrows its source and returns a new owned document. Node handles point into a
 * document's tree and own nothing.
 */
#include "database/xml.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

namespace xml {
namespace {

// External entities and DTDs are never loaded; NONET also covers anything a
// document() call or an xsl:import might try.
constexpr int parse_options = XML_PARSE_NONET;

// The loader that was in place before the set-up; local_only_loader hands it whatever it does not
// refuse, so it must be stored before the replacement goes in.
xmlExternalEntityLoader library_loader = nullptr;
xsltSecurityPrefsPtr transform_prefs = nullptr;

// True when the URL names a scheme other than "file" (one letter is a
// Windows drive, not a scheme).
bool is_remote(const char* url) {
    const char* p = url;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) return false;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
           *p == '+' || *p == '-' || *p == '.')
        ++p;
    if (*p != ':' || p - url < 2) return false;
    return !(p - url == 4 && xmlStrncasecmp(reinterpret_cast<const xmlChar*>(url),
                                            reinterpret_cast<const xmlChar*>("file"), 4) == 0);
}

// Every load of an external resource passes here: nothing remote, ever.
xmlParserInputPtr local_only_loader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
    if (url != nullptr && is_remote(url)) return nullptr;
    return library_loader(url, id, ctxt);
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        exsltRegisterAll();
        library_loader = xmlGetExternalEntityLoader();
        xmlSetExternalEntityLoader(local_only_loader);
        transform_prefs = xsltNewSecurityPrefs();
        // Reading local files is not in the list, so xsl:import, xsl:include and document() can
        // still use files on disk.
        for (auto option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
            xsltSetSecurityPrefs(transform_prefs, option, xsltSecurityForbid);
        // Also what stylesheet compilation (xsl:import, xsl:include) checks.
        xsltSetDefaultSecurityPrefs(transform_prefs);
    });
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Collects the library's messages while it lives, instead of letting them
// reach stderr, and restores the handlers that were set before.
class capture {
public:
    // The old handlers are copied before the new ones go in, because members are initialised
    // before the body runs. Captures may nest as long as they end in reverse order, as local
    // variables do.
    capture()
        : structured_(xmlStructuredError),
          structured_ctx_(xmlStructuredErrorContext),
          generic_(xmlGenericError),
          generic_ctx_(xmlGenericErrorContext),
          xslt_(xsltGenericError),
          xslt_ctx_(xsltGenericErrorContext) {
        xmlSetStructuredErrorFunc(this, &capture::on_structured);
        xmlSetGenericErrorFunc(this, &capture::on_generic);
        xsltSetGenericErrorFunc(this, &capture::on_generic);
    }
    ~capture() {
        xmlSetStructuredErrorFunc(structured_ctx_, structured_);
        xmlSetGenericErrorFunc(generic_ctx_, generic_);
        xsltSetGenericErrorFunc(xslt_ctx_, xslt_);
    }
    capture(const capture&) = delete;
    capture& operator=(const capture&) = delete;

    // The messages gathered, or the fallback when the library said nothing.
    std::string message(const std::string& fallback) {
        flush();
        std::string out;
        for (const auto& m : messages_) {
            if (!out.empty()) out += '\n';
            out += m;
        }
        return out.empty() ? fallback : out;
    }

    // Formats into a fixed buffer first: up to 1023 characters fit, and for more vsnprintf still
    // returns the full length, so a string of that length plus one for the terminating zero is
    // formatted anew. The first pass works on a copy because a va_list cannot be walked twice.
    static void on_generic(void* ctx, const char* format, ...) {
        auto* self = static_cast<capture*>(ctx);
        va_list args;
        va_start(args, format);
        char buf[1024];
        va_list copy;
        va_copy(copy, args);
        const int n = std::vsnprintf(buf, sizeof buf, format, copy);
        va_end(copy);
        if (n >= static_cast<int>(sizeof buf)) {
            std::string big(static_cast<std::size_t>(n) + 1, '\0');
            std::vsnprintf(big.data(), big.size(), format, args);
            big.resize(static_cast<std::size_t>(n));
            self->pending_ += big;
        } else if (n > 0) {
            self->pending_.append(buf, static_cast<std::size_t>(n));
        }
        va_end(args);
        // libxslt writes one message in several calls; a line ends it.
        std::size_t eol;
        // The pieces "cannot open " and "a.xsl\nnext" give the message "cannot open a.xsl", while
        // "next" waits for its own line end or for flush.
        while ((eol = self->pending_.find('\n')) != std::string::npos) {
            self->add(self->pending_.substr(0, eol));
            self->pending_.erase(0, eol + 1);
        }
    }

    static void on_structured(void* ctx, xmlErrorPtr e) {
        if (e == nullptr || e->level == XML_ERR_NONE) return;
        auto* self = static_cast<capture*>(ctx);
        std::string text = trimmed(e->message != nullptr ? e->message : "error");
        std::string where = e->file != nullptr ? e->file : "";
        if (e->line > 0) where += ":" + std::to_string(e->line);
        self->add(where.empty() ? text : where + ": " + text);
    }

private:
    void add(std::string m) {
        m = trimmed(std::move(m));
        if (!m.empty() && messages_.size() < 20) messages_.push_back(std::move(m));
    }
    void flush() {
        if (!pending_.empty()) add(std::exchange(pending_, {}));
    }

    xmlStructuredErrorFunc structured_;
    void* structured_ctx_;
    xmlGenericErrorFunc generic_;
    void* generic_ctx_;
    xmlGenericErrorFunc xslt_;
    void* xslt_ctx_;
    std::vector<std::string> messages_;
    std::string pending_;
};

const xmlChar* x(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Whether XML 1.0 can hold the text: well-formed UTF-8 of XML characters.
bool is_xml_text(std::string_view s) {
    // Decodes one character per round. The lead byte gives the length and its own payload bits,
    // and each following byte adds six: E2 82 AC starts with 2, becomes 130, then 8364, which is
    // U+20AC. C0 and C1 are not accepted as leads because they could only begin an overlong form,
    // nor are F5 and above, which lie past U+10FFFF.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::uint32_t cp;
        std::size_t len;
        if (c < 0x80) { cp = c; len = 1; }
        else if (c >= 0xC2 && c < 0xE0) { cp = c & 0x1Fu; len = 2; }
        else if (c >= 0xE0 && c < 0xF0) { cp = c & 0x0Fu; len = 3; }
        else if (c >= 0xF0 && c < 0xF5) { cp = c & 0x07u; len = 4; }
        else return false;
        if (len > n - i) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3Fu);
        }
        // Refuses overlong forms, such as E0 80 80 for zero, and values past U+10FFFF, such as F4
        // 90 80 80.
        const bool shortest = len == 1 || (len == 2 && cp >= 0x80) || (len == 3 && cp >= 0x800) ||
                              (len == 4 && cp >= 0x10000 && cp <= 0x10FFFF);
        // Leaves out the control characters below 0x20 other than tab, line feed and carriage
        // return, the surrogates D800 to DFFF, and FFFE and FFFF. Zero is refused too, so checked
        // text can go to the library as a C string without being cut short.
        const bool xml_char = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                              (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
        if (!shortest || !xml_char) return false;
        i += len;
    }
    return true;
}

void check_name(const std::string& name) {
    if (xmlValidateName(x(name), 0) != 0) throw error("invalid XML name \"" + name + "\"");
}

void check_text(std::string_view text, const std::string& where) {
    if (!is_xml_text(text)) throw error("text of \"" + where + "\" holds a character XML cannot hold");
}

void check_node(const _xmlNode* n) {
    if (n == nullptr) throw error("null XML node");
}

// A new last child element, empty or with the text taken literally (the
// serialiser escapes it).
xmlNodePtr new_child(xmlNodePtr parent, const std::string& name, const std::string* text) {
    check_node(parent);
    check_name(name);
    xmlNodePtr c = xmlNewTextChild(parent, nullptr, x(name), text != nullptr ? x(*text) : nullptr);
    if (c == nullptr) throw error("cannot add element \"" + name + "\"");
    return c;
}

struct xml_free {
    void operator()(void* p) const { xmlFree(p); }
};

}  // namespace

// ---- node ---------------------------------------------------------------

std::string node::name() const {
    return n_ != nullptr && n_->name != nullptr ? reinterpret_cast<const char*>(n_->name) : "";
}

std::string node::text() const {
    if (n_ == nullptr) return {};
    std::unique_ptr<xmlChar, xml_free> s(xmlNodeGetContent(n_));
    return s ? reinterpret_cast<const char*>(s.get()) : "";
}

node node::append(const std::string& name) { return node(new_child(n_, name, nullptr)); }

node node::append(const std::string& name, std::string_view text) {
    check_text(text, name);
    const std::string t(text);
    return node(new_child(n_, name, &t));
}

void node::set_attribute(const std::string& name, std::string_view value) {
    check_node(n_);
    check_name(name);
    check_text(value, name);
    if (xmlSetProp(n_, x(name), x(std::string(value))) == nullptr)
        throw error("cannot set attribute \"" + name + "\"");
}

std::optional<std::string> node::attribute(const std::string& name) const {
    // xmlHasProp is asked first to tell a missing attribute (nullopt) from one that is there but
    // empty (an empty string).
    if (n_ == nullptr || xmlHasProp(n_, x(name)) == nullptr) return std::nullopt;
    std::unique_ptr<xmlChar, xml_free> v(xmlGetProp(n_, x(name)));
    return std::string(v ? reinterpret_cast<const char*>(v.get()) : "");
}

void node::remove_attribute_recursive(const std::string& name) {
    if (n_ == nullptr) return;
    // Depth-first without recursion: a deep tree cannot exhaust the stack.
    xmlNodePtr cur = n_;
    // For an element a with children b and d, where b holds c, the walk goes a, b, c, climbs to b,
    // moves to d, climbs to a and stops. Climbing ends at the starting node, so its siblings and
    // parent are not touched.
    while (cur != nullptr) {
        if (cur->type == XML_ELEMENT_NODE) xmlUnsetProp(cur, x(name));
        // Only elements are entered: the children pointer of an entity reference leads to the
        // entity's declaration, and the climb back by parent would then leave this tree.
        if (cur->children != nullptr && cur->type == XML_ELEMENT_NODE) {
            cur = cur->children;
            continue;
        }
        while (cur != n_ && cur->next == nullptr) cur = cur->parent;
        cur = cur == n_ ? nullptr : cur->next;
    }
}

node node::first_child(const std::string& name) const {
    if (n_ == nullptr) return node();
    for (xmlNodePtr c = n_->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, x(name))) return node(c);
    return node();
}

std::vector<node> node::children(const std::string& name) const {
    std::vector<node> out;
    if (n_ == nullptr) return out;
    for (xmlNodePtr c = n_->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && (name.empty() || xmlStrEqual(c->name, x(name))))
            out.emplace_back(c);
    return out;
}

// ---- document -----------------------------------------------------------

document::document() : doc_(nullptr) {
    init();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (doc_ == nullptr) throw std::bad_alloc();
}

// The delegated constructor has finished when set_root runs, so if a bad name throws, the
// destructor still runs and frees the document.
document::document(const std::string& root_name) : document() {
    set_root(root_name);
}

document::document(_xmlDoc* owned) : doc_(owned) {
    init();
    if (doc_ == nullptr) {
        doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        if (doc_ == nullptr) throw std::bad_alloc();
    }
}

document::document(const document& other)
    : doc_(other.doc_ != nullptr ? xmlCopyDoc(other.doc_, 1) : nullptr) {
    if (other.doc_ != nullptr && doc_ == nullptr) throw std::bad_alloc();
}

document::document(document&& other) noexcept : doc_(std::exchange(other.doc_, nullptr)) {}

document& document::operator=(const document& other) {
    if (this != &other) {
        // The copy is made first and swapped in after, so a failed copy leaves this document
        // unchanged; the old tree is freed with the local.
        document copy(other);
        std::swap(doc_, copy.doc_);
    }
    return *this;
}

document& document::operator=(document&& other) noexcept {
    std::swap(doc_, other.doc_);
    return *this;
}

document::~document() {
    if (doc_ != nullptr) xmlFreeDoc(doc_);
}

document document::parse(std::string_view text, const std::string& name) {
    init();
    if (text.size() > static_cast<std::size_t>(INT_MAX)) throw error(name + ": document too large");
    // libxml2 refuses empty input without saying why.
    if (text.empty()) throw error(name + ": Document is empty");
    capture cap;
    xmlDocPtr d = xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), nullptr,
                                parse_options);
    if (d == nullptr) throw error(cap.message(name + ": not a well-formed XML document"));
    return document(d);
}

document document::parse_file(const std::string& path) {
    init();
    capture cap;
    xmlDocPtr d = xmlReadFile(path.c_str(), nullptr, parse_options);
    if (d == nullptr) throw error(cap.message(path + ": not a well-formed XML document"));
    return document(d);
}

document document::with_root_copy(node element) {
    document out;
    if (element) {
        // Copies the element with its attributes and descendants into the new document, so the
        // result outlives the source. A null element leaves the document without a root.
        xmlNodePtr c = xmlDocCopyNode(element.raw(), out.doc_, 1);
        if (c == nullptr) throw std::bad_alloc();
        xmlDocSetRootElement(out.doc_, c);
    }
    return out;
}

bool document::empty() const { return doc_ == nullptr || xmlDocGetRootElement(doc_) == nullptr; }

node document::root() const { return node(doc_ != nullptr ? xmlDocGetRootElement(doc_) : nullptr); }

// The name is checked first, so a bad one leaves the old root in place. After success, handles
// into the old tree dangle.
node document::set_root(const std::string& name) {
    check_name(name);
    if (doc_ == nullptr) *this = document();
    xmlNodePtr r = xmlNewDocNode(doc_, nullptr, x(name), nullptr);
    if (r == nullptr) throw std::bad_alloc();
    if (xmlNodePtr old = xmlDocSetRootElement(doc_, r)) {
        xmlUnlinkNode(old);
        xmlFreeNode(old);
    }
    return node(r);
}

std::string document::dump(const std::string& encoding) const {
    if (doc_ == nullptr) return {};
    capture cap;
    xmlChar* buf = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc_, &buf, &size, encoding.empty() ? nullptr : encoding.c_str(), 1);
    std::unique_ptr<xmlChar, xml_free> owned(buf);
    if (buf == nullptr) throw error(cap.message("cannot write the XML document"));
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(size));
}

bool document::save(const std::string& path) const {
    std::string text;
    try {
        text = dump();
    } catch (const error&) {
        return false;
    }
    // Written by us, not by libxml2, so the path is a plain file name and
    // never a URL ("-", "http://...") the library would interpret.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing comes first in the condition so that the file is closed even after a short write,
    // and its result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && written;
}

_xmlDoc* document::release() { return std::exchange(doc_, nullptr); }

// ---- stylesheet ---------------------------------------------------------

stylesheet::stylesheet(document doc) : ss_(nullptr) {
    init();
    capture cap;
    // Released because a compiled stylesheet owns its document and xsltFreeStylesheet frees both;
    // keeping it in doc as well would free it twice.
    xmlDocPtr d = doc.release();
    ss_ = xsltParseStylesheetDoc(d);
    if (ss_ == nullptr) {
        // A failed compile leaves the document with us.
        xmlFreeDoc(d);
        throw error(cap.message("not an XSLT stylesheet"));
    }
}

stylesheet::stylesheet(stylesheet&& other) noexcept : ss_(std::exchange(other.ss_, nullptr)) {}

stylesheet& stylesheet::operator=(stylesheet&& other) noexcept {
    std::swap(ss_, other.ss_);
    return *this;
}

stylesheet::~stylesheet() {
    if (ss_ != nullptr) xsltFreeStylesheet(ss_);
}

document stylesheet::apply(const document& doc, const std::map<std::string, std::string>& params) const {
    if (ss_ == nullptr) throw error("no stylesheet");
    capture cap;
    using context_ptr = std::unique_ptr<xsltTransformContext, decltype(&xsltFreeTransformContext)>;
    // An explicit context lets the prohibitions, the error handler and the quoted parameters be
    // set before the run, and the state be read after it. Declared after cap, it is freed while
    // cap still lives.
    context_ptr ctxt(xsltNewTransformContext(ss_, doc.raw()), &xsltFreeTransformContext);
    if (!ctxt) throw std::bad_alloc();
    xsltSetCtxtSecurityPrefs(transform_prefs, ctxt.get());
    xsltSetTransformErrorFunc(ctxt.get(), &cap, &capture::on_generic);

    std::vector<const char*> list;
    // libxslt wants names and values in turn with a null at the end: a parameter a with value 1
    // becomes "a", "1", null. The pointers lead into the caller's map, which must stay unchanged
    // meanwhile.
    for (const auto& [name, value] : params) {
        list.push_back(name.c_str());
        list.push_back(value.c_str());
    }
    list.push_back(nullptr);
    if (xsltQuoteUserParams(ctxt.get(), list.data()) != 0)
        throw error(cap.message("invalid stylesheet parameter"));

    xmlDocPtr result = xsltApplyStylesheetUser(ss_, doc.raw(), nullptr, nullptr, nullptr, ctxt.get());
    document out(result);  // owns the result even when the transform failed
    // A tree may come back even from a failed run, so the state is looked at too; STOPPED is what
    // xsl:message leaves when its terminate is "yes". The exception frees a partial tree through
    // out.
    if (result == nullptr || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED)
        throw error(cap.message("the XSLT transformation failed"));
    return out;
}

}  // namespace xml
