#include "platform/dataset/StatementColumns.h"

#include <memory>

#include "platform/dataset/Error.h"
#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace platform::dataset {

using namespace Firebird;

namespace {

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

int integerDigits(unsigned type) { return type == SQL_SHORT ? 4 : type == SQL_LONG ? 9 : 18; }

}  // namespace

FieldDefs describeColumns(db::Connection& connection, db::Transaction* transaction,
                          std::string_view sql) {
    db::Attachment& att = connection.attachment();
    const bool utf8 = text::equalsIgnoreCase(connection.params().get("CharacterSet"), "UTF8");
    auto name = [utf8](const char* s) { return utf8 ? std::string(s) : text::latin1ToUtf8(s); };

    std::unique_ptr<db::Transaction> own;
    if (!transaction || !transaction->active()) {
        own = std::make_unique<db::Transaction>(connection, db::Transaction::Mode::ReadOnly);
        own->start();
        transaction = own.get();
    }
    IStatement* stmt = att.statement(static_cast<ITransaction*>(transaction->native()),
                                     db::parseParameters(sql).text);
    FieldDefs defs;
    db::fbCall([&](ThrowStatusWrapper* s) {
        IMessageMetadata* meta = stmt->getOutputMetadata(s);
        struct Release {
            IMessageMetadata* m;
            ~Release() { m->release(); }
        } release{meta};
        const unsigned n = meta->getCount(s);
        for (unsigned i = 0; i < n; ++i) {
            FieldDef d;
            d.name = name(meta->getAlias(s, i));
            if (d.name.empty()) d.name = "COLUMN" + std::to_string(i + 1);
            d.origin.table = name(meta->getRelation(s, i));
            d.origin.column = name(meta->getField(s, i));
            const unsigned type = meta->getType(s, i);
            const int scale = meta->getScale(s, i);
            switch (type) {
                case SQL_SHORT:
                case SQL_LONG:
                case SQL_INT64:
                    if (scale < 0) {
                        d.type = FieldType::Decimal;
                        d.precision = integerDigits(type);
                        d.scale = -scale;
                    } else {
                        d.type = type == SQL_INT64 ? FieldType::LargeInt : FieldType::Integer;
                    }
                    break;
                case SQL_FLOAT:
                case SQL_DOUBLE:
                case SQL_D_FLOAT:
                    d.type = FieldType::Float;
                    break;
                case SQL_TEXT:
                case SQL_VARYING:
                    d.type = FieldType::Text;
                    d.size = static_cast<int>(meta->getLength(s, i) /
                                              bytesPerChar(meta->getCharSet(s, i)));
                    break;
                case SQL_BLOB:
                    d.type = meta->getSubType(s, i) == 1 ? FieldType::Memo : FieldType::Blob;
                    break;
                case SQL_TYPE_DATE:
                    d.type = FieldType::Date;
                    break;
                case SQL_TYPE_TIME:
                    d.type = FieldType::Time;
                    break;
                case SQL_TIMESTAMP:
                    d.type = FieldType::DateTime;
                    break;
                case SQL_BOOLEAN:
                    d.type = FieldType::Boolean;
                    break;
                default:
                    throw Error("Column " + d.name + " has a type (" + std::to_string(type) +
                                ") that no dataset field can hold");
            }
            defs.addUnique(std::move(d));
        }
    });
    if (own) own->commit();
    return defs;
}

}  // namespace platform::dataset
