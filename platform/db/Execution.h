#pragma once

// The database's side of running a query: the prepared statement's columns described into the
// query's state, the parameters written into an input message in the types they carry (the
// server converts them to the columns' types), the rows fetched with their blobs, and the rows
// a write changed. Query.cpp decides in which transaction; this file talks to the statement.
// Only the files of platform/db include this header.

#include <cstdint>
#include <vector>

#include "platform/db/Firebird.h"
#include "platform/db/QueryState.h"

namespace platform::db {

class Attachment;
class Param;

namespace detail {

//! The statement's input message for one execution.
struct InputMessage {
    FbRef<Firebird::IMessageMetadata> metadata;  // empty when the statement takes no parameter
    std::vector<unsigned char> buffer;
    const unsigned char* data() const { return buffer.empty() ? nullptr : buffer.data(); }
};

//! Whether the statement is a selection (its rows are fetched through a cursor).
bool isSelection(Firebird::IStatement* statement);

//! Describes the statement's result columns into `state` (no rows); answers the output
//! metadata that fetching needs.
FbRef<Firebird::IMessageMetadata> describeColumns(Firebird::IStatement* statement,
                                                  QueryState& state);

//! Writes the values bound to the statement's parameters, one per "?" in order, into its input
//! message. Texts go in the connection's character set (UTF8 or ISO8859_1); texts longer than a
//! VARCHAR can hold, and bytes, go into a blob column as a new blob. Throws Error when the
//! statement expects another number of parameters.
InputMessage bindParameters(Attachment& attachment, Firebird::ITransaction* transaction,
                            Firebird::IStatement* statement,
                            const std::vector<const Param*>& values, bool utf8);

//! Runs a selection and reads every row, blobs included, into `state`.
void fetchRows(Attachment& attachment, Firebird::ITransaction* transaction,
               Firebird::IStatement* statement, const InputMessage& input,
               Firebird::IMessageMetadata* output, QueryState& state);

//! Runs a statement that returns no rows or one (EXECUTE PROCEDURE): the row, if any, goes
//! into `state`. Answers the rows inserted, updated or deleted.
int64_t executeOnce(Attachment& attachment, Firebird::ITransaction* transaction,
                    Firebird::IStatement* statement, const InputMessage& input,
                    Firebird::IMessageMetadata* output, QueryState& state);

}  // namespace detail
}  // namespace platform::db
