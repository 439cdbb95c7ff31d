#pragma once

// How a dataset keeps its rows: each row is one fixed-size block laid out from the field
// definitions (a null bitmap, an "assigned" bitmap, then the values at their natural sizes,
// texts as std::string), and the blocks sit in chunks that never move, so a dataset of 100,000
// rows makes a few hundred allocations rather than one per value. Only the dataset layer uses
// this header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

namespace platform::dataset::detail {

enum class SlotKind : uint8_t { Bool, Int32, Int64, Double, String };

//! The value converted to the field's own type, cut to its size or rounded to its scale;
//! throws dataset::Error when it does not convert or does not fit. A null stays null.
Value coerce(const FieldDef& def, Value value);

//! Where each field of a row lives. Immutable once built.
class RowLayout {
public:
    explicit RowLayout(FieldDefs defs);

    const FieldDefs& defs() const { return m_defs; }
    size_t fieldCount() const { return m_defs.size(); }
    size_t rowSize() const { return m_rowSize; }
    SlotKind kind(size_t f) const { return m_kind[f]; }
    FieldType type(size_t f) const { return m_type[f]; }
    //! The text size limit of a field (0: none).
    int size(size_t f) const { return m_size[f]; }
    //! The fields that must not be null when a row is posted.
    const std::vector<size_t>& required() const { return m_required; }

    //! Makes an empty row in raw memory: every field null and not assigned.
    void construct(std::byte* row) const;
    //! Makes a constructed row empty again.
    void reset(std::byte* row) const;
    void destroy(std::byte* row) const noexcept;
    void copyConstruct(std::byte* dst, const std::byte* src) const;
    void moveConstruct(std::byte* dst, std::byte* src) const noexcept;
    void copyAssign(std::byte* dst, const std::byte* src) const;
    void moveAssign(std::byte* dst, std::byte* src) const noexcept;

    bool isNull(const std::byte* row, size_t f) const { return bit(row, f); }
    void setNull(std::byte* row, size_t f, bool null) const { setBit(row, f, null); }
    //! Whether the field was given a value since the row was made (an insert writes these).
    bool assigned(const std::byte* row, size_t f) const { return bit(row, m_defs.size() + f); }
    void setAssigned(std::byte* row, size_t f) const { setBit(row, m_defs.size() + f, true); }
    void clearAssigned(std::byte* row) const;

    //! Where a field sits in a row, for scans that read one field of many rows.
    size_t offset(size_t f) const { return m_offset[f]; }
    template <typename T>
    T& slot(std::byte* row, size_t f) const {
        return *reinterpret_cast<T*>(row + m_offset[f]);
    }
    template <typename T>
    const T& slot(const std::byte* row, size_t f) const {
        return *reinterpret_cast<const T*>(row + m_offset[f]);
    }

    //! The field's value (null when null).
    Value get(const std::byte* row, size_t f) const;
    //! Stores a value already coerced to the field's type (or null) and marks it assigned.
    void put(std::byte* row, size_t f, Value&& value) const;
    bool equal(const std::byte* a, const std::byte* b, size_t f) const;
    //! Order of two rows on one field: nulls first, texts by their bytes.
    int compare(const std::byte* a, const std::byte* b, size_t f) const;

private:
    bool bit(const std::byte* row, size_t i) const {
        return (static_cast<unsigned>(row[i / 8]) >> (i % 8)) & 1u;
    }
    void setBit(std::byte* row, size_t i, bool on) const {
        auto mask = static_cast<std::byte>(1u << (i % 8));
        row[i / 8] = on ? (row[i / 8] | mask) : (row[i / 8] & ~mask);
    }

    // Copies everything but the strings (which sit together in [m_stringsBegin, m_stringsEnd)).
    void copyPlain(std::byte* dst, const std::byte* src) const;

    FieldDefs m_defs;
    std::vector<uint32_t> m_offset;
    std::vector<SlotKind> m_kind;
    std::vector<FieldType> m_type;
    std::vector<int> m_size;
    std::vector<size_t> m_required;
    std::vector<size_t> m_strings;   // fields held as std::string
    std::vector<std::byte> m_empty;  // an empty row's bytes (strings aside)
    size_t m_bitmapBytes = 0;
    size_t m_stringsBegin = 0, m_stringsEnd = 0;
    size_t m_rowSize = 0;
};

//! One row owned on its own: an edit buffer, or the original of a changed row.
class RowBuffer {
public:
    RowBuffer() = default;
    //! An empty row.
    explicit RowBuffer(std::shared_ptr<const RowLayout> layout);
    //! A copy of a row.
    RowBuffer(std::shared_ptr<const RowLayout> layout, const std::byte* source);
    ~RowBuffer();
    RowBuffer(RowBuffer&& other) noexcept;
    RowBuffer& operator=(RowBuffer&& other) noexcept;
    RowBuffer(const RowBuffer&) = delete;
    RowBuffer& operator=(const RowBuffer&) = delete;

    explicit operator bool() const { return m_data != nullptr; }
    const RowLayout* layout() const { return m_layout.get(); }
    std::byte* data() { return m_data.get(); }
    const std::byte* data() const { return m_data.get(); }

private:
    void reset() noexcept;
    std::shared_ptr<const RowLayout> m_layout;
    std::unique_ptr<std::byte[]> m_data;
};

//! Rows addressed by a dense id, in chunks that never move.
class RowStore {
public:
    RowStore() = default;
    explicit RowStore(std::shared_ptr<const RowLayout> layout);
    ~RowStore();
    RowStore(RowStore&& other) noexcept;
    RowStore& operator=(RowStore&& other) noexcept;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    const std::shared_ptr<const RowLayout>& layout() const { return m_layout; }
    size_t size() const { return m_count; }
    std::byte* at(uint32_t id) {
        return m_chunks[id >> m_chunkShift].get() + (id & (m_chunkRows - 1)) * m_rowSize;
    }
    const std::byte* at(uint32_t id) const {
        return m_chunks[id >> m_chunkShift].get() + (id & (m_chunkRows - 1)) * m_rowSize;
    }
    //! Finds rows by id without going back to the store: for scans over many rows.
    struct Addresser {
        const std::unique_ptr<std::byte[]>* chunks;
        unsigned shift;
        size_t mask;
        size_t rowSize;
        const std::byte* at(uint32_t id) const {
            return chunks[id >> shift].get() + (id & mask) * rowSize;
        }
    };
    Addresser addresser() const {
        return {m_chunks.data(), m_chunkShift, m_chunkRows - 1, m_rowSize};
    }
    //! Adds a row moved out of `source` (left empty but alive); returns its id.
    uint32_t appendMoved(std::byte* source);
    //! Adds a copy of a row; returns its id.
    uint32_t appendCopy(const std::byte* source);
    //! Adds an empty row; returns its id.
    uint32_t appendEmpty();
    //! Destroys the last row.
    void popBack() noexcept;
    void clear() noexcept;

private:
    std::byte* grow();

    std::shared_ptr<const RowLayout> m_layout;
    std::vector<std::unique_ptr<std::byte[]>> m_chunks;
    size_t m_rowSize = 0;
    size_t m_chunkRows = 1;
    unsigned m_chunkShift = 0;
    size_t m_count = 0;
};

}  // namespace platform::dataset::detail
