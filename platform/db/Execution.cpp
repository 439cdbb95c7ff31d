/*
 * Moves values between this layer and Firebird's message buffers. bindParameters types each bound
 * value, builds an input message and fills it, turning long texts into blobs. describeColumns
 * records the output layout in QueryState. Then fetchRows, for a selection, or executeOnce, for
 * anything else, runs the statement with that input and output. Both copy each row's raw buffer
 * and then read its blob columns into Row::blobs by slot.
 */
#include "platform/db/Execution.h"

#include <algorithm>
#include <string>
#include <variant>

#include "platform/db/Attachment.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"

namespace platform::db::detail {

using namespace Firebird;

namespace {

// Firebird character set ids used when declaring text parameters.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kCharsetIso8859_1 = 21;
// A text longer than this goes into a blob column as a blob of its own.
constexpr size_t kLongestVarchar = 32000;
constexpr size_t kBlobSegment = 32768;

// Writes the bytes in segments of at most kBlobSegment. For example, 70000 bytes go as 32768,
// 32768 and 4464. The new blob id is stored in *id for the parameter field.
void writeBlob(Attachment& att, ITransaction* tra, const std::string& bytes, ISC_QUAD* id) {
    fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IBlob> blob(att.native()->createBlob(s, tra, id, 0, nullptr));
        for (size_t pos = 0; pos < bytes.size(); pos += kBlobSegment) {
            size_t n = std::min(kBlobSegment, bytes.size() - pos);
            blob->putSegment(s, static_cast<unsigned>(n), bytes.data() + pos);
        }
        // On success close releases the blob interface, so disown keeps FbRef from releasing it a
        // second time. If a call throws first, FbRef still releases it.
        blob->close(s);
        blob.disown();
    });
}

std::string readBlob(Attachment& att, ITransaction* tra, ISC_QUAD id) {
    return fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IBlob> blob(att.native()->openBlob(s, tra, &id, 0, nullptr));
        std::string out;
        char buf[kBlobSegment];
        for (;;) {
            unsigned got = 0;
            // A long segment comes back in buffer-sized parts, so the loop keeps appending until
            // the blob reports no more data.
            int rc = blob->getSegment(s, sizeof buf, buf, &got);
            if (rc == IStatus::RESULT_NO_DATA) break;
            out.append(buf, got);
        }
        blob->close(s);
        blob.disown();
        return out;
    });
}

// Sizes row.blobs to the highest blob slot seen. Slots rise in column order, so the final size
// equals the number of blob columns. A null blob keeps an empty text in its slot.
void readBlobs(Attachment& att, ITransaction* tra, const QueryState& state, Row& row) {
    for (const Column& c : state.columns) {
        if (c.blobSlot < 0) continue;
        row.blobs.resize(static_cast<size_t>(c.blobSlot) + 1);
        int16_t n;
        std::memcpy(&n, row.buffer.data() + c.nullOffset, 2);
        if (n) continue;
        ISC_QUAD id;
        std::memcpy(&id, row.buffer.data() + c.offset, sizeof id);
        row.blobs[static_cast<size_t>(c.blobSlot)] = readBlob(att, tra, id);
    }
}

// The rows that the statement's last execution inserted, updated or deleted.
int64_t affectedRows(IStatement* stmt) {
    // Asks only for the record counts, so the reply is one isc_info_sql_records cluster.
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char buf[64] = {};
    fbCall([&](ThrowStatusWrapper* s) { stmt->getInfo(s, sizeof items, items, sizeof buf, buf); });
    // Reads a little-endian integer of len bytes, stopping at the end of buf rather than reading
    // past it.
    auto le = [&](size_t pos, size_t len) {
        int64_t v = 0;
        for (size_t k = 0; k < len && pos + k < sizeof buf; ++k)
            v |= int64_t(buf[pos + k]) << (8 * k);
        return v;
    };
    if (buf[0] != isc_info_sql_records) return 0;
    // The cluster holds a tag, a two-byte length and the body. Sub-items start at offset 3 and end
    // at 3 plus that length.
    size_t end = 3 + static_cast<size_t>(le(1, 2));
    int64_t total = 0;
    // Each sub-item is a tag, a two-byte length and a value of that many bytes. Only the insert,
    // update and delete counts are summed, so select counts are ignored. An UPDATE that changed 3
    // rows yields 3.
    for (size_t pos = 3; pos + 3 <= end && pos + 3 <= sizeof buf && buf[pos] != isc_info_end;) {
        unsigned char item = buf[pos];
        size_t len = static_cast<size_t>(le(pos + 1, 2));
        int64_t value = le(pos + 3, len);
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += value;
        pos += 3 + len;
    }
    return total;
}

// Gives a parameter of the input message the type of the value bound to it.
void describeParameter(ThrowStatusWrapper* s, IMetadataBuilder* b, unsigned i,
                       const Param::Value& v, unsigned serverType, bool utf8) {
    // Describes the parameter by the bound value's type, not by the column's type. Only booleans,
    // texts and bytes look at serverType.
    auto set = [&](unsigned type, unsigned length, int scale) {
        b->setType(s, i, type);
        b->setLength(s, i, length);
        b->setScale(s, i, scale);
    };
    if (std::holds_alternative<int64_t>(v)) {
        set(SQL_INT64, 8, 0);
    } else if (std::holds_alternative<Currency>(v)) {
        set(SQL_INT64, 8, -4);
    } else if (std::holds_alternative<double>(v)) {
        set(SQL_DOUBLE, 8, 0);
    } else if (std::holds_alternative<bool>(v)) {
        // A bool goes as a real BOOLEAN only when the server expects one. Otherwise it is a
        // SMALLINT holding 0 or 1.
        if (serverType == SQL_BOOLEAN) {
            b->setType(s, i, SQL_BOOLEAN);
            b->setLength(s, i, 1);
        } else {
            set(SQL_SHORT, 2, 0);
        }
    } else if (auto* str = std::get_if<std::string>(&v)) {
        // The declared length is in the bytes that will be sent: the UTF-8 size as is, or
        // otherwise the length text::utf16Length gives for the Latin-1 form.
        size_t bytes = utf8 ? str->size() : text::utf16Length(*str);
        // Only a text longer than kLongestVarchar bound to a blob column becomes a blob. Shorter
        // ones go as VARYING, even into a blob column.
        if (serverType == SQL_BLOB && bytes > kLongestVarchar) {
            b->setType(s, i, SQL_BLOB);
            b->setLength(s, i, sizeof(ISC_QUAD));
        } else {
            b->setType(s, i, SQL_VARYING);
            // The length is raised to at least 1, so an empty text still declares a one-byte
            // VARYING.
            b->setLength(s, i, static_cast<unsigned>(std::max<size_t>(bytes, 1)));
            b->setCharSet(s, i, utf8 ? kCharsetUtf8 : kCharsetIso8859_1);
        }
    } else if (auto* raw = std::get_if<Param::Bytes>(&v)) {
        if (serverType == SQL_BLOB) {
            b->setType(s, i, SQL_BLOB);
            b->setLength(s, i, sizeof(ISC_QUAD));
        } else {
            b->setType(s, i, SQL_VARYING);
            b->setLength(s, i, static_cast<unsigned>(std::max<size_t>(raw->bytes.size(), 1)));
            // Bytes sent as VARYING use OCTETS, so the server applies no character conversion.
            b->setCharSet(s, i, kCharsetOctets);
        }
    } else if (std::holds_alternative<Param::DateOnly>(v)) {
        b->setType(s, i, SQL_TYPE_DATE);
        b->setLength(s, i, 4);
    } else if (std::holds_alternative<Param::Timestamp>(v)) {
        b->setType(s, i, SQL_TIMESTAMP);
        b->setLength(s, i, 8);
    }
}

// Writes a value into its place in the input message; texts and bytes that go into a blob
// column become a blob first.
void writeParameter(ThrowStatusWrapper* s, IMessageMetadata* meta, unsigned i,
                    const Param::Value& v, unsigned char* field, bool utf8, Attachment& att,
                    ITransaction* tra) {
    const unsigned type = meta->getType(s, i);
    auto writeVarying = [&](const std::string& bytes) {
        // The type is the one describeParameter chose, so SQL_BLOB here means the text or bytes
        // exceeded the limit for a blob column, or raw bytes target one.
        if (type == SQL_BLOB) {
            ISC_QUAD id;
            writeBlob(att, tra, bytes, &id);
            std::memcpy(field, &id, sizeof id);
        } else {
            // A VARYING field is a two-byte length followed by the data, cut to the declared
            // length. Five bytes give length 5 and then those 5 bytes.
            uint16_t len =
                static_cast<uint16_t>(std::min<size_t>(bytes.size(), meta->getLength(s, i)));
            std::memcpy(field, &len, 2);
            std::memcpy(field + 2, bytes.data(), len);
        }
    };
    if (auto* iv = std::get_if<int64_t>(&v)) {
        std::memcpy(field, iv, 8);
    } else if (auto* cv = std::get_if<Currency>(&v)) {
        // The scale of -4 set in describeParameter makes the server read this integer in
        // ten-thousandths: raw 12345 stands for 1.2345.
        int64_t raw = cv->raw();
        std::memcpy(field, &raw, 8);
    } else if (auto* dv = std::get_if<double>(&v)) {
        std::memcpy(field, dv, 8);
    } else if (auto* bv = std::get_if<bool>(&v)) {
        if (type == SQL_BOOLEAN) {
            *field = *bv ? 1 : 0;
        } else {
            int16_t x = *bv ? 1 : 0;
            std::memcpy(field, &x, 2);
        }
    } else if (auto* sv = std::get_if<std::string>(&v)) {
        // The text is converted to Latin-1 unless the attachment talks UTF-8, matching the
        // character set declared for the parameter.
        writeVarying(utf8 ? *sv : text::utf8ToLatin1(*sv));
    } else if (auto* raw = std::get_if<Param::Bytes>(&v)) {
        writeVarying(raw->bytes);
    } else if (auto* dv = std::get_if<Param::DateOnly>(&v)) {
        ISC_DATE d = toIscDate(dv->value);
        std::memcpy(field, &d, sizeof d);
    } else if (auto* tv = std::get_if<Param::Timestamp>(&v)) {
        ISC_TIMESTAMP ts{toIscDate(tv->value), toIscTime(tv->value)};
        std::memcpy(field, &ts, sizeof ts);
    }
}

}  // namespace

// Both plain SELECT and SELECT ... FOR UPDATE count as selections, which return rows through a
// cursor.
bool isSelection(IStatement* statement) {
    const unsigned type = fbCall([&](ThrowStatusWrapper* s) { return statement->getType(s); });
    return type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
}

FbRef<IMessageMetadata> describeColumns(IStatement* statement, QueryState& state) {
    return fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IMessageMetadata> out(statement->getOutputMetadata(s));
        const unsigned n = out->getCount(s);
        const auto name = [&](const char* raw) {
            // Names arrive in the attachment's character set and are stored as UTF-8.
            return state.utf8 ? std::string(raw) : text::latin1ToUtf8(raw);
        };
        int blobs = 0;
        state.columns.clear();
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            c.name = name(out->getAlias(s, i));
            c.table = name(out->getRelation(s, i));
            // For an expression the database names its kind ("CAST"); it comes from no column.
            if (!c.table.empty()) c.origin = name(out->getField(s, i));
            c.type = out->getType(s, i);
            c.subType = out->getSubType(s, i);
            c.scale = out->getScale(s, i);
            c.charset = out->getCharSet(s, i);
            c.offset = out->getOffset(s, i);
            c.nullOffset = out->getNullOffset(s, i);
            c.length = out->getLength(s, i);
            c.nullable = out->isNullable(s, i);
            // Blob columns are numbered 0, 1, 2… in column order; readBlobs uses these numbers as
            // indexes into Row::blobs.
            if (c.type == SQL_BLOB) c.blobSlot = blobs++;
            state.columns.push_back(std::move(c));
        }
        // The metadata is handed back because fetchRows and executeOnce need it to size and fill
        // each row buffer.
        return out;
    });
}

InputMessage bindParameters(Attachment& att, ITransaction* tra, IStatement* statement,
                            const std::vector<const Param*>& values, bool utf8) {
    InputMessage in;
    fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IMessageMetadata> described(statement->getInputMetadata(s));
        const unsigned n = described->getCount(s);
        // A count mismatch throws before any parameter is written or any blob is created.
        if (n != values.size())
            throw Error("Statement expects " + std::to_string(n) + " parameters, got " +
                        std::to_string(values.size()));
        // With no parameters the message stays empty, and execution gets null metadata.
        if (n == 0) return;
        FbRef<IMetadataBuilder> b(described->getBuilder(s));
        // The types must all be set on the builder before the metadata exists. Only then are
        // offsets and the buffer length known, which is why a second pass writes the values.
        for (unsigned i = 0; i < n; ++i)
            describeParameter(s, b.get(), i, values[i]->value(), described->getType(s, i), utf8);
        in.metadata.reset(b->getMetadata(s));
        in.buffer.assign(in.metadata->getMessageLength(s), 0);
        for (unsigned i = 0; i < n; ++i) {
            const Param::Value& v = values[i]->value();
            // std::monostate stands for SQL NULL. Its indicator is -1, and its data bytes stay
            // zero.
            const int16_t isNull = std::holds_alternative<std::monostate>(v) ? -1 : 0;
            std::memcpy(in.buffer.data() + in.metadata->getNullOffset(s, i), &isNull, 2);
            if (isNull) continue;
            writeParameter(s, in.metadata.get(), i, v,
                           in.buffer.data() + in.metadata->getOffset(s, i), utf8, att, tra);
        }
    });
    return in;
}

void fetchRows(Attachment& att, ITransaction* tra, IStatement* statement, const InputMessage& input,
               IMessageMetadata* output, QueryState& state) {
    const unsigned length =
        fbCall([&](ThrowStatusWrapper* s) { return output->getMessageLength(s); });
    fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IResultSet> cursor(statement->openCursor(
            s, tra, input.metadata.get(), const_cast<unsigned char*>(input.data()), output, 0));
        for (;;) {
            Row row;
            row.buffer.assign(length, 0);
            // Each row gets a fresh buffer. The loop ends at the first fetch that returns no row.
            if (cursor->fetchNext(s, row.buffer.data()) != IStatus::RESULT_OK) break;
            state.rows.push_back(std::move(row));
        }
        cursor->close(s);
        cursor.disown();
    });
    // Blobs are read after the cursor is closed, with the same transaction the blob ids belong to.
    for (Row& row : state.rows) readBlobs(att, tra, state, row);
}

int64_t executeOnce(Attachment& att, ITransaction* tra, IStatement* statement,
                    const InputMessage& input, IMessageMetadata* output, QueryState& state) {
    const unsigned length =
        fbCall([&](ThrowStatusWrapper* s) { return output->getMessageLength(s); });
    Row row;
    row.buffer.assign(length, 0);
    // Requires describeColumns to have run: state.columns decides whether the statement returns a
    // single output row.
    const bool hasOut = !state.columns.empty();
    fbCall([&](ThrowStatusWrapper* s) {
        statement->execute(s, tra, input.metadata.get(), const_cast<unsigned char*>(input.data()),
                           hasOut ? output : nullptr, hasOut ? row.buffer.data() : nullptr);
    });
    if (hasOut) {
        readBlobs(att, tra, state, row);
        state.rows.push_back(std::move(row));
    }
    // The count is read from the statement after execution, so a statement without inserts,
    // updates or deletes yields 0.
    return affectedRows(statement);
}

}  // namespace platform::db::detail
