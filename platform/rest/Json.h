#pragma once

// JSON from clients, read and written within bounds.
//
//   JsonDocument doc;
//   JsonResult r = parseJsonInPlace(request.body, doc, kMaxJsonDepth);
//   if (r.status != JsonStatus::Ok) ...                      // r.message says why
//   std::optional<std::string> text = writeJson(doc, kMaxJsonDepth);
//
// Numbers are never turned into binary doubles on the way in: an integer that fits 64 bits
// becomes an integer value, exactly as RapidJSON makes it (Int, Uint, Int64, Uint64), and every
// other number (a fraction, an exponent, a larger integer) becomes a string value holding the
// number's own text. Readers that accept numbers as text (money, dates, the transfer fields)
// therefore convert the client's own digits, and no number can reach the library's
// full-precision conversion (which crashes on some inputs in the distribution's version).
// Written back with writeJson, such a number is a JSON string holding its digits.
//
// Every document, reader and writer of the program's JSON is made on JsonAllocator: the
// library's own allocator answers null when memory runs out, and the library then writes
// through it. Ours throws std::bad_alloc instead, which costs the request, never the process.

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::rest {

//! The library's allocator concept over malloc, throwing std::bad_alloc where malloc fails.
//! Asked for nothing, it answers null, as the library expects.
class JsonAllocator {
public:
    static const bool kNeedFree = true;
    void* Malloc(std::size_t size);
    void* Realloc(void* original, std::size_t originalSize, std::size_t newSize);
    static void Free(void* block) noexcept;
};

using JsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JsonAllocator>,
                               JsonAllocator>;
using JsonValue = JsonDocument::ValueType;
using JsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonAllocator>;
using JsonWriter =
    rapidjson::Writer<JsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator>;

//! For tests of what running out of memory does: after `successes` more blocks, the next block
//! JsonAllocator is asked for, on any thread, fails as if memory had run out (once). A negative
//! value takes a failure back that has not happened yet.
void failJsonAllocationAfter(long successes);

//! How deep a request body may nest arrays and objects. The deepest body the suite's clients
//! send (a DAV list with its items, inside "_parameters") nests ten levels.
constexpr std::size_t kMaxJsonDepth = 64;

//! NoMemory: parsed inside a listener's handler, the value did not fit the request's budget
//! (see BodyBudget.h); the request may succeed later.
enum class JsonStatus { Ok, Invalid, TooDeep, NoMemory };

struct JsonResult {
    JsonStatus status = JsonStatus::Ok;
    std::size_t offset = 0;  //!< where the text went wrong
    std::string message;     //!< empty when Ok
};

//! Parses text (one JSON value, UTF-8, white space around it allowed) into doc, decoding its
//! strings where they lie: text is overwritten and must outlive doc, and no string is copied.
//! A NUL byte anywhere in text makes it invalid (JSON has none outside escapes), so nothing
//! after one is ever ignored. maxDepth 0 means no bound; parsing is iterative either way, so
//! depth never grows the call stack. On failure doc holds nothing useful. Four bytes of room
//! after the text's end spare a copy of it (see HttpParser, which leaves them). Memory that runs
//! out throws std::bad_alloc (doc then holds nothing useful); within a listener's handler, a
//! document beyond the request's budget is NoMemory instead.
JsonResult parseJsonInPlace(std::string& text, JsonDocument& doc, std::size_t maxDepth);

//! The same for text that must stay as it is: strings are copied into doc.
JsonResult parseJson(std::string_view text, JsonDocument& doc, std::size_t maxDepth);

//! The JSON text of a value; nothing when it nests deeper than maxDepth (0: no bound) or holds
//! a number JSON cannot write (NaN, infinity).
std::optional<std::string> writeJson(const JsonValue& value, std::size_t maxDepth);

}  // namespace platform::rest
