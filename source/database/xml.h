#pragma once
// A small RAII layer over libxml2, libxslt and libexslt: documents, element
// nodes and their attributes, XSLT stylesheets.
//
// Safe by default: parsing never loads external entities or DTDs and never
// reaches the network; a transform may not write files, create folders or
// reach the network. Library messages never go to stderr: each operation
// gathers its own and puts them into the error it throws. The gathering swaps
// the libraries' process-wide handlers, so use the layer from one thread at a
// time (the programs use it from their main threads).

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xsltStylesheet;

namespace xml {

// Every failure of this layer: the library's messages ("name:line: text").
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A non-owning handle to an element of a document; null when default-made or
// when a lookup found nothing. Valid while its document lives.
class node {
public:
    node() = default;
    explicit node(_xmlNode* n) : n_(n) {}

    explicit operator bool() const { return n_ != nullptr; }
    std::string name() const;
    // The text content of the element and its descendants.
    std::string text() const;

    // A new last child element, empty or holding the text (escaped as needed).
    // Texts are UTF-8; a text that XML cannot hold (a control character,
    // broken UTF-8) is refused with an error.
    node append(const std::string& name);
    node append(const std::string& name, std::string_view text);
    // Sets or replaces an attribute; new attributes follow the existing ones.
    void set_attribute(const std::string& name, std::string_view value);
    std::optional<std::string> attribute(const std::string& name) const;
    // Removes the attribute from this element and from every element below it.
    void remove_attribute_recursive(const std::string& name);

    // The first child element with that name, or a null node.
    node first_child(const std::string& name) const;
    // The child elements in document order; only those with that name when
    // a name is given.
    std::vector<node> children(const std::string& name = {}) const;

    _xmlNode* raw() const { return n_; }

private:
    _xmlNode* n_ = nullptr;
};

class document {
public:
    // An empty document: no root element.
    document();
    // A document whose root element has that name.
    explicit document(const std::string& root_name);
    // Takes ownership of a libxml2 document (null gives an empty document).
    explicit document(_xmlDoc* owned);
    document(const document& other);
    document(document&& other) noexcept;
    document& operator=(const document& other);
    document& operator=(document&& other) noexcept;
    ~document();

    // Parses text from memory; name is the base URL and the name in messages.
    static document parse(std::string_view text, const std::string& name = "memory");
    static document parse_file(const std::string& path);
    // A new document whose root is a deep copy of the element.
    static document with_root_copy(node element);

    bool empty() const;
    node root() const;
    // Replaces the root (and everything below it) by a new element.
    node set_root(const std::string& name);

    // Indented XML text with a declaration. Without an encoding the
    // document's own is used; when it has none, the declaration names none
    // and characters outside ASCII become character references.
    std::string dump(const std::string& encoding = {}) const;
    // Writes dump() to a file (path in UTF-8); false when it cannot.
    bool save(const std::string& path) const;

    _xmlDoc* raw() const { return doc_; }
    // Gives up ownership; the document becomes empty.
    _xmlDoc* release();

private:
    _xmlDoc* doc_;
};

// An XSLT stylesheet with the EXSLT extensions.
class stylesheet {
public:
    // Compiles the document; it is consumed even when compiling fails.
    explicit stylesheet(document doc);
    stylesheet(const stylesheet&) = delete;
    stylesheet& operator=(const stylesheet&) = delete;
    stylesheet(stylesheet&& other) noexcept;
    stylesheet& operator=(stylesheet&& other) noexcept;
    ~stylesheet();

    // The result tree of a transform. Parameter values are passed as
    // strings (never evaluated as expressions).
    document apply(const document& doc, const std::map<std::string, std::string>& params = {}) const;

private:
    _xsltStylesheet* ss_;
};

}  // namespace xml
