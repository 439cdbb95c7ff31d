#include "platform/rest/Json.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/rest/BodyBudget.h"

namespace platform::rest {

namespace {

// Blocks still to give before one fails; negative: none fails.
std::atomic<long> tFailAfter{-1};

void failIfTold() {
    if (tFailAfter.load(std::memory_order_relaxed) < 0) return;
    if (tFailAfter.fetch_sub(1) == 0) throw std::bad_alloc();
}

}  // namespace

void failJsonAllocationAfter(long successes) { tFailAfter.store(successes < 0 ? -1 : successes); }

void* JsonAllocator::Malloc(std::size_t size) {
    if (size == 0) return nullptr;
    failIfTold();
    void* block = std::malloc(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void* JsonAllocator::Realloc(void* original, std::size_t, std::size_t newSize) {
    if (newSize == 0) {
        std::free(original);
        return nullptr;
    }
    failIfTold();
    // On failure the original block stays as it was, and so does the library's view of it.
    void* block = std::realloc(original, newSize);
    if (!block) throw std::bad_alloc();
    return block;
}

void JsonAllocator::Free(void* block) noexcept { std::free(block); }

namespace {

using rapidjson::SizeType;

// Bytes of a document's growth between two exact looks at what it holds.
constexpr std::size_t kCountStep = 1024 * 1024;
// What a value costs the document: its slot on the parser's stack, then in its container.
constexpr std::size_t kValueBytes = sizeof(JsonValue);

// Numbers arrive as text (the parser's numbers-as-strings mode); this handler makes integers
// integer values and keeps every other number as its text, and refuses nesting beyond a bound
// before the document grows any deeper. Inside a listener's handler, the document's memory
// counts against the request's budget as it grows (a document is many times its text: an array
// of small numbers, 16 bytes per element and as much again on the stack while it is read), and
// the parse stops when it does not fit.
class BoundedBuilder {
public:
    BoundedBuilder(JsonDocument& doc, std::size_t maxDepth)
        : m_doc(doc), m_max(maxDepth), m_counted(requestMemoryCounted()) {}

    bool tooDeep() const { return m_tooDeep; }
    bool refused() const { return m_refused; }

    bool Null() { return grew(kValueBytes) && m_doc.Null(); }
    bool Bool(bool b) { return grew(kValueBytes) && m_doc.Bool(b); }
    bool Int(int i) { return grew(kValueBytes) && m_doc.Int(i); }
    bool Uint(unsigned i) { return grew(kValueBytes) && m_doc.Uint(i); }
    bool Int64(int64_t i) { return grew(kValueBytes) && m_doc.Int64(i); }
    bool Uint64(uint64_t i) { return grew(kValueBytes) && m_doc.Uint64(i); }
    bool Double(double d) { return grew(kValueBytes) && m_doc.Double(d); }
    bool String(const char* s, SizeType n, bool copy) {
        return grew(kValueBytes + (copy ? n + 1 : 0)) && m_doc.String(s, n, copy);
    }
    bool Key(const char* s, SizeType n, bool copy) {
        return grew(kValueBytes + (copy ? n + 1 : 0)) && m_doc.Key(s, n, copy);
    }

    //! Counts what the document holds once it is whole; false when it does not fit.
    bool finish() { return !m_counted || count(); }

    bool RawNumber(const char* s, SizeType n, bool) {
        if (!grew(kValueBytes + n + 1)) return false;
        const bool negative = n > 0 && s[0] == '-';
        const char* digits = s + (negative ? 1 : 0);
        const char* end = s + n;
        uint64_t magnitude = 0;
        auto res = std::from_chars(digits, end, magnitude);
        if (res.ec == std::errc() && res.ptr == end) {
            constexpr uint64_t kInt32Min = uint64_t{1} << 31;
            constexpr uint64_t kInt64Min = uint64_t{1} << 63;
            if (!negative) {
                if (magnitude <= std::numeric_limits<uint32_t>::max())
                    return m_doc.Uint(static_cast<unsigned>(magnitude));
                return m_doc.Uint64(magnitude);
            }
            if (magnitude <= kInt32Min)
                return m_doc.Int(static_cast<int>(-static_cast<int64_t>(magnitude)));
            if (magnitude < kInt64Min) return m_doc.Int64(-static_cast<int64_t>(magnitude));
            if (magnitude == kInt64Min) return m_doc.Int64(std::numeric_limits<int64_t>::min());
        }
        // A fraction, an exponent or an integer beyond 64 bits: its text, copied because the
        // parser does not end it with a NUL in place.
        return m_doc.String(s, n, true);
    }

    bool StartObject() { return enter() && grew(kValueBytes) && m_doc.StartObject(); }
    bool EndObject(SizeType members) {
        --m_depth;
        return grew(std::size_t{2} * kValueBytes * members) && m_doc.EndObject(members);
    }
    bool StartArray() { return enter() && grew(kValueBytes) && m_doc.StartArray(); }
    bool EndArray(SizeType elements) {
        --m_depth;
        return grew(kValueBytes * elements) && m_doc.EndArray(elements);
    }

private:
    // An estimate of the growth, checked exactly every kCountStep bytes of it: the exact look
    // walks the document's blocks.
    bool grew(std::size_t bytes) {
        if (!m_counted) return true;
        m_growth += bytes;
        if (m_growth < kCountStep) return true;
        m_growth = 0;
        return count();
    }
    bool count() {
        const std::size_t holds = m_doc.GetAllocator().Capacity() + m_doc.GetStackCapacity();
        if (holds <= m_charged) return true;
        try {
            chargeRequestMemory(holds - m_charged);
        } catch (const MemoryRefused&) {
            m_refused = true;
            return false;
        }
        m_charged = holds;
        return true;
    }

    bool enter() {
        if (m_max != 0 && m_depth >= m_max) {
            m_tooDeep = true;
            return false;
        }
        ++m_depth;
        return true;
    }

    JsonDocument& m_doc;
    std::size_t m_max;
    std::size_t m_depth = 0;
    bool m_tooDeep = false;
    const bool m_counted;
    std::size_t m_growth = 0;
    std::size_t m_charged = 0;
    bool m_refused = false;
};

constexpr std::size_t kPadding = 4;

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                            rapidjson::kParseNumbersAsStringsFlag;

template <unsigned Flags, class Stream>
JsonResult parseStream(Stream& stream, JsonDocument& doc, std::size_t maxDepth) {
    JsonResult result;
    rapidjson::ParseResult parsed;
    bool tooDeep = false;
    bool refused = false;
    auto generate = [&](JsonDocument& target) {
        BoundedBuilder builder(target, maxDepth);
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> reader;
        parsed = reader.Parse<Flags>(stream, builder);
        tooDeep = builder.tooDeep();
        if (!parsed.IsError() && !builder.finish())
            parsed.Set(rapidjson::kParseErrorTermination, stream.Tell());
        refused = builder.refused();
        return !parsed.IsError();
    };
    doc.Populate(generate);
    if (!parsed.IsError()) return result;
    result.offset = parsed.Offset();
    if (refused) {
        result.status = JsonStatus::NoMemory;
        result.message = "not enough memory for the value now";
    } else if (tooDeep) {
        result.status = JsonStatus::TooDeep;
        result.message = "nested deeper than " + std::to_string(maxDepth) + " levels";
    } else {
        result.status = JsonStatus::Invalid;
        result.message = rapidjson::GetParseError_En(parsed.Code());
    }
    doc.SetNull();
    return result;
}

// A NUL would end the parser's input early and leave the rest unread.
bool refuseNul(std::string_view text, JsonResult& result) {
    const void* nul = std::memchr(text.data(), 0, text.size());
    if (!nul) return false;
    result.status = JsonStatus::Invalid;
    result.offset = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
    result.message = "a NUL byte";
    return true;
}

// Forwards to the writer, refusing to go deeper than the bound: the value's own traversal is
// recursive, so the bound must stop it before the stack does.
class BoundedWriter {
public:
    BoundedWriter(JsonWriter& w, std::size_t maxDepth) : m_w(w), m_max(maxDepth) {}

    bool Null() { return m_w.Null(); }
    bool Bool(bool b) { return m_w.Bool(b); }
    bool Int(int i) { return m_w.Int(i); }
    bool Uint(unsigned i) { return m_w.Uint(i); }
    bool Int64(int64_t i) { return m_w.Int64(i); }
    bool Uint64(uint64_t i) { return m_w.Uint64(i); }
    bool Double(double d) { return m_w.Double(d); }
    bool RawNumber(const char* s, SizeType n, bool copy) { return m_w.RawNumber(s, n, copy); }
    bool String(const char* s, SizeType n, bool copy) { return m_w.String(s, n, copy); }
    bool Key(const char* s, SizeType n, bool copy) { return m_w.Key(s, n, copy); }
    bool StartObject() { return enter() && m_w.StartObject(); }
    bool EndObject(SizeType n) {
        --m_depth;
        return m_w.EndObject(n);
    }
    bool StartArray() { return enter() && m_w.StartArray(); }
    bool EndArray(SizeType n) {
        --m_depth;
        return m_w.EndArray(n);
    }

private:
    bool enter() {
        if (m_max != 0 && m_depth >= m_max) return false;
        ++m_depth;
        return true;
    }

    JsonWriter& m_w;
    std::size_t m_max;
    std::size_t m_depth = 0;
};

}  // namespace

JsonResult parseJsonInPlace(std::string& text, JsonDocument& doc, std::size_t maxDepth) {
    JsonResult result;
    if (refuseNul(text, result)) {
        doc.SetNull();
        return result;
    }
    // The in-place stream ends at the NUL that std::string keeps after its last byte, but its
    // UTF-8 check reads a character's continuation bytes before it looks at them: a text cut
    // inside a character would be read up to three bytes past its end. Padding makes those
    // bytes ours (they are NULs, so the character is refused).
    const std::size_t size = text.size();
    text.append(kPadding, '\0');
    // Shrinking keeps the bytes where the document points; it happens on every way out.
    struct Unpad {
        std::string& text;
        std::size_t size;
        ~Unpad() { text.resize(size); }
    } unpad{text, size};
    rapidjson::InsituStringStream stream(text.data());
    return parseStream<kFlags | rapidjson::kParseInsituFlag>(stream, doc, maxDepth);
}

JsonResult parseJson(std::string_view text, JsonDocument& doc, std::size_t maxDepth) {
    JsonResult result;
    if (refuseNul(text, result)) {
        doc.SetNull();
        return result;
    }
    rapidjson::MemoryStream memory(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    return parseStream<kFlags>(stream, doc, maxDepth);
}

std::optional<std::string> writeJson(const JsonValue& value, std::size_t maxDepth) {
    JsonBuffer buffer;
    JsonWriter writer(buffer);
    BoundedWriter bounded(writer, maxDepth);
    if (!value.Accept(bounded)) return std::nullopt;
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace platform::rest
