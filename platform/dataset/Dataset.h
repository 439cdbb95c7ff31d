#pragma once

// An in-memory table with a cursor: typed fields, rows, insert/edit/post/cancel/delete with a
// change log, a filter, an index order and the events the data modules bind.
//
//   Dataset ds;
//   ds.fieldDefs().add("IDGRUPO", FieldType::Integer);
//   ds.fieldDefs().add("DESCRICAO", FieldType::Text, 250);
//   ds.createDataset();                        // open and empty
//   ds.setIndexFieldNames("IDGRUPO");          // ascending, stable
//   ds.appendRecord({5, "PIZZA"});
//   ds.appendRecord({2, "SUCO"});
//   for (ds.first(); !ds.eof(); ds.next()) print(ds.field("DESCRICAO").asString());  // SUCO, PIZZA
//   ds.locate("DESCRICAO", "pi", {.caseInsensitive = true, .partialKey = true});
//
// States: Inactive (closed), Browse, Edit, Insert, and Filter while a filter looks at a row.
// Moving the cursor while editing posts a modified row and cancels an unmodified one.
//
// Events run in this order: open: beforeOpen, afterOpen, afterScroll;
// insert/append: beforeInsert, onNewRecord, afterInsert, afterScroll; edit: beforeEdit,
// afterEdit; post: beforePost, afterPost; cancel: beforeCancel, afterCancel; delete:
// beforeDelete, afterDelete, afterScroll; close: beforeClose, afterClose. A "before" handler
// that throws stops the operation and leaves the dataset as it was (a throwing beforePost
// leaves the row in edit); a throwing onNewRecord abandons the new row. Handlers may call the
// dataset again; events nest at most kMaxEventDepth deep, then the call throws.
//
// Change log: inserted, modified and deleted rows with their original values, kept until
// mergeChangeLog() (the changes become the data) or cancelUpdates() (the data goes back).
// A provider applies them to a table (see ClientDataset).
//
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dataset/Field.h"
#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Params.h"
#include "platform/dataset/RowStore.h"
#include "platform/dataset/Value.h"

namespace platform::dataset {

enum class DatasetState { Inactive, Browse, Edit, Insert, Filter };
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

//! A row's identity in its dataset: stable while the row lives, across index and filter
//! changes; ids are reused only after mergeChangeLog, cancelUpdates, clear or close.
using RecordId = uint32_t;

struct DatasetEvents {
    using Handler = std::function<void(class Dataset&)>;
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, onNewRecord, afterInsert;
    Handler beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete, afterScroll;
};

struct LocateOptions {
    //! Texts compare without regard to case (Latin letters with accents too).
    bool caseInsensitive = false;
    //! A text key matches the fields that start with it.
    bool partialKey = false;
};

class Dataset {
public:
    static constexpr int kMaxEventDepth = 32;

    Dataset();
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // --- Structure -----------------------------------------------------------------------

    //! The definitions createDataset builds from; a provider replaces them when it opens.
    FieldDefs& fieldDefs() { return m_fieldDefs; }
    const FieldDefs& fieldDefs() const { return m_fieldDefs; }
    //! Builds an empty table from fieldDefs() and opens it (closing it first when open);
    //! throws dataset::Error when there are no definitions.
    void createDataset();
    size_t fieldCount() const { return m_fields.size(); }
    //! The field of that name (without regard to case); throws dataset::Error when there is none.
    Field& field(std::string_view name);
    const Field& field(std::string_view name) const;
    Field& field(size_t index);
    const Field& field(size_t index) const;
    Field* findField(std::string_view name);
    const Field* findField(std::string_view name) const;

    // --- Opening -------------------------------------------------------------------------

    //! Opens the dataset: a plain dataset shows the rows it kept when closed; subclasses load
    //! theirs. A failure leaves it closed.
    void open();
    //! Closes it, dropping an unposted row. A plain dataset keeps its structure and rows.
    void close();
    bool active() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // --- Cursor --------------------------------------------------------------------------

    void first();
    void last();
    void next() {
        // The walk over the rows, kept short: browsing, a next row, nobody to tell.
        if (m_state == DatasetState::Browse && m_pos + 1 < m_view.size() && !m_events.afterScroll) {
            ++m_pos;
            m_bof = m_eof = false;
            return;
        }
        nextRow();
    }
    void prior();
    //! True after next() on the last row, or when there is no row.
    bool eof() const { return m_state == DatasetState::Inactive || m_view.empty() || m_eof; }
    //! True after first() or prior() on the first row, or when there is no row.
    bool bof() const { return m_state == DatasetState::Inactive || m_view.empty() || m_bof; }
    bool isEmpty() const;
    //! Rows visible through the filter.
    size_t recordCount() const;
    //! Position of the current row, from 1; 0 when there is none or a new row is being inserted.
    size_t recNo() const;
    //! Moves to a position from 1 (clamped to the rows there are).
    void setRecNo(size_t recNo);
    //! The current row's id; throws when there is none.
    RecordId currentRecord() const;
    //! Moves to the row with that id; false when it is not visible.
    bool gotoRecord(RecordId id);

    //! Moves to the first row (in the current order) whose fields equal the values; false and
    //! no move when there is none. Fields are a list "A;B" with one value each; a null value
    //! matches a null field.
    bool locate(std::string_view fields, const std::vector<Value>& values,
                LocateOptions options = {});
    bool locate(std::string_view field, const Value& value, LocateOptions options = {}) {
        return locate(field, std::vector<Value>{value}, options);
    }
    //! The value of `resultField` in the first row whose key fields equal the values, without
    //! moving the cursor; null when there is none.
    Value lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                 std::string_view resultField) const;

    //! The value of a field in the row at a position from 0 in the current order, without
    //! moving the cursor (for readers such as a report); null past the end.
    Value valueAt(size_t position, size_t field) const;

    // --- Editing -------------------------------------------------------------------------

    //! A new row after the last one.
    void append();
    //! A new row before the current one.
    void insert();
    //! Edits the current row (inserts one when there is none).
    void edit();
    //! Stores the row being edited or inserted; throws when a required field is null.
    void post();
    void cancel();
    //! Deletes the current row (cancels a row being inserted); throws when there is none.
    void remove();
    //! Whether a field was set since edit, insert or append.
    bool modified() const { return m_modified; }
    //! Posts a row being edited or inserted when a field was set, cancels it otherwise; what
    //! moving the cursor does first.
    void checkBrowseMode();

    //! append(), then the values to the fields in order, then post(); on a failure the new row
    //! is cancelled and the failure passes on.
    void appendRecord(const std::vector<Value>& values);
    //! The values of the fields of a list "A;B" (all fields for an empty list) in the current row.
    std::vector<Value> values(std::string_view fields = {}) const;
    //! Sets the fields of a list (all fields for an empty list) from values in order; the
    //! dataset must be in edit or insert mode.
    void setValues(std::string_view fields, const std::vector<Value>& values);
    //! Sets every field that `source` also has (by name, without regard to case) from the
    //! source's current row; returns how many. The dataset must be in edit or insert mode.
    size_t assignFieldsByName(const Dataset& source);

    // --- Change log ----------------------------------------------------------------------

    //! Whether changes are logged (on by default); off, they only change the data.
    bool logChanges() const { return m_logChanges; }
    void setLogChanges(bool on) { m_logChanges = on; }
    //! Rows inserted, modified or deleted and not yet merged.
    size_t changeCount() const;
    UpdateStatus updateStatus() const;
    //! Changed rows in the order of their first change.
    std::vector<RecordId> changedRecords() const;
    UpdateStatus recordStatus(RecordId id) const;
    //! The current value of a field of a row (a deleted row keeps its last values).
    Value recordValue(RecordId id, size_t field) const;
    //! The value the row had when last merged (null for an inserted row).
    Value originalValue(RecordId id, size_t field) const;
    //! Whether the field of an inserted row was given a value.
    bool recordAssigned(RecordId id, size_t field) const;
    //! Makes every change part of the data and empties the log (posting a row being edited
    //! first, as moving the cursor would).
    void mergeChangeLog();
    //! Merges the changes of some rows only (the ones a provider applied).
    void mergeChangeLog(const std::vector<RecordId>& records);
    //! Undoes every logged change and empties the log (dropping a row being edited).
    void cancelUpdates();
    //! Removes every row and empties the log (no deletion is logged).
    void clear();

    // --- Filter and order ----------------------------------------------------------------

    //! Rows for which the predicate answers true are visible while filtered() is on. The
    //! predicate reads the candidate row through the fields (the dataset is in Filter state).
    void setFilter(std::function<bool(Dataset&)> predicate);
    //! A filter text: comparisons "FIELD op literal" joined by AND, op one of = <> < > <= >=,
    //! literal 'text' (a trailing * matches a prefix with = and <>), a number, TRUE, FALSE or
    //! NULL. Throws dataset::Error for text it cannot read. Replaces a predicate.
    void setFilterText(std::string_view filter);
    const std::string& filterText() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    //! Orders the rows by the fields of a list "A;B", ascending, equal keys in the order they
    //! came (nulls first); an empty list keeps the order of arrival. Throws dataset::Error for
    //! an unknown field when the dataset is open (when closed, at open).
    void setIndexFieldNames(std::string_view fields);
    const std::string& indexFieldNames() const { return m_indexFieldNames; }

    // --- Parameters, events, copies ------------------------------------------------------

    Params& params() { return m_params; }
    const Params& params() const { return m_params; }
    DatasetEvents& events() { return m_events; }

    //! Replaces this dataset's structure with the source's (field definitions only) and opens
    //! it empty.
    void copyStructure(const Dataset& source);
    //! Replaces structure and rows with the source's visible rows in its current order, as
    //! unchanged rows; opens it.
    void copyData(const Dataset& source);

protected:
    //! Loads the rows when the dataset opens; the default keeps the rows there are (and throws
    //! when there is no structure). A failure must leave the dataset without rows.
    virtual void openData();
    //! Drops what closing drops; the default keeps structure and rows.
    virtual void closeData() {}
    //! Replaces the structure (names made unique as "NAME_1") and drops every row.
    void setStructure(FieldDefs defs);
    //! Drops every row and the change log; keeps the structure.
    void dropRows();
    //! Adds an unchanged row from values already in the fields' types or convertible to them,
    //! running no event; the rows appear in order when loading ends.
    void loadRow(std::vector<Value>& values);
    //! Takes the structure and live rows of another dataset as unchanged rows: moved out of it
    //! (`take`, the source is left without rows) or copied.
    void adoptRows(Dataset& source, bool take);

private:
    friend class Field;  // reads and writes the current row
    // Counts nested events; throws past kMaxEventDepth.
    struct EventScope {
        Dataset& d;
        explicit EventScope(Dataset& dataset);
        ~EventScope() { --d.m_eventDepth; }
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;
    };
    class Matcher;

    const detail::RowLayout& layout() const { return *m_layout; }
    void activate(bool loadData);
    void bindLayout(std::shared_ptr<const detail::RowLayout> layout);
    void fire(const DatasetEvents::Handler& handler) {
        if (handler) fireHandler(handler);
    }
    void fireHandler(const DatasetEvents::Handler& handler);
    void requireActive() const;
    void requireEditing() const;
    void requireCanModify() const;
    void beginNewRow(bool appendAtEnd);
    void postInsert(bool visible);
    void postEdit(std::byte* edited, bool visible);
    void discardEdit();
    void nextRow();
    const std::byte* currentRow() const {
        return m_view.empty() ? nullptr : m_rows.at(m_view[m_pos]);
    }
    const std::byte* readRow() const {
        switch (m_state) {
            case DatasetState::Browse:
                return currentRow();
            case DatasetState::Edit:
                return m_edit.data();
            case DatasetState::Insert:
                return m_rows.at(m_newRow);
            case DatasetState::Filter:
                return m_filterRow;
            case DatasetState::Inactive:
                break;
        }
        throwClosed();
    }
    [[noreturn]] static void throwClosed();
    //! The row fields write to in edit or insert mode.
    std::byte* editRow() {
        return m_state == DatasetState::Insert ? m_rows.at(m_newRow) : m_edit.data();
    }
    void storeField(size_t f, Value&& value);
    bool passesFilter(const std::byte* row);
    int compareRows(const std::byte* a, const std::byte* b) const;
    size_t orderedPosition(RecordId id) const;
    void rebuildView(std::optional<RecordId> keep);
    void moveTo(size_t position);
    void resolveIndex();
    //! Frees the rows dropped for good; returns the old-to-new id map (empty when nothing moved).
    std::vector<RecordId> compact();
    std::optional<size_t> findPosition(std::string_view fields, const std::vector<Value>& values,
                                       LocateOptions options) const;
    Field& fieldAt(size_t index) const;

    FieldDefs m_fieldDefs;
    std::shared_ptr<const detail::RowLayout> m_layout;
    detail::RowStore m_rows;
    std::vector<uint8_t> m_status;  // a RecordState per row id
    std::unordered_map<RecordId, detail::RowBuffer> m_originals;
    std::vector<RecordId> m_log;      // ids in order of their first change (some may be undone)
    std::vector<RecordId> m_natural;  // every stored id in the order of arrival
    std::vector<RecordId> m_view;     // visible ids in the current order
    size_t m_pos = 0;
    bool m_bof = true, m_eof = true;
    DatasetState m_state = DatasetState::Inactive;
    detail::RowBuffer m_edit;  // the copy of the row being edited
    RecordId m_newRow = 0;     // the row being inserted: the last of the store, not yet visible
    bool m_modified = false;
    std::optional<RecordId> m_insertBefore;  // the row a new row goes before (none: at the end)
    size_t m_insertPos = 0;
    const std::byte* m_filterRow = nullptr;
    std::vector<std::unique_ptr<Field>> m_allFields;  // every Field ever made; never freed early
    std::vector<Field*> m_fields;                     // the bound ones, in column order
    std::string m_indexFieldNames;
    std::vector<size_t> m_indexFields;
    std::function<bool(Dataset&)> m_filter;
    std::string m_filterText;
    bool m_filtered = false;
    Params m_params;
    DatasetEvents m_events;
    bool m_readOnly = false;
    bool m_logChanges = true;
    int m_eventDepth = 0;
};

}  // namespace platform::dataset
