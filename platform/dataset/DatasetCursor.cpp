// The dataset's cursor, locate and lookup, the filter and the index order.

#include <algorithm>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Error.h"
#include "platform/dataset/Filter.h"
#include "platform/dataset/RecordState.h"
#include "platform/text/Text.h"

namespace platform::dataset {

using detail::RowBuffer;
using detail::RowLayout;
using detail::SlotKind;
using namespace detail;  // record states

// The key of a locate or lookup, converted once to the fields' types.
class Dataset::Matcher {
public:
    // Builds one Key per named field. A text key is kept as a string, upper-cased when the search
    // ignores case. Any other key is converted with coerce to the field's definition and written
    // into m_probe, a row buffer with the dataset's layout, so that matches can compare a row's
    // slot against the probe's slot with the layout's own equality.
    Matcher(const Dataset& ds, std::string_view fields, const std::vector<Value>& values,
            LocateOptions options)
        : m_layout(ds.m_layout.get()), m_probe(ds.m_layout), m_options(options) {
        std::vector<std::string> names = splitFieldNames(fields);
        // Throws before any search starts when the list of names is empty or the counts differ,
        // e.g. "ID;NAME" given one value.
        if (names.empty() || names.size() != values.size())
            throw Error("Locate needs one value for each of the fields " + std::string(fields));
        for (size_t i = 0; i < names.size(); ++i) {
            Key k;
            // Field::index throws dataset::Error when the field is not bound to the current
            // columns.
            k.field = ds.field(names[i]).index();
            const FieldDef& def = m_layout->defs()[k.field];
            k.null = values[i].isNull();
            k.text = m_layout->kind(k.field) == SlotKind::String;
            // A null key stores nothing: matches only requires the row's field to be null as well.
            if (k.null) {
            } else if (k.text) {
                // Not cut to the field's size: a longer key must not match a shorter field.
                k.key = values[i].asString();
                // Each row's text gets the same upper-casing in matches, so both sides are
                // compared in one case.
                if (options.caseInsensitive) k.key = text::upperLatin(k.key);
            } else {
                m_layout->put(m_probe.data(), k.field, detail::coerce(def, values[i]));
            }
            m_keys.push_back(std::move(k));
        }
    }

    // A row matches only when every key matches. Nullness must agree first, so a null key matches
    // only a null field and a non-null key never matches a null one. Texts are then compared with
    // textMatches and other kinds with the layout's equal against the probe.
    bool matches(const std::byte* row) const {
        for (const Key& k : m_keys) {
            const bool null = m_layout->isNull(row, k.field);
            if (k.null != null) return false;
            if (null) continue;
            if (k.text) {
                const std::string& s = m_layout->slot<std::string>(row, k.field);
                if (m_options.caseInsensitive) {
                    // The row's text is copied and upper-cased for each row tested, so a search
                    // that ignores case pays one string copy per text key per row.
                    if (!textMatches(text::upperLatin(s), k.key)) return false;
                } else if (!textMatches(s, k.key)) {
                    return false;
                }
            } else if (!m_layout->equal(row, m_probe.data(), k.field)) {
                return false;
            }
        }
        return true;
    }

    //! The field and the key when there is one key, not null, stored as T and compared
    //! exactly, for the quick scan.
    template <typename T>
    std::optional<std::pair<size_t, const T*>> single(SlotKind kind) const {
        // Returns nothing unless there is exactly one key, it is not null, and its slot kind is
        // the one asked for; findPosition then falls back to matches.
        if (m_keys.size() != 1 || m_keys[0].null || m_layout->kind(m_keys[0].field) != kind)
            return std::nullopt;
        const Key& k = m_keys[0];
        if constexpr (std::is_same_v<T, std::string>) {
            // Ignoring case or matching a prefix needs textMatches, so a plain == scan cannot
            // stand in for it.
            if (m_options.caseInsensitive || m_options.partialKey) return std::nullopt;
            return std::make_pair(k.field, &k.key);
        } else {
            // The pointer points into m_probe, so it stays valid only while this Matcher lives.
            return std::make_pair(k.field, &m_layout->slot<T>(m_probe.data(), k.field));
        }
    }

private:
    struct Key {
        size_t field = 0;
        bool null = false;
        bool text = false;
        std::string key;
    };
    // With partialKey the key must be a prefix of the text. "AB" matches "ABC", but the key "ABC"
    // does not match "AB", because comparing three characters against a two-character text gives
    // nonzero. An empty key then matches every non-null text.
    bool textMatches(const std::string& s, const std::string& key) const {
        return m_options.partialKey ? s.compare(0, key.size(), key) == 0 : s == key;
    }

    // A raw pointer into the dataset's layout, so a Matcher is only used within one call on an
    // unchanged structure.
    const RowLayout* m_layout;
    RowBuffer m_probe;
    LocateOptions m_options;
    std::vector<Key> m_keys;
};

// ---------------------------------------------------------------------------------------------
// Rows as the fields see them

void Dataset::throwClosed() { throw Error("Cannot perform this operation on a closed dataset"); }

Value Dataset::valueAt(size_t position, size_t field) const {
    // An inactive dataset, or a position or field out of range, gives a null Value rather than an
    // error.
    if (!active() || position >= m_view.size() || field >= m_fields.size()) return Value();
    return m_layout->get(m_rows.at(m_view[position]), field);
}

// ---------------------------------------------------------------------------------------------
// Cursor

void Dataset::moveTo(size_t position) {
    // afterScroll fires only when the position really changes; the BOF and EOF flags are cleared
    // either way.
    const bool moved = position != m_pos;
    m_pos = position;
    m_bof = m_eof = false;
    if (moved) fire(m_events.afterScroll);
}

// Unlike moveTo, first fires afterScroll on any non-empty view, even when already at position 0.
// BOF is always set; EOF is set only for an empty view.
void Dataset::first() {
    checkBrowseMode();
    m_pos = 0;
    m_bof = true;
    m_eof = m_view.empty();
    if (!m_view.empty()) fire(m_events.afterScroll);
}

void Dataset::last() {
    checkBrowseMode();
    // An empty view leaves position 0 with both BOF and EOF set.
    m_pos = m_view.empty() ? 0 : m_view.size() - 1;
    m_eof = true;
    m_bof = m_view.empty();
    if (!m_view.empty()) fire(m_events.afterScroll);
}

void Dataset::nextRow() {
    checkBrowseMode();
    // At the last row the cursor stays put and only EOF is set: with 3 rows at position 2, 3 < 3
    // fails.
    if (m_pos + 1 < m_view.size()) {
        moveTo(m_pos + 1);
    } else {
        m_eof = true;
        m_bof = m_view.empty();
    }
}

void Dataset::prior() {
    checkBrowseMode();
    if (m_pos > 0 && !m_view.empty()) {
        moveTo(m_pos - 1);
    } else {
        m_bof = true;
        m_eof = m_view.empty();
    }
}

bool Dataset::isEmpty() const { return m_view.empty(); }
size_t Dataset::recordCount() const { return active() ? m_view.size() : 0; }

size_t Dataset::recNo() const {
    // Zero means there is no record number (inactive, inserting, or empty); otherwise the number
    // is the 1-based position.
    if (!active() || m_state == DatasetState::Insert || m_view.empty()) return 0;
    return m_pos + 1;
}

void Dataset::setRecNo(size_t recNo) {
    checkBrowseMode();
    if (m_view.empty()) return;
    // Out-of-range numbers are clamped: 0 goes to row 1, and 10 in a 3-row view goes to row 3
    // (position 2).
    moveTo(std::clamp<size_t>(recNo, 1, m_view.size()) - 1);
}

RecordId Dataset::currentRecord() const {
    requireActive();
    if (m_view.empty()) throw Error("Cannot perform this operation on an empty dataset");
    return m_view[m_pos];
}

bool Dataset::gotoRecord(RecordId id) {
    checkBrowseMode();
    // A linear search of the view. A record that is filtered out or not alive is not in the view,
    // so the result is false and the cursor does not move.
    auto it = std::find(m_view.begin(), m_view.end(), id);
    if (it == m_view.end()) return false;
    moveTo(static_cast<size_t>(it - m_view.begin()));
    return true;
}

std::optional<size_t> Dataset::findPosition(std::string_view fields,
                                            const std::vector<Value>& values,
                                            LocateOptions options) const {
    requireActive();
    // Building the Matcher converts the keys once, and throws on unknown fields or a wrong count
    // before any scan.
    Matcher matcher(*this, fields, values, options);
    // The common cases, one key of a whole number or an exact text: a tight scan.
    auto scan = [this](size_t f, const auto& key) -> std::optional<size_t> {
        using T = std::decay_t<decltype(key)>;
        // The fast scan reads each slot straight from the raw row at the field's byte offset.
        const auto rows = m_rows.addresser();
        const size_t offset = m_layout->offset(f);
        const RecordId* view = m_view.data();
        const size_t n = m_view.size();
        for (size_t i = 0; i < n; ++i) {
            const std::byte* row = rows.at(view[i]);
            // The null check keeps a null field from matching whatever value its slot holds.
            if (*reinterpret_cast<const T*>(row + offset) == key && !m_layout->isNull(row, f))
                return i;
        }
        return std::nullopt;
    };
    // Each single() call returns nothing unless its kind applies, so at most one fast scan runs.
    // Every path returns the first match in view order, which is the index order when one is set.
    if (auto key = matcher.single<int32_t>(SlotKind::Int32)) return scan(key->first, *key->second);
    if (auto key = matcher.single<int64_t>(SlotKind::Int64)) return scan(key->first, *key->second);
    if (auto key = matcher.single<std::string>(SlotKind::String))
        return scan(key->first, *key->second);
    for (size_t i = 0; i < m_view.size(); ++i)
        if (matcher.matches(m_rows.at(m_view[i]))) return i;
    return std::nullopt;
}

bool Dataset::locate(std::string_view fields, const std::vector<Value>& values,
                     LocateOptions options) {
    checkBrowseMode();
    // Browse mode is checked first, so a locate during an edit is refused. findPosition itself
    // also calls requireActive.
    std::optional<size_t> pos = findPosition(fields, values, options);
    if (!pos) return false;
    moveTo(*pos);
    return true;
}

Value Dataset::lookup(std::string_view keyFields, const std::vector<Value>& keyValues,
                      std::string_view resultField) const {
    const Field& result = field(resultField);
    // Uses the default LocateOptions and leaves the cursor where it is. The result field's index
    // is read only when a row is found.
    std::optional<size_t> pos = findPosition(keyFields, keyValues, {});
    if (!pos) return Value();
    return m_layout->get(m_rows.at(m_view[*pos]), result.index());
}

// ---------------------------------------------------------------------------------------------
// Filter and order

bool Dataset::passesFilter(const std::byte* row) {
    // With filtering off, or with no predicate, every row passes.
    if (!m_filtered || !m_filter) return true;
    // The guard puts back the previous state and filter row on return or when the predicate
    // throws, so the dataset never stays in Filter state.
    struct Restore {
        Dataset& d;
        DatasetState state;
        const std::byte* row;
        ~Restore() {
            d.m_state = state;
            d.m_filterRow = row;
        }
    } restore{*this, m_state, m_filterRow};
    EventScope scope(*this);
    // While the predicate runs, the state is Filter and m_filterRow is the row under test;
    // Field::oldValue then returns the current value.
    m_state = DatasetState::Filter;
    m_filterRow = row;
    return m_filter(*this);
}

int Dataset::compareRows(const std::byte* a, const std::byte* b) const {
    // Index fields are compared in order and the first nonzero result decides; 0 means the rows
    // are equal on every index field.
    for (size_t f : m_indexFields)
        if (int c = m_layout->compare(a, b, f)) return c;
    return 0;
}

// Finds where a record belongs in an ordered view; it needs m_view already sorted by compareRows.
// upper_bound places the record after every row with equal index fields, so equal keys keep the
// order they arrived in.
size_t Dataset::orderedPosition(RecordId id) const {
    const std::byte* row = m_rows.at(id);
    auto it = std::upper_bound(
        m_view.begin(), m_view.end(), row,
        [&](const std::byte* r, RecordId other) { return compareRows(r, m_rows.at(other)) < 0; });
    return static_cast<size_t>(it - m_view.begin());
}

// Rebuilds the view from m_natural, keeping rows that are alive and pass the filter, and sorts
// them stably so ties keep their natural order. It then puts the cursor back on keep when that
// record is still visible, or on the first row otherwise.
void Dataset::rebuildView(std::optional<RecordId> keep) {
    std::vector<RecordId> view;
    view.reserve(m_natural.size());
    for (RecordId id : m_natural)
        if (isAlive(m_status[id]) && passesFilter(m_rows.at(id))) view.push_back(id);
    if (!m_indexFields.empty())
        std::stable_sort(view.begin(), view.end(), [&](RecordId a, RecordId b) {
            return compareRows(m_rows.at(a), m_rows.at(b)) < 0;
        });
    m_view.swap(view);
    m_pos = 0;
    if (keep) {
        auto it = std::find(m_view.begin(), m_view.end(), *keep);
        if (it != m_view.end()) m_pos = static_cast<size_t>(it - m_view.begin());
    }
    // No afterScroll fires here; BOF is set whenever the cursor lands on position 0.
    m_bof = m_pos == 0;
    m_eof = m_view.empty();
}

void Dataset::resolveIndex() {
    std::vector<size_t> fields;
    // Field::index throws for an unbound name; m_indexFields is replaced only after every name has
    // resolved.
    for (const std::string& name : splitFieldNames(m_indexFieldNames))
        fields.push_back(field(name).index());
    m_indexFields = std::move(fields);
}

void Dataset::setIndexFieldNames(std::string_view fields) {
    // The old names are kept so that a failure in checkBrowseMode or resolveIndex puts them back.
    // On an inactive dataset the names are only stored.
    std::string old = std::move(m_indexFieldNames);
    m_indexFieldNames = std::string(fields);
    if (!active()) return;
    try {
        checkBrowseMode();
        resolveIndex();
    } catch (...) {
        m_indexFieldNames = std::move(old);
        throw;
    }
    // The current record stays current through the reorder.
    rebuildView(m_view.empty() ? std::nullopt : std::optional<RecordId>(m_view[m_pos]));
}

void Dataset::setFilter(std::function<bool(Dataset&)> predicate) {
    // On an inactive dataset the predicate is only stored.
    if (active()) checkBrowseMode();
    std::function<bool(Dataset&)> old = std::move(m_filter);
    m_filter = std::move(predicate);
    if (active() && m_filtered) {
        try {
            // The view is rebuilt only while filtering is on. If the rebuild throws, the old
            // predicate comes back and the view is unchanged.
            rebuildView(m_view.empty() ? std::nullopt : std::optional<RecordId>(m_view[m_pos]));
        } catch (...) {
            m_filter = std::move(old);
            throw;
        }
    }
    // Any direct setFilter drops the filter text; setFilterText writes it again after this call
    // returns.
    m_filterText.clear();
}

void Dataset::setFilterText(std::string_view filter) {
    // Compiled before anything changes, so the dataset keeps its filter if compileFilter throws.
    auto predicate = compileFilter(filter);
    setFilter(std::move(predicate));
    m_filterText = std::string(filter);
}

void Dataset::setFiltered(bool on) {
    // Setting the same value does nothing and triggers no rebuild.
    if (on == m_filtered) return;
    if (active()) checkBrowseMode();
    m_filtered = on;
    if (active())
        rebuildView(m_view.empty() ? std::nullopt : std::optional<RecordId>(m_view[m_pos]));
}

}  // namespace platform::dataset
