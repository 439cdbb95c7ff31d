/*
 * Keeps a template's text as bytes, with an index of where every element and attribute sits in
 * them, so that an edit splices only the bytes it changes. load() settles the text form: UTF-16 is
 * converted to UTF-8, and any other file is kept as read. It also settles whether new values may
 * be written as raw UTF-8. Scanner then walks the markup once and builds the Element table with
 * byte offsets, parents and children. Every edit goes through replaceBytes, which splices m_text
 * and rescans the whole document, so offsets and Element references taken before an edit are stale
 * after it.
 */
#include "platform/report/TemplateDocument.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/report/Template.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

// Bytes of 0x80 and above are accepted one by one without decoding, so a name with non-ASCII
// letters passes as its UTF-8 bytes.
bool nameChar(unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
}

// Digits, '-' and '.' may follow but not start a name, so "1x" or "-a" is refused.
bool nameStartChar(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }

// Vets names a caller passes in before they are spliced into markup; an empty name fails.
bool isXmlName(std::string_view name) {
    if (name.empty() || !nameStartChar(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return nameChar(static_cast<unsigned char>(c)); });
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The code points of UTF-8 text; a byte that starts no well-formed sequence is U+FFFD.
std::vector<char32_t> codePoints(std::string_view s) {
    const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    std::vector<char32_t> out;
    // toUcs4 joins surrogate pairs, so each character outside the Basic Multilingual Plane is one
    // entry.
    for (char32_t c : q.toUcs4()) out.push_back(c);
    return out;
}

// An attribute's raw value as the XML reader sees it: blanks and line breaks written as such
// become spaces; entities and character references are resolved.
std::string decodeValue(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // A CR LF pair becomes one space, not two, matching the reader's line-end handling; a lone
        // CR also becomes one space.
        if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += ' ';
        } else if (c == '\n' || c == '\t') {
            out += ' ';
        } else if (c == '&') {
            const size_t semi = raw.find(';', i);
            // The search for ';' is bounded so that a stray '&' cannot swallow text up to a far
            // ';'; such an '&' is kept literally. "&#x12345678;" has semi - i = 11 and so is still
            // examined.
            if (semi == std::string::npos || semi - i > 12) {
                out += c;
                continue;
            }
            const std::string ref = raw.substr(i + 1, semi - i - 1);
            static const std::pair<const char*, char> kNamed[] = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
            bool done = false;
            for (const auto& [entity, ch] : kNamed) {
                if (ref == entity) {
                    out += ch;
                    done = true;
                }
            }
            // Example: "#x41" is hex with digits "41", so cp = 4*16 + 1 = 65 and 'A' is appended.
            // At most 8 digits keep cp within 32 bits in either base; a bad digit clears ok but
            // adds 0, so the loop still ends cleanly.
            if (!done && ref.size() > 1 && ref[0] == '#') {
                const bool hex = ref[1] == 'x' || ref[1] == 'X';
                const std::string digits = ref.substr(hex ? 2 : 1);
                char32_t cp = 0;
                bool ok = !digits.empty() && digits.size() <= 8;
                for (char d : digits) {
                    const int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                                  : hex && std::isxdigit(static_cast<unsigned char>(d))
                                      ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                                      : -1;
                    if (v < 0) ok = false;
                    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(std::max(v, 0));
                }
                // A number above U+10FFFF is not resolved and falls through to the literal copy
                // below.
                if (ok && cp <= 0x10FFFF) {
                    text::appendUtf8(out, cp);
                    done = true;
                }
            }
            // Only the '&' is copied here; the loop goes on from the next byte, so the rest of the
            // reference is copied as plain text.
            if (!done) {
                out += c;
                continue;
            }
            // The loop's ++i then steps past the ';'.
            i = semi;
        } else {
            out += c;
        }
    }
    // Bytes of another encoding (a template edited on Windows) are read as the reader reads them.
    int repaired = 0;
    return templateBytesAsUtf8(QByteArray::fromStdString(out), repaired).toStdString();
}

// Returns the encoding named in an XML declaration at the very start (after an optional UTF-8 byte
// order mark), upper-cased. For example, encoding='iso-8859-1' gives "ISO-8859-1". It is empty
// when there is no declaration, no encoding in it, or no quotes inside it.
std::string declaredEncoding(const std::string& text) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (text.compare(at, 5, "<?xml") != 0) return {};
    const size_t end = text.find("?>", at);
    const size_t enc = text.find("encoding", at);
    // An "encoding" found only past the "?>" belongs to the rest of the file and is ignored.
    if (end == std::string::npos || enc == std::string::npos || enc > end) return {};
    const size_t q1 = text.find_first_of("\"'", enc);
    if (q1 == std::string::npos || q1 > end) return {};
    const size_t q2 = text.find(text[q1], q1 + 1);
    if (q2 == std::string::npos || q2 > end) return {};
    return text::upperAscii(text.substr(q1 + 1, q2 - q1 - 1));
}

// Walks the template's markup once, noting where each element and attribute stands, so an edit
// can rewrite those bytes alone; the first fault stops it, with the line it is on.
class Scanner {
public:
    using Element = TemplateDocument::Element;
    using Attribute = TemplateDocument::Attribute;

    explicit Scanner(const std::string& text) : m_t(text), m_n(text.size()) {}

    bool run();
    const std::string& error() const { return m_error; }
    std::vector<Element> takeElements() { return std::move(m_elements); }

private:
    bool fail(const std::string& why);
    bool skipTo(const char* marker);
    bool step();
    bool text();
    bool declaration();
    bool endTag();
    bool startTag();
    bool attribute(Element& e, size_t& i);
    static const Attribute* repeated(const std::vector<Attribute>& attributes);
    void place(Element&& e, size_t tagEnd);

    // A reference: the scanned string must outlive the Scanner and stay unchanged while run()
    // works.
    const std::string& m_t;
    const size_t m_n;
    size_t m_pos = 0;
    std::vector<Element> m_elements;
    // Indexes into m_elements of the start tags not yet closed, innermost last.
    std::vector<int> m_open;
    // Set by the first start tag. Together with an empty m_open, it means the root has closed, so
    // a further start tag or non-blank text is refused.
    bool m_rootSeen = false;
    std::string m_error;
};

bool Scanner::run() {
    // Skips a UTF-8 byte order mark so that it is not taken as text outside the root.
    m_pos = m_t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (m_pos < m_n)
        if (!step()) return false;
    // Reaching the end with an open element is a fault; the message names the innermost one.
    if (!m_open.empty())
        return fail("<" + m_elements[static_cast<size_t>(m_open.back())].name +
                    "> is never closed");
    if (!m_rootSeen) return fail("no element");
    return true;
}

bool Scanner::fail(const std::string& why) {
    // Sub-scanners advance a local index and move m_pos only on success, so the line reported is
    // where the failing construct begins; min guards against m_pos past the end.
    const size_t line =
        1 + static_cast<size_t>(std::count(m_t.begin(), m_t.begin() + std::min(m_pos, m_n), '\n'));
    m_error = "template XML cannot be edited: " + why + " at line " + std::to_string(line);
    return false;
}

bool Scanner::skipTo(const char* marker) {
    const size_t at = m_t.find(marker, m_pos);
    if (at == std::string::npos) return false;
    m_pos = at + std::char_traits<char>::length(marker);
    return true;
}

// One piece of the document: text, a processing instruction, a comment, character data, a
// declaration, an end tag or a start tag.
bool Scanner::step() {
    // Order matters: "<![CDATA[" must be tried before the general "<!" case, and an end tag before
    // the start-tag fallback.
    if (m_t[m_pos] != '<') return text();
    if (m_t.compare(m_pos, 2, "<?") == 0)
        return skipTo("?>") || fail("unterminated processing instruction");
    if (m_t.compare(m_pos, 4, "<!--") == 0) return skipTo("-->") || fail("unterminated comment");
    if (m_t.compare(m_pos, 9, "<![CDATA[") == 0) {
        if (m_open.empty()) return fail("character data outside the report element");
        return skipTo("]]>") || fail("unterminated character data");
    }
    if (m_t.compare(m_pos, 2, "<!") == 0) return declaration();
    if (m_t.compare(m_pos, 2, "</") == 0) return endTag();
    return startTag();
}

bool Scanner::text() {
    // next is the following '<' or the end of the text. Text inside an element is passed over
    // unchecked; outside one, only blanks may appear.
    const size_t next = std::min(m_t.find('<', m_pos), m_n);
    if (m_open.empty())
        for (size_t i = m_pos; i < next; ++i)
            if (!space(m_t[i])) return fail("text outside the report element");
    m_pos = next;
    return true;
}

// A document type declaration, internal subset and quoted strings included.
bool Scanner::declaration() {
    // A declaration is allowed only before the root's start tag.
    if (m_rootSeen) return fail("declaration inside the document");
    // Brackets track the internal subset, and quotes hide '>' and brackets. In <!DOCTYPE r
    // [<!ENTITY e "a>b">]>, only the last '>' ends the declaration.
    int bracket = 0;
    char quote = 0;
    size_t i = m_pos + 2;
    for (; i < m_n; ++i) {
        const char c = m_t[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++bracket;
        } else if (c == ']') {
            --bracket;
        } else if (c == '>' && bracket <= 0) {
            break;
        }
    }
    if (i >= m_n) return fail("unterminated declaration");
    m_pos = i + 1;
    return true;
}

bool Scanner::endTag() {
    const size_t tagStart = m_pos;
    size_t i = m_pos + 2;
    const size_t nameStart = i;
    while (i < m_n && nameChar(static_cast<unsigned char>(m_t[i]))) ++i;
    const std::string name = m_t.substr(nameStart, i - nameStart);
    while (i < m_n && space(m_t[i])) ++i;
    if (i >= m_n || m_t[i] != '>') return fail("malformed end tag");
    // The end tag must name the innermost open element exactly; its offsets are recorded on that
    // element.
    if (m_open.empty() || m_elements[static_cast<size_t>(m_open.back())].name != name)
        return fail("end tag </" + name + "> does not match");
    Element& e = m_elements[static_cast<size_t>(m_open.back())];
    e.endTagStart = tagStart;
    e.end = i + 1;
    m_open.pop_back();
    m_pos = i + 1;
    return true;
}

bool Scanner::startTag() {
    if (m_open.empty() && m_rootSeen) return fail("a second root element");
    // Both limits are checked before this element is added, so the table never exceeds
    // kMaxElements and m_open never exceeds kMaxDepth.
    if (static_cast<int>(m_elements.size()) >= TemplateDocument::kMaxElements)
        return fail("more than " + std::to_string(TemplateDocument::kMaxElements) + " elements");
    if (static_cast<int>(m_open.size()) >= TemplateDocument::kMaxDepth)
        return fail("elements nested too deep");
    Element e;
    e.start = m_pos;
    size_t i = m_pos + 1;
    if (i >= m_n || !nameStartChar(static_cast<unsigned char>(m_t[i])))
        return fail("malformed start tag");
    while (i < m_n && nameChar(static_cast<unsigned char>(m_t[i]))) ++i;
    e.name = m_t.substr(m_pos + 1, i - m_pos - 1);
    for (;;) {
        // before marks where blanks would begin, so an attribute that directly follows the name or
        // a closing quote is refused; for example, <a x="1"y="2"> fails at y.
        const size_t before = i;
        while (i < m_n && space(m_t[i])) ++i;
        if (i >= m_n) return fail("unterminated start tag");
        if (m_t[i] == '>') {
            ++i;
            break;
        }
        if (m_t[i] == '/' && i + 1 < m_n && m_t[i + 1] == '>') {
            e.selfClosing = true;
            i += 2;
            break;
        }
        if (i == before || !nameStartChar(static_cast<unsigned char>(m_t[i])))
            return fail("malformed attribute in <" + e.name + ">");
        // The count is checked before each further attribute is read, so the limit is never
        // exceeded.
        if (e.attributes.size() >= static_cast<size_t>(kMaxTemplateAttributes))
            return fail("<" + e.name + "> has more than " + std::to_string(kMaxTemplateAttributes) +
                        " attributes");
        if (!attribute(e, i)) return false;
    }
    // Duplicate names are sought only once the whole tag has been read.
    if (const Attribute* twice = repeated(e.attributes))
        return fail("attribute " + twice->name + " twice");
    place(std::move(e), i);
    return true;
}

// An attribute that a start tag names twice; null when none is.
const TemplateDocument::Attribute* Scanner::repeated(const std::vector<Attribute>& attributes) {
    // Sorting pointers by name finds a repeat in n log n steps without copying the attributes.
    // Because the sort is stable, the one returned is the later of the pair in the tag.
    std::vector<const Attribute*> byName;
    byName.reserve(attributes.size());
    for (const Attribute& a : attributes) byName.push_back(&a);
    std::stable_sort(byName.begin(), byName.end(),
                     [](const Attribute* a, const Attribute* b) { return a->name < b->name; });
    for (size_t k = 1; k < byName.size(); ++k)
        if (byName[k - 1]->name == byName[k]->name) return byName[k];
    return nullptr;
}

// One name="value" pair of a start tag, i at its name; leaves i just past the closing quote.
bool Scanner::attribute(Element& e, size_t& i) {
    Attribute a;
    a.nameStart = i;
    while (i < m_n && nameChar(static_cast<unsigned char>(m_t[i]))) ++i;
    a.name = m_t.substr(a.nameStart, i - a.nameStart);
    while (i < m_n && space(m_t[i])) ++i;
    if (i >= m_n || m_t[i] != '=') return fail("attribute " + a.name + " without a value");
    ++i;
    while (i < m_n && space(m_t[i])) ++i;
    if (i >= m_n || (m_t[i] != '"' && m_t[i] != '\''))
        return fail("attribute " + a.name + " without quotes");
    a.quote = m_t[i];
    a.valueStart = ++i;
    // The value ends at the next quote of the same kind; the other kind may appear inside it.
    const size_t close = m_t.find(a.quote, i);
    if (close == std::string::npos) return fail("unterminated attribute " + a.name);
    if (std::memchr(m_t.data() + i, '<', close - i)) return fail("'<' inside attribute " + a.name);
    // valueStart and valueEnd bound the raw, undecoded bytes between the quotes.
    a.valueEnd = close;
    i = close + 1;
    e.attributes.push_back(std::move(a));
    return true;
}

// Hangs a scanned start tag under the element open around it; one not closed by itself stays
// open for the elements inside it.
void Scanner::place(Element&& e, size_t tagEnd) {
    e.startTagEnd = tagEnd;
    e.parent = m_open.empty() ? -1 : m_open.back();
    e.depth = static_cast<int>(m_open.size());
    // index is the position this element takes at the push_back below. The parent's children list
    // therefore refers to it by its document-order number.
    const int index = static_cast<int>(m_elements.size());
    if (e.parent >= 0) m_elements[static_cast<size_t>(e.parent)].children.push_back(index);
    if (e.selfClosing) {
        // A self-closing element gets an empty content range starting and ending at startTagEnd.
        e.end = e.endTagStart = e.startTagEnd;
    } else {
        m_open.push_back(index);
    }
    m_rootSeen = true;
    m_elements.push_back(std::move(e));
    m_pos = tagEnd;
}

}  // namespace

std::string TemplateDocument::escapeAttribute(std::string_view value, bool utf8, char quote) {
    std::string out;
    out.reserve(value.size() + 16);
    // Working by code point, each non-ASCII character becomes one reference when utf8 is false;
    // for example, é becomes "&#233;". A malformed byte arrives as U+FFFD.
    for (char32_t c : codePoints(value)) {
        switch (c) {
            case '&':
                out += "&#38;";
                continue;
            case '<':
                out += "&#60;";
                continue;
            case '>':
                out += "&#62;";
                continue;
            case '"':
                out += "&#34;";
                continue;
            // Line breaks and tabs written raw would be read back as spaces, as decodeValue shows,
            // so they are kept as references.
            case '\r':
                out += "&#13;";
                continue;
            case '\n':
                out += "&#10;";
                continue;
            case '\t':
                out += "&#9;";
                continue;
            default:
                break;
        }
        // An apostrophe needs a reference only when the value sits in single quotes.
        if (c == '\'' && quote == '\'') {
            out += "&#39;";
        } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
            // Not allowed in XML text at all: dropped rather than break the file.
        } else if (c < 0x80 || utf8) {
            text::appendUtf8(out, c);
        } else {
            out += "&#" + std::to_string(static_cast<uint32_t>(c)) + ";";
        }
    }
    return out;
}

bool TemplateDocument::load(const QByteArray& bytes) {
    // State is reset first, so a failed load keeps no elements from an earlier document.
    m_elements.clear();
    m_error.clear();
    m_modified = false;
    m_utf16 = m_bigEndian = m_bom = false;
    if (static_cast<size_t>(bytes.size()) > kMaxBytes) {
        m_error = "template too large";
        return false;
    }
    // UTF-16 is recognised only by its byte order mark. mid(2) drops the mark here, and bytes()
    // writes it back.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        m_utf16 = true;
        m_bigEndian = bytes.startsWith("\xFE\xFF");
        auto decode =
            QStringDecoder(m_bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                           QStringConverter::Flag::Stateless);
        const QString text = decode(bytes.mid(2));
        if (decode.hasError()) {
            m_error = "template text is not valid UTF-16";
            return false;
        }
        m_text = text.toStdString();
        // A UTF-16 file is re-encoded as a whole on save, so raw UTF-8 values are fine in it.
        m_writeUtf8 = true;
    } else {
        m_text = bytes.toStdString();
        int repaired = 0;
        // Only the repaired count is used. A nonzero count, or a declared encoding other than
        // UTF-8, makes new non-ASCII characters be written as references.
        templateBytesAsUtf8(bytes, repaired);
        const std::string encoding = declaredEncoding(m_text);
        m_writeUtf8 = repaired == 0 && (encoding.empty() || encoding == "UTF-8");
    }
    // Clearing the elements makes loaded() report false after a failed load.
    if (!scan()) {
        m_elements.clear();
        return false;
    }
    return true;
}

QByteArray TemplateDocument::bytes() const {
    if (!m_utf16) return QByteArray::fromStdString(m_text);
    // fromStdString reads m_text as UTF-8. Each UTF-16 unit, including each half of a surrogate
    // pair, is then written in the file's byte order; 'A' is 00 41 in big-endian and 41 00 in
    // little-endian.
    const QString text = QString::fromStdString(m_text);
    QByteArray out(m_bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.append(m_bigEndian ? hi : lo);
        out.append(m_bigEndian ? lo : hi);
    }
    return out;
}

bool TemplateDocument::scan() {
    Scanner scanner(m_text);
    // On failure, m_elements is left as it was.
    if (!scanner.run()) {
        m_error = scanner.error();
        return false;
    }
    m_elements = scanner.takeElements();
    return true;
}

int TemplateDocument::findByName(std::string_view name) const {
    for (int i = 0; i < elementCount(); ++i)
        if (hasAttribute(i, "Name") && attribute(i, "Name") == name) return i;
    return -1;
}

std::string TemplateDocument::markup(int index) const {
    const Element& e = element(index);
    // The span runs from the '<' of the start tag to just past the end tag, so it includes the
    // content; for a self-closing element it is the tag alone.
    return m_text.substr(e.start, e.end - e.start);
}

bool TemplateDocument::hasAttribute(int index, std::string_view name) const {
    for (const Attribute& a : element(index).attributes)
        if (a.name == name) return true;
    return false;
}

std::string TemplateDocument::attribute(int index, std::string_view name) const {
    for (const Attribute& a : element(index).attributes)
        if (a.name == name)
            return decodeValue(m_text.substr(a.valueStart, a.valueEnd - a.valueStart));
    return {};
}

void TemplateDocument::replaceBytes(size_t from, size_t to, const std::string& with) {
    // Each edit copies the whole text and rescans it. The rescan replaces m_elements, which
    // invalidates any Element reference a caller holds, so none may be used after this call.
    const std::string before = m_text;
    m_text.replace(from, to - from, with);
    if (!scan()) {
        // Every change keeps the document well-formed; should one not, the document stays as
        // it was rather than go on broken.
        m_text = before;
        // The rescan restores the old index; m_modified is not touched when the change is refused.
        scan();
        throw std::logic_error("template change would break the document");
    }
    m_modified = true;
}

void TemplateDocument::setAttribute(int index, std::string_view name, std::string_view value) {
    if (!isXmlName(name))
        throw std::invalid_argument("not an attribute name: " + std::string(name));
    const Element& e = element(index);
    for (const Attribute& a : e.attributes) {
        if (a.name != name) continue;
        // An existing value keeps its own quote character, so it is escaped for that quote.
        const std::string escaped = escapeAttribute(value, m_writeUtf8, a.quote);
        // The raw bytes are compared with the escaped form. An identical value makes no edit and
        // leaves modified() false, but the same value spelled differently, such as "&amp;" against
        // "&#38;", is rewritten.
        if (m_text.compare(a.valueStart, a.valueEnd - a.valueStart, escaped) == 0) return;
        replaceBytes(a.valueStart, a.valueEnd, escaped);
        return;
    }
    // A new attribute goes just past the last closing quote, or just after the name. In <a
    // x="1"/>, valueEnd is 7, so " y=..." is inserted at 8; in <a/> it goes in at 2.
    const size_t at =
        e.attributes.empty() ? e.start + 1 + e.name.size() : e.attributes.back().valueEnd + 1;
    replaceBytes(at, at,
                 " " + std::string(name) + "=\"" + escapeAttribute(value, m_writeUtf8) + "\"");
}

void TemplateDocument::removeAttribute(int index, std::string_view name) {
    const Element& e = element(index);
    for (const Attribute& a : e.attributes) {
        if (a.name != name) continue;
        // The blanks before the name go too, and to reaches past the closing quote, so in <a x="1"
        // y="2">, removing y deletes ' y="2"'.
        size_t from = a.nameStart;
        while (from > e.start && space(m_text[from - 1])) --from;
        replaceBytes(from, a.valueEnd + 1, "");
        return;
    }
}

std::string TemplateDocument::lineBreak() const {
    // CR LF is used if it appears anywhere in the text; otherwise LF is used.
    return m_text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

// The blanks between the start of the line and pos, when only blanks are there.
std::string TemplateDocument::indentBefore(size_t pos) const {
    size_t i = pos;
    while (i > 0 && (m_text[i - 1] == ' ' || m_text[i - 1] == '\t')) --i;
    // Anything other than blanks between the line start and pos gives an empty indent.
    if (i > 0 && m_text[i - 1] != '\n') return {};
    return m_text.substr(i, pos - i);
}

int TemplateDocument::appendElement(int parentIndex, std::string_view name,
                                    const Attributes& attributes) {
    // Every name is checked before any byte changes, so a bad name throws with the document
    // untouched.
    if (!isXmlName(name)) throw std::invalid_argument("not an element name: " + std::string(name));
    std::string tag = "<" + std::string(name);
    for (const auto& [key, value] : attributes) {
        if (!isXmlName(key)) throw std::invalid_argument("not an attribute name: " + key);
        tag += " " + key + "=\"" + escapeAttribute(value, m_writeUtf8) + "\"";
    }
    tag += "/>";
    const Element& parent = element(parentIndex);
    const std::string lb = lineBreak();
    const std::string parentIndent = indentBefore(parent.start);
    // By default a child is indented two spaces deeper than its parent.
    std::string childIndent = parentIndent + "  ";
    size_t tagAt;
    if (parent.selfClosing) {
        // Blanks before "/>" are dropped and the tag reopened. For <B/> at 0 with LF and no
        // indent, from = 2, the text becomes "<B>\n  <X/>\n</B>", and tagAt = 2 + 1 + 1 + 2 = 6.
        size_t from = parent.startTagEnd - 2;  // "/>"
        while (from > parent.start && space(m_text[from - 1])) --from;
        const std::string with =
            ">" + lb + childIndent + tag + lb + parentIndent + "</" + parent.name + ">";
        tagAt = from + 1 + lb.size() + childIndent.size();
        replaceBytes(from, parent.startTagEnd, with);
    } else if (!parent.children.empty()) {
        const Element& last = element(parent.children.back());
        const std::string siblingIndent = indentBefore(last.start);
        // The last child's indentation is copied when that child starts its own line, even with no
        // indent at all.
        if (!siblingIndent.empty() || (last.start > 0 && m_text[last.start - 1] == '\n'))
            childIndent = siblingIndent;
        tagAt = last.end + lb.size() + childIndent.size();
        replaceBytes(last.end, last.end, lb + childIndent + tag);
    } else {
        size_t from = parent.endTagStart;
        while (from > parent.startTagEnd && space(m_text[from - 1])) --from;
        tagAt = from + lb.size() + childIndent.size();
        replaceBytes(from, parent.endTagStart, lb + childIndent + tag + lb + parentIndent);
    }
    // The rescan renumbers elements, so the new one is found by the offset of its '<'; elements
    // after it shift up by one.
    for (int i = 0; i < elementCount(); ++i)
        if (element(i).start == tagAt) return i;
    throw std::logic_error("added element not found");
}

void TemplateDocument::removeElement(int index) {
    const Element& e = element(index);
    // The root is refused so that the document always keeps one element.
    if (e.parent < 0) throw std::invalid_argument("the report element cannot be removed");
    size_t from = e.start, to = e.end;
    size_t lineStart = from;
    while (lineStart > 0 && (m_text[lineStart - 1] == ' ' || m_text[lineStart - 1] == '\t'))
        --lineStart;
    size_t after = to;
    while (after < m_text.size() && (m_text[after] == ' ' || m_text[after] == '\t')) ++after;
    // The element is alone on its line when only blanks separate it from the line breaks, or from
    // the text's ends, on both sides.
    const bool aloneOnLine =
        (lineStart == 0 || m_text[lineStart - 1] == '\n') &&
        (after >= m_text.size() || m_text[after] == '\r' || m_text[after] == '\n');
    // For "<a>\n  <b/>\n</a>", removing b gives lineStart 4, from 3 and to 10. That leaves
    // "<a>\n</a>", and the line break after the element survives.
    if (aloneOnLine && lineStart > 0) {
        // Take the line break before it, so the lines around it close up.
        from = lineStart - 1;
        if (from > 0 && m_text[from - 1] == '\r') --from;
        to = after;
    }
    replaceBytes(from, to, "");
}

}  // namespace platform::report
