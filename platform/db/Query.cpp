// A query's life: its text and parameters, the transaction each run takes, and the cursor over
// the rows read. What a run says to the database is in Execution.cpp, how a value is read in
// FieldValue.cpp, how ":NAME" is found in SqlParameters.cpp.

#include "platform/db/Query.h"

#include <memory>
#include <string>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Execution.h"
#include "platform/db/QueryState.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;
using detail::Column;

namespace {

constexpr long kReadOnlyTransaction = 335544361;  // attempted update during read-only transaction

// Bytes per character of the character sets a text column may come in.
unsigned bytesPerChar(unsigned charset) {
    static const struct {
        unsigned id, bytes;
    } kSets[] = {{3, 3} /* UNICODE_FSS */, {4, 4} /* UTF8 */,
                 {5, 2} /* SJIS */,        {6, 2} /* EUCJ */,
                 {44, 2} /* KSC_5601 */,   {56, 2} /* BIG_5 */,
                 {57, 2} /* GB_2312 */,    {67, 2} /* GBK */,
                 {68, 3} /* CP943C */,     {69, 4} /* GB18030 */};
    for (const auto& s : kSets)
        if (s.id == (charset & 0xFF)) return s.bytes;
    return 1;
}

bool isUtf8(const Connection& connection) {
    return text::equalsIgnoreCase(connection.params().get("CharacterSet"), "UTF8");
}

// The statement as a failure names it: its text with each run of blanks made one blank, cut
// short at a character's start (a statement may run to kilobytes; its start tells which).
std::string statementForMessage(const std::string& sql) {
    constexpr size_t kMost = 160;
    std::string shown;
    bool blank = false;
    for (char c : sql) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            blank = !shown.empty();
            continue;
        }
        if (blank) shown += ' ';
        blank = false;
        if (shown.size() >= kMost && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            return shown + "...";
        shown += c;
    }
    return shown;
}

}  // namespace

Query::Query(Connection& connection, Transaction* transaction)
    : m_connection(connection),
      m_transaction(transaction),
      m_state(std::make_unique<detail::QueryState>()) {}

Query::~Query() = default;

// ---------------------------------------------------------------------------------------------
// Text and parameters

void Query::setSQL(std::string sql) {
    close();
    m_sql = std::move(sql);
    ParsedSql parsed = parseParameters(m_sql);
    m_translated = std::move(parsed.text);
    m_params.clear();
    m_slots.clear();
    for (const std::string& name : parsed.names) {
        size_t idx = m_params.size();
        for (size_t k = 0; k < m_params.size(); ++k)
            if (text::equalsIgnoreCase(m_params[k]->name(), name)) {
                idx = k;
                break;
            }
        if (idx == m_params.size()) m_params.push_back(std::unique_ptr<Param>(new Param(name)));
        m_slots.push_back(idx);
    }
}

Param& Query::param(std::string_view name) {
    for (auto& p : m_params)
        if (text::equalsIgnoreCase(p->name(), name)) return *p;
    throw Error("Parameter '" + std::string(name) + "' not found");
}

std::vector<std::string> Query::paramNames() const {
    std::vector<std::string> names;
    for (const auto& p : m_params) names.push_back(p->name());
    return names;
}

// ---------------------------------------------------------------------------------------------
// Running

void Query::open() { run(true); }
void Query::execute() { run(false); }

void Query::executeRetryingConflicts(int maxAttempts) {
    for (int attempt = 1;; ++attempt) {
        try {
            run(false);
            return;
        } catch (const Error& e) {
            if (!e.isUpdateConflict() || attempt >= maxAttempts) throw;
        }
    }
}

void Query::prepare() {
    close();
    m_state->utf8 = isUtf8(m_connection);
    Attachment& att = m_connection.attachment();
    if (m_transaction && !m_transaction->active()) throw Error("Transaction is not active");
    bool held = false;
    try {
        std::unique_ptr<Transaction> own;
        ITransaction* tra = nullptr;
        if (m_transaction) {
            tra = static_cast<ITransaction*>(m_transaction->native());
        } else if (m_connection.reads() == Reads::Held && heldReadTransactions()) {
            held = true;
            tra = att.readTransaction();
        } else {
            own = std::make_unique<Transaction>(m_connection, Transaction::Mode::ReadOnly);
            own->start();
            tra = static_cast<ITransaction*>(own->native());
        }
        detail::describeColumns(att.statement(tra, m_translated), *m_state);
        if (own) own->commit();
    } catch (const Error& e) {
        close();
        if (held) att.endReadTransaction();
        m_connection.notifyError(e);
        throw;
    }
}

void Query::run(bool wantRows) {
    close();
    m_rowsAffected = 0;
    // A parameter no caller set would go to the database as NULL and silently blank a column
    // that a caller of a shared statement never heard of.
    for (const auto& p : m_params)
        if (!p->isSet())
            throw Error("Parameter '" + p->name() + "' of the statement \"" +
                        statementForMessage(m_sql) + "\" was not set");
    Attachment& att = m_connection.attachment();
    m_state->utf8 = isUtf8(m_connection);

    // Without a transaction of its own a selection runs in a read-only transaction (the one
    // held on the attachment for a connection of readers), anything else in a read-write
    // transaction committed when done.
    std::unique_ptr<Transaction> own;
    bool held = false;
    if (m_transaction && !m_transaction->active()) throw Error("Transaction is not active");

    std::vector<const Param*> values;
    values.reserve(m_slots.size());
    for (size_t slot : m_slots) values.push_back(m_params[slot].get());

    try {
        bool done = false;
        if (!m_transaction && wantRows) {
            try {
                done = attempt(Transaction::Mode::ReadOnly, values, own, held);
            } catch (const Error& e) {
                // A selection that writes (a procedure, a generator) needs a read-write one.
                if (e.code() != kReadOnlyTransaction) throw;
                close();
                own.reset();
                att.endReadTransaction();
                held = false;
            }
        }
        if (!done) {
            close();
            own.reset();
            attempt(Transaction::Mode::ReadWrite, values, own, held);
        }
    } catch (const Error& e) {
        close();
        own.reset();
        // Whatever failed, the next selection gets a fresh read transaction.
        if (held) att.endReadTransaction();
        att.markSuspect();
        m_connection.notifyError(e);
        throw;
    }
    m_state->current = 0;
    m_state->active = true;
}

bool Query::attempt(Transaction::Mode mode, const std::vector<const Param*>& values,
                    std::unique_ptr<Transaction>& own, bool& held) {
    Attachment& att = m_connection.attachment();
    ITransaction* tra = nullptr;
    if (m_transaction) {
        tra = static_cast<ITransaction*>(m_transaction->native());
    } else if (mode == Transaction::Mode::ReadOnly && m_connection.reads() == Reads::Held &&
               heldReadTransactions()) {
        held = true;
        tra = att.readTransaction();
    } else {
        own = std::make_unique<Transaction>(m_connection, mode);
        own->start();
        tra = static_cast<ITransaction*>(own->native());
    }
    IStatement* stmt = att.statement(tra, m_translated);
    const bool selection = detail::isSelection(stmt);
    if (!m_transaction && mode == Transaction::Mode::ReadOnly && !selection)
        return false;  // not a selection: run it again in a read-write transaction

    const detail::InputMessage input =
        detail::bindParameters(att, tra, stmt, values, m_state->utf8);
    const FbRef<IMessageMetadata> output = detail::describeColumns(stmt, *m_state);
    if (selection)
        detail::fetchRows(att, tra, stmt, input, output.get(), *m_state);
    else
        m_rowsAffected = detail::executeOnce(att, tra, stmt, input, output.get(), *m_state);
    if (own) own->commit();
    return true;
}

void Query::close() {
    m_state->rows.clear();
    m_state->columns.clear();
    m_state->current = 0;
    m_state->active = false;
}

// ---------------------------------------------------------------------------------------------
// Rows and columns

bool Query::active() const { return m_state->active; }
bool Query::eof() const { return m_state->current >= m_state->rows.size(); }
void Query::next() {
    if (m_state->current < m_state->rows.size()) ++m_state->current;
}
void Query::first() { m_state->current = 0; }
size_t Query::recordCount() const { return m_state->rows.size(); }
size_t Query::fieldCount() const { return m_state->columns.size(); }
std::string Query::fieldName(size_t index) const { return m_state->column(index).name; }

FieldKind Query::fieldKind(size_t index) const {
    const Column& c = m_state->column(index);
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return c.scale < 0 ? FieldKind::Scaled : FieldKind::Integer;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return FieldKind::Float;
        case SQL_TEXT:
        case SQL_VARYING:
            return FieldKind::Text;
        case SQL_TYPE_DATE:
            return FieldKind::Date;
        case SQL_TYPE_TIME:
            return FieldKind::Time;
        case SQL_TIMESTAMP:
            return FieldKind::Timestamp;
        case SQL_BOOLEAN:
            return FieldKind::Boolean;
        case SQL_BLOB:
            return c.subType == 1 ? FieldKind::Memo : FieldKind::Blob;
        default:
            return FieldKind::Other;
    }
}

int Query::fieldScale(size_t index) const {
    const Column& c = m_state->column(index);
    return c.scale < 0 ? -c.scale : 0;
}

int Query::fieldPrecision(size_t index) const {
    switch (m_state->column(index).type) {
        case SQL_SHORT:
            return 4;
        case SQL_LONG:
            return 9;
        case SQL_INT64:
            return 18;
        default:
            return 0;
    }
}

int Query::fieldSize(size_t index) const {
    const Column& c = m_state->column(index);
    if (c.type != SQL_TEXT && c.type != SQL_VARYING) return 0;
    return static_cast<int>(c.length / bytesPerChar(c.charset));
}

FieldOrigin Query::fieldOrigin(size_t index) const {
    const Column& c = m_state->column(index);
    return {c.table, c.origin};
}

bool Query::fieldIsNullable(size_t index) const { return m_state->column(index).nullable; }

Field Query::field(std::string_view name) const {
    for (size_t i = 0; i < m_state->columns.size(); ++i)
        if (text::equalsIgnoreCase(m_state->columns[i].name, name)) {
            m_state->row();  // throws when there is no current row
            return Field(m_state.get(), i);
        }
    throw Error("Field '" + std::string(name) + "' not found");
}

Field Query::field(size_t index) const {
    m_state->column(index);
    m_state->row();
    return Field(m_state.get(), index);
}

}  // namespace platform::db
