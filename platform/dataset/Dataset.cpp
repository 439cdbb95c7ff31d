// The dataset's structure, life cycle, editing and change log. The cursor, locate, filter and
// index order are in DatasetCursor.cpp.
//
// Rows live in a RowStore under dense ids; m_natural is the order of arrival (append at the
// end, insert before the current row), m_view the visible ids (filter applied, then the index
// order). A row being edited lives in m_edit until post() moves it into the store, so a failed
// post or a cancel leaves the stored row untouched; a row being inserted is made at the end of
// the store, outside every order, and only post() makes it a row of the dataset.

#include "platform/dataset/Dataset.h"

#include <algorithm>

#include "platform/dataset/Error.h"
#include "platform/dataset/RecordState.h"
#include "platform/text/Text.h"

namespace platform::dataset {

using detail::RowBuffer;
using detail::RowLayout;
using detail::RowStore;
using namespace detail;  // record states

// The depth is checked before it is raised, so a refused nesting leaves the count as it was.
Dataset::EventScope::EventScope(Dataset& dataset) : d(dataset) {
    if (d.m_eventDepth >= kMaxEventDepth)
        throw Error("Dataset events nested more than " + std::to_string(kMaxEventDepth) +
                    " deep: a handler keeps setting itself off");
    ++d.m_eventDepth;
}

namespace {

// Grows geometrically: reserving size() + 1 each time would copy the whole vector per row.
template <typename V>
[[gnu::noinline]] void grow(V& v) {
    // Capacity goes from 0 to 16, then 16 to 32, and so on.
    v.reserve(std::max<size_t>(16, v.capacity() * 2));
}
template <typename V>
inline void roomForOneMore(V& v) {
    // Growth happens only when the vector is full, so the push_back that follows cannot
    // reallocate; postInsert and beginNewRow rely on this to fail before any state changes.
    if (v.size() == v.capacity()) grow(v);
}

}  // namespace

Dataset::Dataset() = default;
Dataset::~Dataset() = default;

void Dataset::fireHandler(const DatasetEvents::Handler& handler) {
    // Handlers run inside an EventScope, so a handler that sets off another event counts toward
    // the nesting limit.
    EventScope scope(*this);
    handler(*this);
}

void Dataset::requireActive() const {
    if (m_state == DatasetState::Inactive)
        throw Error("Cannot perform this operation on a closed dataset");
}

void Dataset::requireEditing() const {
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        throw Error("Dataset not in edit or insert mode");
}

void Dataset::requireCanModify() const {
    // The checks run in this order: closed, then read-only, then a running filter.
    requireActive();
    if (m_readOnly) throw Error("Cannot modify a read-only dataset");
    if (m_state == DatasetState::Filter)
        throw Error("Cannot change a dataset while its filter runs");
}

// ---------------------------------------------------------------------------------------------
// Structure

Field* Dataset::findField(std::string_view name) {
    // Only bound fields are searched, by name ignoring case; the first in field order wins.
    for (Field* f : m_fields)
        if (text::equalsIgnoreCase(f->name(), name)) return f;
    return nullptr;
}

const Field* Dataset::findField(std::string_view name) const {
    return const_cast<Dataset*>(this)->findField(name);
}

Field& Dataset::field(std::string_view name) {
    if (Field* f = findField(name)) return *f;
    throw Error("Field '" + std::string(name) + "' not found");
}

const Field& Dataset::field(std::string_view name) const {
    return const_cast<Dataset*>(this)->field(name);
}

Field& Dataset::field(size_t index) { return fieldAt(index); }
const Field& Dataset::field(size_t index) const { return fieldAt(index); }

Field& Dataset::fieldAt(size_t index) const {
    if (index >= m_fields.size())
        throw Error("Field index " + std::to_string(index) + " out of range");
    return *m_fields[index];
}

// Field objects are matched by name and reused across structure changes, so references to a Field
// stay valid; fields the new layout lacks stay in m_allFields, unbound.
void Dataset::bindLayout(std::shared_ptr<const RowLayout> layout) {
    m_layout = std::move(layout);
    m_fieldDefs = m_layout->defs();
    for (auto& f : m_allFields) f->m_index = Field::kUnbound;
    m_fields.clear();
    for (size_t i = 0; i < m_fieldDefs.size(); ++i) {
        Field* field = nullptr;
        // The loop does not stop at a match, so of two names that are equal ignoring case, the
        // later one is bound.
        for (auto& f : m_allFields)
            if (text::equalsIgnoreCase(f->name(), m_fieldDefs[i].name)) field = f.get();
        if (!field) {
            m_allFields.push_back(std::unique_ptr<Field>(new Field(*this, m_fieldDefs[i].name)));
            field = m_allFields.back().get();
        }
        field->m_name = m_fieldDefs[i].name;
        field->m_index = i;
        m_fields.push_back(field);
    }
    m_indexFields.clear();
}

void Dataset::setStructure(FieldDefs defs) {
    FieldDefs unique;
    for (FieldDef def : defs) unique.addUnique(std::move(def));
    // A pending insert is popped from the old store before the store is replaced.
    discardEdit();
    dropRows();
    auto layout = std::make_shared<const RowLayout>(std::move(unique));
    m_rows = RowStore(layout);
    bindLayout(std::move(layout));
}

void Dataset::dropRows() {
    // Before any layout exists the store is left as it is; in every case the cursor ends on an
    // empty view with both ends set.
    if (m_layout) m_rows = RowStore(m_layout);
    m_status.clear();
    m_originals.clear();
    m_log.clear();
    m_natural.clear();
    m_view.clear();
    m_pos = 0;
    m_bof = m_eof = true;
}

void Dataset::createDataset() {
    // activate(false) never calls openData, so a client dataset made this way runs no provider
    // query; it ends open, empty and in browse state.
    if (m_fieldDefs.empty()) throw Error("No fields defined. Cannot create dataset");
    close();
    setStructure(m_fieldDefs);
    activate(false);
}

void Dataset::copyStructure(const Dataset& source) {
    if (&source == this) return;
    // The source's active layout is preferred; a source never created gives its declared
    // definitions.
    FieldDefs defs = source.m_layout ? source.m_layout->defs() : source.m_fieldDefs;
    close();
    m_fieldDefs = std::move(defs);
    createDataset();
}

void Dataset::copyData(const Dataset& source) {
    if (&source == this) return;
    source.requireActive();
    close();
    setStructure(source.m_layout->defs());
    // Only the source's visible rows are copied, in view order, each marked unchanged with its
    // assigned flags cleared; no change log is carried over.
    for (RecordId id : source.m_view) {
        RecordId mine = m_rows.appendCopy(source.m_rows.at(id));
        m_layout->clearAssigned(m_rows.at(mine));
        m_status.push_back(kUnchanged);
        m_natural.push_back(mine);
    }
    activate(false);
}

void Dataset::loadRow(std::vector<Value>& values) {
    const RowLayout& l = layout();
    // Extra values are dropped and missing ones become empty Values; each is then coerced to its
    // field's type.
    values.resize(l.fieldCount());
    for (size_t f = 0; f < values.size(); ++f)
        values[f] = detail::coerce(l.defs()[f], std::move(values[f]));
    RecordId id = m_rows.appendEmpty();
    std::byte* row = m_rows.at(id);
    for (size_t f = 0; f < values.size(); ++f) l.put(row, f, std::move(values[f]));
    l.clearAssigned(row);
    m_status.push_back(kUnchanged);
    // The row joins the natural order only; m_view is not touched.
    m_natural.push_back(id);
}

void Dataset::adoptRows(Dataset& source, bool take) {
    // A source without a layout is refused before this dataset loses anything.
    if (!source.m_layout) throw Error("Missing data provider or data packet");
    discardEdit();
    dropRows();
    if (take) {
        // Taking moves the whole store, so row ids stay as they were; rows that are dead or
        // outside the source's natural order become kGone here, and the source is emptied.
        m_rows = std::move(source.m_rows);
        std::vector<uint8_t> status(source.m_status.size(), kGone);
        for (RecordId id : source.m_natural)
            if (isAlive(source.m_status[id])) {
                status[id] = kUnchanged;
                m_natural.push_back(id);
            }
        m_status.swap(status);
        bindLayout(source.m_layout);
        source.dropRows();
    } else {
        // Copying appends only live rows, so ids are renumbered densely in natural order.
        m_rows = RowStore(source.m_layout);
        bindLayout(source.m_layout);
        for (RecordId id : source.m_natural) {
            if (!isAlive(source.m_status[id])) continue;
            RecordId mine = m_rows.appendCopy(source.m_rows.at(id));
            m_status.push_back(kUnchanged);
            m_natural.push_back(mine);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void Dataset::openData() {
    if (!m_layout) throw Error("Missing data provider or data packet");
}

void Dataset::activate(bool loadData) {
    // beforeOpen fires outside the try, so if it throws the state is untouched.
    fire(m_events.beforeOpen);
    try {
        if (loadData) openData();
        if (!m_layout) throw Error("Missing data provider or data packet");
        resolveIndex();
        m_state = DatasetState::Browse;
        rebuildView(std::nullopt);
    } catch (...) {
        // A failure leaves the dataset inactive with an empty view; rows already taken stay in the
        // store.
        m_state = DatasetState::Inactive;
        m_view.clear();
        throw;
    }
    m_pos = 0;
    m_bof = true;
    m_eof = m_view.empty();
    fire(m_events.afterOpen);
    if (!m_view.empty()) fire(m_events.afterScroll);
}

void Dataset::open() {
    // Opening an open dataset does nothing; a reload needs close first.
    if (active()) return;
    activate(true);
}

void Dataset::close() {
    if (!active()) return;
    if (m_state == DatasetState::Filter)
        throw Error("Cannot close a dataset while its filter runs");
    fire(m_events.beforeClose);
    // A pending edit or insert is thrown away, not posted.
    discardEdit();
    m_state = DatasetState::Inactive;
    m_view.clear();
    m_pos = 0;
    m_bof = m_eof = true;
    // closeData runs after the state is inactive, so a provider-backed dataset drops its rows with
    // no cursor left on them.
    closeData();
    fire(m_events.afterClose);
}

// ---------------------------------------------------------------------------------------------
// Editing

void Dataset::discardEdit() {
    if (m_state == DatasetState::Insert) {
        // The inserting row is always last in the store and in m_status, so popping both removes
        // exactly that row.
        m_rows.popBack();
        m_status.pop_back();
    }
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        m_state = DatasetState::Browse;
    m_modified = false;
}

void Dataset::checkBrowseMode() {
    requireActive();
    if (m_state == DatasetState::Filter) throw Error("Cannot move a dataset while its filter runs");
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        // A modified edit is posted and may throw, leaving the dataset in edit; an untouched one
        // is cancelled.
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::beginNewRow(bool appendAtEnd) {
    requireCanModify();
    if (m_state != DatasetState::Browse) checkBrowseMode();
    if (m_events.beforeInsert) {
        fire(m_events.beforeInsert);
        requireCanModify();
        if (m_state != DatasetState::Browse) return;  // a handler began a row of its own
    }
    // m_status gets room before the store grows, so the push_back after appendEmpty cannot fail
    // and the two stay the same length.
    roomForOneMore(m_status);
    m_newRow = m_rows.appendEmpty();
    // The new row stays kGone until post, which keeps it out of every order.
    m_status.push_back(kGone);
    m_insertBefore.reset();
    // insert() remembers the current row's id and view position; append(), or an empty view,
    // places the row at the end.
    if (!appendAtEnd && !m_view.empty()) m_insertBefore = m_view[m_pos];
    m_insertPos = appendAtEnd || m_view.empty() ? m_view.size() : m_pos;
    m_state = DatasetState::Insert;
    m_modified = false;
    try {
        fire(m_events.onNewRecord);
    } catch (...) {
        discardEdit();
        throw;
    }
    // Values set by onNewRecord do not count as a change, so moving away from such a row cancels
    // it instead of posting it.
    m_modified = false;
    fire(m_events.afterInsert);
    fire(m_events.afterScroll);
}

void Dataset::append() { beginNewRow(true); }
void Dataset::insert() { beginNewRow(false); }

void Dataset::edit() {
    requireCanModify();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) return;
    // Editing an empty dataset starts an insert instead.
    if (m_view.empty()) {
        insert();
        return;
    }
    fire(m_events.beforeEdit);
    // beforeEdit may have begun an edit itself or emptied the view.
    if (m_state != DatasetState::Browse || m_view.empty()) return;
    if (!m_edit || m_edit.layout() != m_layout.get()) m_edit = RowBuffer(m_layout);
    m_layout->copyAssign(m_edit.data(), currentRow());
    m_state = DatasetState::Edit;
    m_modified = false;
    fire(m_events.afterEdit);
}

void Dataset::post() {
    requireActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) return;
    fire(m_events.beforePost);
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) return;
    const RowLayout& l = layout();
    std::byte* edited = editRow();
    // A null required field throws with the row still in edit.
    for (size_t f : l.required())
        if (l.isNull(edited, f)) throw Error("Field '" + l.defs()[f].name + "' must have a value");
    // The filter reads the row before anything is stored, so that a throwing filter leaves the
    // row in edit.
    const bool visible = passesFilter(edited);

    if (m_state == DatasetState::Insert)
        postInsert(visible);
    else
        postEdit(edited, visible);
    // Both ends are set only when the view is empty; after a post onto a non-empty view, neither
    // is set.
    m_bof = m_eof = m_view.empty();
    fire(m_events.afterPost);
}

// The new row goes into the store at its place, and into the view where it sorts.
void Dataset::postInsert(bool visible) {
    // With no anchor, or an anchor no longer in the natural order (find gives the end), the row is
    // appended at the end.
    size_t natural = m_natural.size();
    if (m_insertBefore) {
        auto it = std::find(m_natural.begin(), m_natural.end(), *m_insertBefore);
        natural = static_cast<size_t>(it - m_natural.begin());
    }
    // Room first, so that nothing fails once the row is in the store.
    roomForOneMore(m_natural);
    roomForOneMore(m_view);
    if (m_logChanges) roomForOneMore(m_log);
    const RecordId id = m_newRow;
    // Without logging, a new row is unchanged at once and never enters the log.
    m_status[id] = m_logChanges ? kInserted : kUnchanged;
    if (m_logChanges) m_log.push_back(id);
    if (natural == m_natural.size())
        m_natural.push_back(id);
    else
        m_natural.insert(m_natural.begin() + static_cast<std::ptrdiff_t>(natural), id);
    m_state = DatasetState::Browse;
    m_modified = false;
    if (visible) {
        // Without an index, the row takes the remembered view position, clamped in case the view
        // shrank; with one, it goes where its keys sort.
        size_t at =
            m_indexFields.empty() ? std::min(m_insertPos, m_view.size()) : orderedPosition(id);
        if (at == m_view.size())
            m_view.push_back(id);
        else
            m_view.insert(m_view.begin() + static_cast<std::ptrdiff_t>(at), id);
        m_pos = at;
    } else if (!m_view.empty()) {
        // A new row that the filter hides is stored but not shown, and the cursor stays near where
        // it was inserted.
        m_pos = std::min(m_insertPos, m_view.size() - 1);
    }
}

// The edited values replace the row's, the first change keeping the original for the log.
void Dataset::postEdit(std::byte* edited, bool visible) {
    const RowLayout& l = layout();
    RecordId id = m_view[m_pos];
    std::byte* row = m_rows.at(id);
    bool changed = false;
    // The comparison stops at the first differing field.
    for (size_t f = 0; f < l.fieldCount() && !changed; ++f) changed = !l.equal(row, edited, f);
    if (changed) {
        uint8_t& st = m_status[id];
        // Only the first change of an unchanged row keeps its original and enters the log; a row
        // already modified or inserted keeps its status, so an inserted row stays inserted however
        // often it is edited.
        if (st == kUnchanged && m_logChanges) {
            roomForOneMore(m_log);
            m_originals.emplace(id, RowBuffer(m_layout, row));
            st = kModified;
            m_log.push_back(id);
        }
        l.moveAssign(row, edited);
    }
    m_state = DatasetState::Browse;
    m_modified = false;
    // The row moves in the view only when it changed and either the filter now hides it or an
    // index orders the view; otherwise it keeps its place.
    if (changed && (!visible || !m_indexFields.empty())) {
        m_view.erase(m_view.begin() + static_cast<std::ptrdiff_t>(m_pos));
        if (visible) {
            m_pos = orderedPosition(id);
            m_view.insert(m_view.begin() + static_cast<std::ptrdiff_t>(m_pos), id);
        } else if (m_pos >= m_view.size()) {
            // Hiding the last row steps the cursor back to the new last one, or to 0 when none is
            // left.
            m_pos = m_view.empty() ? 0 : m_view.size() - 1;
        }
    }
}

void Dataset::cancel() {
    requireActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) return;
    fire(m_events.beforeCancel);
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert) return;
    discardEdit();
    if (m_pos >= m_view.size()) m_pos = m_view.empty() ? 0 : m_view.size() - 1;
    fire(m_events.afterCancel);
}

void Dataset::remove() {
    requireCanModify();
    // Deleting during an insert just cancels the new row.
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_view.empty()) throw Error("Cannot perform this operation on an empty dataset");
    fire(m_events.beforeDelete);
    if (m_state == DatasetState::Insert || m_view.empty()) return;
    // An edit in progress is dropped, not posted, before the row goes.
    discardEdit();
    RecordId id = m_view[m_pos];
    uint8_t& st = m_status[id];
    // A row never applied, or any row when changes are not logged, is simply gone. Otherwise it is
    // marked deleted and stays in the store for the log. It joins the log only if it was not
    // already there as modified.
    if (st == kInserted || !m_logChanges) {
        st = kGone;
        m_originals.erase(id);
    } else {
        if (st == kUnchanged) m_log.push_back(id);
        st = kDeleted;
    }
    m_view.erase(m_view.begin() + static_cast<std::ptrdiff_t>(m_pos));
    if (m_pos >= m_view.size()) m_pos = m_view.empty() ? 0 : m_view.size() - 1;
    m_bof = m_eof = m_view.empty();
    fire(m_events.afterDelete);
    if (!m_view.empty()) fire(m_events.afterScroll);
}

void Dataset::storeField(size_t f, Value&& value) {
    Field& field = *m_fields[f];
    const FieldEvents& ev = field.m_events;
    // Without validate or change handlers, the value is stored directly with no event scope.
    if (!ev.onValidate && !ev.onChange) {
        m_layout->put(editRow(), f, std::move(value));
        m_modified = true;
        return;
    }
    EventScope scope(*this);
    // The old value is read first; a throwing onValidate leaves the field as it was.
    Value old = m_layout->get(editRow(), f);
    if (ev.onValidate) {
        ev.onValidate(FieldChange{field, old, value});
        requireEditing();  // the handler may have posted or cancelled
    }
    // The value is copied only when onChange needs it, because the original is moved into the row.
    Value stored = ev.onChange ? value : Value();
    m_layout->put(editRow(), f, std::move(value));
    m_modified = true;
    if (ev.onChange) ev.onChange(FieldChange{field, old, stored});
}

void Dataset::appendRecord(const std::vector<Value>& values) {
    append();
    try {
        // Values go to fields by position; extra values are ignored, and fields beyond the list
        // keep what onNewRecord gave them.
        for (size_t i = 0; i < values.size() && i < m_fields.size(); ++i)
            m_fields[i]->setValue(values[i]);
        post();
    } catch (...) {
        // A failed set or post discards the new row, so appendRecord adds either the whole row or
        // nothing.
        if (m_state == DatasetState::Insert) discardEdit();
        throw;
    }
}

std::vector<Value> Dataset::values(std::string_view fields) const {
    std::vector<Value> out;
    // A blank list means every field, in field order.
    if (text::trim(fields).empty()) {
        for (const Field* f : m_fields) out.push_back(f->value());
    } else {
        for (const std::string& name : splitFieldNames(fields)) out.push_back(field(name).value());
    }
    return out;
}

void Dataset::setValues(std::string_view fields, const std::vector<Value>& values) {
    requireEditing();
    std::vector<Field*> targets;
    if (text::trim(fields).empty()) {
        targets = m_fields;
    } else {
        for (const std::string& name : splitFieldNames(fields)) targets.push_back(&field(name));
    }
    // A count mismatch throws before any field is set.
    if (targets.size() != values.size())
        throw Error("Expected " + std::to_string(targets.size()) + " values, got " +
                    std::to_string(values.size()));
    for (size_t i = 0; i < targets.size(); ++i) targets[i]->setValue(values[i]);
}

size_t Dataset::assignFieldsByName(const Dataset& source) {
    requireEditing();
    size_t n = 0;
    // Fields are matched by name ignoring case, and source fields with no counterpart are skipped;
    // the result is how many were set.
    for (Field* f : m_fields) {
        const Field* from = source.findField(f->name());
        if (!from) continue;
        f->setValue(from->value());
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Change log

size_t Dataset::changeCount() const {
    size_t n = 0;
    // The log can hold ids that are no longer logged changes, such as an inserted row later
    // deleted, which becomes kGone but stays in m_log; so each id is checked.
    for (RecordId id : m_log)
        if (isLogged(m_status[id])) ++n;
    return n;
}

std::vector<RecordId> Dataset::changedRecords() const {
    std::vector<RecordId> out;
    for (RecordId id : m_log)
        if (isLogged(m_status[id])) out.push_back(id);
    return out;
}

UpdateStatus Dataset::recordStatus(RecordId id) const {
    if (id >= m_status.size()) throw Error("Unknown record " + std::to_string(id));
    return toUpdateStatus(m_status[id]);
}

UpdateStatus Dataset::updateStatus() const {
    requireActive();
    if (m_state == DatasetState::Insert) return UpdateStatus::Inserted;
    if (m_view.empty()) return UpdateStatus::Unmodified;
    return toUpdateStatus(m_status[m_view[m_pos]]);
}

Value Dataset::recordValue(RecordId id, size_t field) const {
    if (id >= m_rows.size() || field >= m_fields.size()) throw Error("Unknown record or field");
    return m_layout->get(m_rows.at(id), field);
}

Value Dataset::originalValue(RecordId id, size_t field) const {
    if (id >= m_rows.size() || field >= m_fields.size()) throw Error("Unknown record or field");
    // An inserted row has no original, so its original values are all null.
    if (m_status[id] == kInserted) return Value();
    auto it = m_originals.find(id);
    // A row never modified gives its current values as the originals.
    return m_layout->get(it != m_originals.end() ? it->second.data() : m_rows.at(id), field);
}

bool Dataset::recordAssigned(RecordId id, size_t field) const {
    if (id >= m_rows.size() || field >= m_fields.size()) throw Error("Unknown record or field");
    return m_layout->assigned(m_rows.at(id), field);
}

void Dataset::mergeChangeLog() {
    // A pending edit is posted or cancelled first; afterwards compact purges the deleted rows and
    // renumbers the ids.
    checkBrowseMode();
    for (RecordId id : m_log) {
        uint8_t& st = m_status[id];
        if (st == kInserted || st == kModified) st = kUnchanged;
        if (st == kDeleted) st = kGone;
        m_layout->clearAssigned(m_rows.at(id));
    }
    m_originals.clear();
    m_log.clear();
    compact();
}

void Dataset::mergeChangeLog(const std::vector<RecordId>& records) {
    requireActive();
    std::vector<bool> merged(m_status.size(), false);
    for (RecordId id : records) {
        // Unknown ids are skipped. Nothing is compacted here, so merged deletions stay in the
        // store as kGone and ids stay stable.
        if (id >= m_status.size()) continue;
        uint8_t& st = m_status[id];
        if (st == kInserted || st == kModified) st = kUnchanged;
        if (st == kDeleted) st = kGone;
        m_originals.erase(id);
        m_layout->clearAssigned(m_rows.at(id));
        merged[id] = true;
    }
    // Only the merged ids leave the log, and the rest keep their order.
    m_log.erase(std::remove_if(m_log.begin(), m_log.end(), [&](RecordId id) { return merged[id]; }),
                m_log.end());
}

void Dataset::cancelUpdates() {
    requireActive();
    discardEdit();
    std::optional<RecordId> keep;
    // The current row's id is kept so the cursor can return to it after compacting.
    if (!m_view.empty()) keep = m_view[m_pos];
    for (RecordId id : m_log) {
        uint8_t& st = m_status[id];
        auto it = m_originals.find(id);
        if (st == kInserted) {
            st = kGone;
        } else if (st == kModified || st == kDeleted) {
            // A deleted row that was never modified has no saved original; it just returns to
            // unchanged with its values.
            if (it != m_originals.end()) m_layout->moveAssign(m_rows.at(id), it->second.data());
            st = kUnchanged;
        }
    }
    m_originals.clear();
    m_log.clear();
    // If the current row was an insert that is now undone, no cursor position is kept.
    if (keep && m_status[*keep] == kGone) keep.reset();
    std::vector<RecordId> map = compact();
    // An empty map means nothing was gone, so the ids did not change.
    if (keep && !map.empty()) keep = map[*keep];
    rebuildView(keep);
}

void Dataset::clear() {
    requireActive();
    if (m_state == DatasetState::Filter)
        throw Error("Cannot change a dataset while its filter runs");
    // Clearing drops every row and the whole change log, fires no events, and leaves the dataset
    // open.
    discardEdit();
    dropRows();
}

std::vector<RecordId> Dataset::compact() {
    size_t gone = static_cast<size_t>(std::count(m_status.begin(), m_status.end(), kGone));
    if (gone == 0) return {};
    // For example, statuses unchanged, gone and modified, in natural order 0, 1, 2, give the map
    // 0, none, 1.
    std::vector<RecordId> map(m_status.size(), kNoRecord);
    RowStore rows(m_layout);
    std::vector<uint8_t> status;
    status.reserve(m_status.size() - gone);
    // Survivors are moved in natural order, so the new ids follow it. A row outside m_natural,
    // such as one being inserted, is not carried over; the two callers here end any edit first.
    for (RecordId id : m_natural) {
        if (m_status[id] == kGone) continue;
        map[id] = rows.appendMoved(m_rows.at(id));
        status.push_back(m_status[id]);
    }
    auto remap = [&](std::vector<RecordId>& ids) {
        std::vector<RecordId> out;
        out.reserve(ids.size());
        for (RecordId id : ids)
            if (map[id] != kNoRecord) out.push_back(map[id]);
        ids.swap(out);
    };
    remap(m_natural);
    remap(m_view);
    remap(m_log);
    std::unordered_map<RecordId, RowBuffer> originals;
    for (auto& [id, buf] : m_originals)
        if (map[id] != kNoRecord) originals.emplace(map[id], std::move(buf));
    m_originals.swap(originals);
    m_rows = std::move(rows);
    m_status.swap(status);
    // The cursor is clamped because the view may have lost rows.
    if (m_pos >= m_view.size()) m_pos = m_view.empty() ? 0 : m_view.size() - 1;
    return map;
}

}  // namespace platform::dataset
