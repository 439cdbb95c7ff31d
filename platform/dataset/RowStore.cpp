/*
 * Stores dataset rows as raw byte blocks: RowLayout turns a field list into a fixed row of slots
 * behind a bitmap of null bits (fields 0..n-1) and assigned bits (n..2n-1), and builds, copies,
 * moves and destroys the std::string slots that live inside those bytes. coerce converts a Value
 * to a field's type, checking ranges and cutting text, before it reaches a slot. RowBuffer owns a
 * single row and RowStore appends rows into fixed chunks. A row's bytes must go through construct
 * or a copy/move construct before any string slot is used, and through destroy before the memory
 * is freed.
 */
#include "platform/dataset/RowStore.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/dataset/Error.h"

namespace platform::dataset::detail {

namespace {

// The storage of each field type.
SlotKind kindOf(FieldType type) {
    // A type outside the listed cases falls through to the string slot below.
    switch (type) {
        case FieldType::Boolean:
            return SlotKind::Bool;
        case FieldType::Integer:
            return SlotKind::Int32;
        case FieldType::LargeInt:
        case FieldType::Currency:
        case FieldType::Decimal:
            return SlotKind::Int64;
        case FieldType::Float:
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
            return SlotKind::Double;
        case FieldType::Text:
        case FieldType::Memo:
        case FieldType::Blob:
            return SlotKind::String;
    }
    return SlotKind::String;
}

size_t sizeOf(SlotKind k) {
    // Indexed by the SlotKind's numeric value, so this order must follow the enum's: Bool, Int32,
    // Int64, Double, String.
    static const size_t kSizes[] = {1, 4, 8, 8, sizeof(std::string)};
    return kSizes[static_cast<size_t>(k)];
}

// Cuts a UTF-8 text to at most `max` UTF-16 code units, the way the system counts
// characters, without splitting a character.
void cutToUnits(std::string& s, size_t max) {
    // Example: "aé😀" with max 3: 'a' gives 1 unit, 'é' (2 bytes) gives 2, the 4-byte emoji gives 4
    // > 3, so the text is cut at byte 3, leaving "aé".
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        units += bytes == 4 ? 2 : 1;
        if (units > max) {
            s.resize(i);
            return;
        }
        i += bytes;
    }
}

// trunc goes toward zero and the time keeps the fraction's magnitude: -1.25 gives date -1 and time
// 0.25.
DateTime datePart(DateTime v) { return std::trunc(v); }
DateTime timePart(DateTime v) { return std::fabs(v - std::trunc(v)); }

template <typename T>
int cmp(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

Value coerce(const FieldDef& def, Value value) {
    // A value already of the field's own kind passes as it is (no copy of its text).
    const ValueType have = value.type();
    // A null stays null for every field type.
    if (have == ValueType::Null) return value;
    switch (def.type) {
        case FieldType::Integer: {
            int64_t v = value.asInt64();
            // Example: 3000000000 fits in int64 but exceeds int32, so it throws instead of
            // wrapping.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                throw Error("Value " + std::to_string(v) + " is out of range for field " +
                            def.name);
            return have == ValueType::Integer ? std::move(value) : Value::integer(v);
        }
        case FieldType::LargeInt:
            return have == ValueType::Integer ? std::move(value) : Value::integer(value.asInt64());
        case FieldType::Float:
            return have == ValueType::Float ? std::move(value) : Value::number(value.asDouble());
        case FieldType::Currency:
            return have == ValueType::Currency ? std::move(value)
                                               : Value::currency(value.asCurrency());
        case FieldType::Decimal: {
            Decimal d = value.asDecimal(def.scale);
            // Precision 0 means 18 digits, which skips the check. With precision 5 and scale 2,
            // 999.99 (raw 99999) passes and 1234.56 (raw 123456 ≥ 10^5) throws.
            const int precision = def.precision > 0 ? def.precision : 18;
            if (precision < 18 && (d.raw >= pow10i(precision) || d.raw <= -pow10i(precision)))
                throw Error("Value " + formatDecimal(d.raw, d.scale) +
                            " is out of range for field " + def.name);
            return Value::decimal(d.raw, d.scale);
        }
        case FieldType::Boolean:
            return have == ValueType::Boolean ? std::move(value)
                                              : Value::boolean(value.asBoolean());
        case FieldType::Text:
        case FieldType::Memo: {
            if (have != ValueType::Text) value = Value::text(value.asString());
            // Only Text with a positive size is cut, counted in UTF-16 units; Memo is never cut.
            if (def.type == FieldType::Text && def.size > 0)
                cutToUnits(*value.textIf(), static_cast<size_t>(def.size));
            return value;
        }
        case FieldType::Blob: {
            if (have == ValueType::Blob) return value;
            // Moves the text's bytes into the blob instead of copying them.
            if (std::string* s = value.textIf()) return Value::blob(std::move(*s));
            return Value::blob(value.asString());
        }
        case FieldType::Date:
            // Date and Time always build a new Value, dropping the part of the date-time they do
            // not keep.
            return Value::date(datePart(value.asDateTime()));
        case FieldType::Time:
            return Value::time(timePart(value.asDateTime()));
        case FieldType::DateTime:
            return have == ValueType::DateTime ? std::move(value)
                                               : Value::dateTime(value.asDateTime());
    }
    return value;
}

RowLayout::RowLayout(FieldDefs defs) : m_defs(std::move(defs)) {
    const size_t n = m_defs.size();
    // Two bits per field. For example, 3 fields need 6 bits, so 1 byte, and the slots then start
    // at offset 8.
    m_bitmapBytes = (2 * n + 7) / 8;
    m_offset.resize(n);
    m_kind.resize(n);
    for (size_t f = 0; f < n; ++f) {
        m_kind[f] = kindOf(m_defs[f].type);
        m_type.push_back(m_defs[f].type);
        // Only Text records its size limit; every other type records 0.
        m_size.push_back(m_defs[f].type == FieldType::Text ? m_defs[f].size : 0);
        if (m_defs[f].required) m_required.push_back(f);
    }
    // Largest alignment first, so that no slot needs padding.
    size_t offset = (m_bitmapBytes + 7) / 8 * 8;
    // Placing the strings first makes them one contiguous range [m_stringsBegin, m_stringsEnd),
    // which copyPlain skips over.
    m_stringsBegin = offset;
    for (SlotKind k :
         {SlotKind::String, SlotKind::Int64, SlotKind::Double, SlotKind::Int32, SlotKind::Bool}) {
        for (size_t f = 0; f < n; ++f) {
            if (m_kind[f] != k) continue;
            m_offset[f] = static_cast<uint32_t>(offset);
            offset += sizeOf(k);
            if (k == SlotKind::String) m_strings.push_back(f);
        }
        if (k == SlotKind::String) m_stringsEnd = offset;
    }
    // Example with Integer, LargeInt and Boolean fields: the bitmap takes 1 byte and slots start
    // at 8, Int64 sits at 8, Int32 at 16 and Bool at 20, so the row is 21 bytes rounded up to 24.
    m_rowSize = (offset + 7) / 8 * 8;
    // A layout with no fields still gets an 8-byte row.
    if (m_rowSize == 0) m_rowSize = 8;
    // The bytes of an empty row (every field null), copied into each new row.
    m_empty.assign(m_rowSize, std::byte{0});
    // Every null bit is set and every assigned bit is clear, so a fresh row reads as all null and
    // untouched.
    for (size_t f = 0; f < n; ++f) setBit(m_empty.data(), f, true);
}

void RowLayout::construct(std::byte* row) const {
    std::memcpy(row, m_empty.data(), m_rowSize);
    // The zero bytes copied into a string slot are not a valid std::string, so each one is built
    // in place over them.
    for (size_t f : m_strings) new (row + m_offset[f]) std::string();
}

void RowLayout::reset(std::byte* row) const {
    // Clearing keeps each string alive (and its capacity) while copyPlain restores the bitmap and
    // scalar slots from the empty row.
    for (size_t f : m_strings) slot<std::string>(row, f).clear();
    copyPlain(row, m_empty.data());
}

void RowLayout::destroy(std::byte* row) const noexcept {
    for (size_t f : m_strings) slot<std::string>(row, f).~basic_string();
}

void RowLayout::copyConstruct(std::byte* dst, const std::byte* src) const {
    // This bitwise copy also copies the source's string bytes; each string slot is then
    // overwritten by a real copy below.
    std::memcpy(dst, src, m_rowSize);
    size_t made = 0;
    try {
        for (; made < m_strings.size(); ++made) {
            size_t f = m_strings[made];
            new (dst + m_offset[f]) std::string(slot<std::string>(src, f));
        }
    } catch (...) {
        // Only the strings already built are destroyed. The remaining slots still hold bitwise
        // copies of the source's strings and must never be destroyed, so the caller must treat dst
        // as unconstructed.
        for (size_t k = 0; k < made; ++k) slot<std::string>(dst, m_strings[k]).~basic_string();
        throw;
    }
}

void RowLayout::moveConstruct(std::byte* dst, std::byte* src) const noexcept {
    std::memcpy(dst, src, m_rowSize);
    // The source strings are left moved-from but still constructed, so the source row still needs
    // destroy.
    for (size_t f : m_strings)
        new (dst + m_offset[f]) std::string(std::move(slot<std::string>(src, f)));
}

void RowLayout::copyPlain(std::byte* dst, const std::byte* src) const {
    std::memcpy(dst, src, m_stringsBegin);
    std::memcpy(dst + m_stringsEnd, src + m_stringsEnd, m_rowSize - m_stringsEnd);
}

void RowLayout::copyAssign(std::byte* dst, const std::byte* src) const {
    // dst must already be constructed; strings are assigned first, then copyPlain copies the
    // bitmap and scalar slots.
    for (size_t f : m_strings) slot<std::string>(dst, f) = slot<std::string>(src, f);
    copyPlain(dst, src);
}

void RowLayout::moveAssign(std::byte* dst, std::byte* src) const noexcept {
    for (size_t f : m_strings) slot<std::string>(dst, f) = std::move(slot<std::string>(src, f));
    copyPlain(dst, src);
}

void RowLayout::clearAssigned(std::byte* row) const {
    // The assigned bits sit after the n null bits, at n + f.
    for (size_t f = 0; f < m_defs.size(); ++f) setBit(row, m_defs.size() + f, false);
}

Value RowLayout::get(const std::byte* row, size_t f) const {
    // The null bit is checked first, so a null slot's stored bytes are never read.
    if (isNull(row, f)) return Value();
    const FieldDef& d = m_defs[f];
    switch (d.type) {
        case FieldType::Integer:
            return Value::integer(slot<int32_t>(row, f));
        case FieldType::LargeInt:
            return Value::integer(slot<int64_t>(row, f));
        case FieldType::Currency:
            return Value::currency(Currency::fromRaw(slot<int64_t>(row, f)));
        case FieldType::Decimal:
            // The stored integer is raw at the field's scale, which comes from the FieldDef rather
            // than the row.
            return Value::decimal(slot<int64_t>(row, f), d.scale);
        case FieldType::Float:
            return Value::number(slot<double>(row, f));
        case FieldType::Date:
            return Value::date(slot<double>(row, f));
        case FieldType::Time:
            return Value::time(slot<double>(row, f));
        case FieldType::DateTime:
            return Value::dateTime(slot<double>(row, f));
        case FieldType::Boolean:
            return Value::boolean(slot<bool>(row, f));
        case FieldType::Text:
        case FieldType::Memo:
            return Value::text(slot<std::string>(row, f));
        case FieldType::Blob:
            return Value::blob(slot<std::string>(row, f));
    }
    return Value();
}

void RowLayout::put(std::byte* row, size_t f, Value&& value) const {
    // A write marks the field assigned even when the value is null.
    setAssigned(row, f);
    if (value.isNull()) {
        setNull(row, f, true);
        // The null bit is set and the old text is dropped, so a null string slot holds no stale
        // text.
        if (m_kind[f] == SlotKind::String) slot<std::string>(row, f).clear();
        return;
    }
    const FieldDef& d = m_defs[f];
    switch (d.type) {
        case FieldType::Integer:
            // No range check or text cutting happens here; that work lives in coerce.
            slot<int32_t>(row, f) = static_cast<int32_t>(value.asInt64());
            break;
        case FieldType::LargeInt:
            slot<int64_t>(row, f) = value.asInt64();
            break;
        case FieldType::Currency:
            slot<int64_t>(row, f) = value.asCurrency().raw();
            break;
        case FieldType::Decimal:
            slot<int64_t>(row, f) = value.asDecimal(d.scale).raw;
            break;
        case FieldType::Float:
            slot<double>(row, f) = value.asDouble();
            break;
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
            slot<double>(row, f) = value.asDateTime();
            break;
        case FieldType::Boolean:
            slot<bool>(row, f) = value.asBoolean();
            break;
        case FieldType::Text:
        case FieldType::Memo:
        case FieldType::Blob: {
            std::string* s = value.textIf();
            slot<std::string>(row, f) = s ? std::move(*s) : value.asString();
            break;
        }
    }
    setNull(row, f, false);
}

bool RowLayout::equal(const std::byte* a, const std::byte* b, size_t f) const {
    bool na = isNull(a, f), nb = isNull(b, f);
    // Two nulls are equal, and a null never equals a value.
    if (na || nb) return na == nb;
    switch (m_kind[f]) {
        case SlotKind::Bool:
            return slot<bool>(a, f) == slot<bool>(b, f);
        case SlotKind::Int32:
            return slot<int32_t>(a, f) == slot<int32_t>(b, f);
        case SlotKind::Int64:
            return slot<int64_t>(a, f) == slot<int64_t>(b, f);
        case SlotKind::Double:
            return slot<double>(a, f) == slot<double>(b, f);
        case SlotKind::String:
            return slot<std::string>(a, f) == slot<std::string>(b, f);
    }
    return false;
}

int RowLayout::compare(const std::byte* a, const std::byte* b, size_t f) const {
    bool na = isNull(a, f), nb = isNull(b, f);
    // Null sorts before any value.
    if (na || nb) return na == nb ? 0 : na ? -1 : 1;
    switch (m_kind[f]) {
        case SlotKind::Bool:
            return cmp(slot<bool>(a, f), slot<bool>(b, f));
        case SlotKind::Int32:
            return cmp(slot<int32_t>(a, f), slot<int32_t>(b, f));
        case SlotKind::Int64:
            return cmp(slot<int64_t>(a, f), slot<int64_t>(b, f));
        case SlotKind::Double:
            return cmp(slot<double>(a, f), slot<double>(b, f));
        case SlotKind::String: {
            // std::string::compare orders by raw bytes, not by any locale.
            int c = slot<std::string>(a, f).compare(slot<std::string>(b, f));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

RowBuffer::RowBuffer(std::shared_ptr<const RowLayout> layout)
    : m_layout(std::move(layout)), m_data(new std::byte[m_layout->rowSize()]) {
    m_layout->construct(m_data.get());
}

RowBuffer::RowBuffer(std::shared_ptr<const RowLayout> layout, const std::byte* source)
    : m_layout(std::move(layout)), m_data(new std::byte[m_layout->rowSize()]) {
    try {
        m_layout->copyConstruct(m_data.get(), source);
    } catch (...) {
        // m_data is cleared so that reset() in the destructor does not destroy strings that
        // copyConstruct already cleaned up.
        m_data.reset();
        throw;
    }
}

RowBuffer::~RowBuffer() { reset(); }

RowBuffer::RowBuffer(RowBuffer&& other) noexcept
    : m_layout(std::move(other.m_layout)), m_data(std::move(other.m_data)) {}

RowBuffer& RowBuffer::operator=(RowBuffer&& other) noexcept {
    if (this != &other) {
        reset();
        m_layout = std::move(other.m_layout);
        m_data = std::move(other.m_data);
    }
    return *this;
}

void RowBuffer::reset() noexcept {
    // A moved-from buffer has no data and no layout, so it skips destroy.
    if (m_data) m_layout->destroy(m_data.get());
    m_data.reset();
    m_layout.reset();
}

// ---------------------------------------------------------------------------------------------

RowStore::RowStore(std::shared_ptr<const RowLayout> layout)
    : m_layout(std::move(layout)), m_rowSize(m_layout->rowSize()) {
    // Chunks of about 64 KiB: few allocations, and a chunk stays cheap when a table is small.
    // A power of two of rows, so that finding a row is a shift and a mask.
    m_chunkShift = 4;
    while ((size_t{1} << (m_chunkShift + 1)) * m_rowSize <= 64 * 1024) ++m_chunkShift;
    // Example: with a 24-byte row the loop stops at a shift of 11, giving 2048 rows and 49152
    // bytes per chunk. The shift never goes below 4, so a chunk holds at least 16 rows however
    // large they are.
    m_chunkRows = size_t{1} << m_chunkShift;
}

RowStore::~RowStore() { clear(); }

RowStore::RowStore(RowStore&& other) noexcept
    : m_layout(std::move(other.m_layout)),
      m_chunks(std::move(other.m_chunks)),
      m_rowSize(other.m_rowSize),
      m_chunkRows(other.m_chunkRows),
      m_chunkShift(other.m_chunkShift),
      m_count(other.m_count) {
    // The source is emptied so that its destructor destroys no rows it no longer owns.
    other.m_count = 0;
    other.m_chunks.clear();
}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
    if (this != &other) {
        // This store's own rows are destroyed before the other's chunks are taken.
        clear();
        m_layout = std::move(other.m_layout);
        m_chunks = std::move(other.m_chunks);
        m_rowSize = other.m_rowSize;
        m_chunkRows = other.m_chunkRows;
        m_chunkShift = other.m_chunkShift;
        m_count = other.m_count;
        other.m_count = 0;
        other.m_chunks.clear();
    }
    return *this;
}

std::byte* RowStore::grow() {
    // Row ids are uint32_t, which caps the count.
    if (m_count >= std::numeric_limits<uint32_t>::max()) throw Error("Too many rows in a dataset");
    // A chunk is added only when every existing chunk is full. Chunks are separate blocks that are
    // never reallocated, so pointers to stored rows stay valid as the store grows.
    if (m_count == m_chunks.size() * m_chunkRows)
        m_chunks.emplace_back(new std::byte[m_chunkRows * m_rowSize]);
    return at(static_cast<uint32_t>(m_count));
}

uint32_t RowStore::appendMoved(std::byte* source) {
    // grow does not count the row; m_count rises only after the slot is constructed, so a throwing
    // copy leaves the store as it was.
    std::byte* row = grow();
    m_layout->moveConstruct(row, source);
    return static_cast<uint32_t>(m_count++);
}

uint32_t RowStore::appendCopy(const std::byte* source) {
    std::byte* row = grow();
    m_layout->copyConstruct(row, source);
    return static_cast<uint32_t>(m_count++);
}

uint32_t RowStore::appendEmpty() {
    std::byte* row = grow();
    m_layout->construct(row);
    return static_cast<uint32_t>(m_count++);
}

void RowStore::popBack() noexcept {
    if (m_count == 0) return;
    --m_count;
    // Only the row's strings are freed; its chunk stays allocated for the next append.
    m_layout->destroy(at(static_cast<uint32_t>(m_count)));
}

void RowStore::clear() noexcept {
    // A moved-from store has no layout and no rows, so there is nothing to destroy.
    if (m_layout)
        for (size_t i = 0; i < m_count; ++i) m_layout->destroy(at(static_cast<uint32_t>(i)));
    m_count = 0;
    m_chunks.clear();
}

}  // namespace platform::dataset::detail
