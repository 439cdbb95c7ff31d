#pragma once

// A template's text as a document that an editor changes in place: reading it never rewrites
// it, and each change touches only the bytes of what it changes. Elements, attributes, comments,
// spacing, line breaks, entity spelling, attribute order and the bytes of text in other
// encodings all stay as they were wherever the editor did not change them, so a template
// opened and saved without changes is the same file, and a property this program does not know
// survives every save.
//
//   TemplateDocument doc;
//   if (!doc.load(bytes)) return fail(doc.error());
//   int memo = doc.findByName("memTotal");
//   doc.setAttribute(memo, "Left", "12");              // only that value's bytes change
//   int band = doc.parent(memo);
//   int added = doc.appendElement(band, "TfrxMemoView", {{"Name", "Memo1"}, {"Text", "[Date]"}});
//   doc.removeElement(added);
//   save(doc.bytes());
//
// Elements are numbered in document order from 0, as the template reader numbers them
// (ReportObject::element, Band::element, PageSpec::element); a change that adds or removes an
// element renumbers the ones after it.
//
// Text: a file in UTF-16 (with its byte order mark) is edited as UTF-8 and written back in
// UTF-16. New values are written as UTF-8 in a file that is all UTF-8 (and declares no other
// encoding); in any other file characters outside ASCII are written as character references,
// which every encoding reads the same.

#include <QByteArray>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::report {

class TemplateDocument {
public:
    struct Attribute {
        std::string name;
        size_t nameStart = 0;
        size_t valueStart = 0, valueEnd = 0;  // the raw value's bytes, between the quotes
        char quote = '"';
    };
    struct Element {
        std::string name;
        int parent = -1;
        int depth = 0;
        size_t start = 0;        // '<' of the start tag
        size_t startTagEnd = 0;  // just past the start tag's '>'
        size_t end = 0;          // just past the end tag (== startTagEnd when self-closing)
        size_t endTagStart = 0;  // '<' of the end tag (== startTagEnd when self-closing)
        bool selfClosing = false;
        std::vector<Attribute> attributes;
        std::vector<int> children;
    };
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    //! Limits: what load() refuses.
    static constexpr size_t kMaxBytes = 32 * 1024 * 1024;
    static constexpr int kMaxElements = 200000;
    static constexpr int kMaxDepth = 256;

    //! Reads a template's bytes. False, with the reason in error(), for text that is not
    //! well-formed XML with one root element (or passes the limits); nothing is kept then.
    bool load(const QByteArray& bytes);
    const std::string& error() const { return m_error; }
    bool loaded() const { return !m_elements.empty(); }

    //! The document as it would be saved: the bytes read, with the changes made since.
    QByteArray bytes() const;
    //! Whether a change was made since load().
    bool modified() const { return m_modified; }

    int elementCount() const { return static_cast<int>(m_elements.size()); }
    const Element& element(int index) const { return m_elements.at(static_cast<size_t>(index)); }
    int parent(int index) const { return element(index).parent; }
    //! The first element whose Name attribute equals the name (letter case counts); -1 if none.
    int findByName(std::string_view name) const;
    //! The element's raw markup (start tag to end tag), as it stands.
    std::string markup(int index) const;

    //! Whether the element has the attribute (names are exact).
    bool hasAttribute(int index, std::string_view name) const;
    //! The attribute's value as UTF-8, entities and character references resolved; empty when
    //! the element has none.
    std::string attribute(int index, std::string_view name) const;
    //! Sets an attribute: an existing value is replaced where it stands, a new attribute goes
    //! after the last one. Throws std::out_of_range for an element that does not exist and
    //! std::invalid_argument for a name that is not an XML name.
    void setAttribute(int index, std::string_view name, std::string_view value);
    //! Removes an attribute with the blanks before it; nothing when it is not there.
    void removeAttribute(int index, std::string_view name);

    //! Adds an element as the parent's last child, on a line of its own indented as its
    //! siblings are (a parent written as "<X/>" is opened as "<X>...</X>"). Returns the new
    //! element's number. Throws as setAttribute does.
    int appendElement(int parent, std::string_view name, const Attributes& attributes);
    //! Removes an element with everything inside it, and the line it stood on when nothing
    //! else was on it. The root cannot be removed (std::invalid_argument).
    void removeElement(int index);

    //! The value escaped for an attribute in double quotes (&, <, >, ", line breaks and tabs as
    //! references; outside ASCII as references unless `utf8`).
    static std::string escapeAttribute(std::string_view value, bool utf8, char quote = '"');

private:
    bool scan();
    void replaceBytes(size_t from, size_t to, const std::string& with);
    std::string lineBreak() const;
    std::string indentBefore(size_t pos) const;

    std::string m_text;  // UTF-8 or the file's own single-byte text; UTF-16 is converted
    bool m_utf16 = false, m_bigEndian = false, m_bom = false;
    bool m_writeUtf8 = true;
    bool m_modified = false;
    std::vector<Element> m_elements;
    std::string m_error;
};

}  // namespace platform::report
