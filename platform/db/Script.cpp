/*
 * Runs a SQL script against a connection. splitScript cuts the text into statements at the current
 * terminator, dropping comments and the client-side commands listed in flush. executeScript then
 * prepares and runs each statement in a read-write transaction of its own, committed before the
 * next one starts. A failing statement stops the script with an Error that carries the statement's
 * text, and the statements before it stay committed.
 */
#include <cctype>
#include <string>
#include <vector>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Firebird.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

namespace {

// Splits a script into statements, following "SET TERM" changes of the terminator.
std::vector<std::string> splitScript(const std::string& script) {
    std::vector<std::string> out;
    std::string term = ";";
    std::string cur;
    size_t i = 0;
    // Ends the statement gathered in cur. Blank text is dropped, and a SET TERM changes the
    // terminator and is not run: "SET TERM ^" makes "^" end the statements that follow, while a
    // SET TERM with nothing after it keeps the old terminator.
    auto flush = [&]() {
        std::string stmt = text::trim(cur);
        cur.clear();
        if (stmt.empty()) return;
        std::string upper = text::upperAscii(stmt);
        if (upper.rfind("SET TERM", 0) == 0) {
            std::string rest = text::trim(stmt.substr(8));
            if (!rest.empty()) term = rest;
            return;
        }
        // These are dropped, not run; executeScript already commits each statement on its own.
        if (upper == "COMMIT" || upper == "COMMIT WORK" || upper.rfind("SET SQL DIALECT", 0) == 0 ||
            upper.rfind("SET NAMES", 0) == 0 || upper.rfind("SET AUTODDL", 0) == 0)
            return;
        out.push_back(stmt);
    };
    while (i < script.size()) {
        char c = script[i];
        // A quoted run is copied whole, so a terminator inside it does not split the statement,
        // and an unclosed quote takes the rest of the script. A line comment stops before its line
        // break, which is kept, and a block comment is dropped entirely.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < script.size() && script[j] != c) ++j;
            cur.append(script, i, j + 1 - i);
            i = j + 1;
        } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
            while (i < script.size() && script[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
            size_t j = script.find("*/", i + 2);
            i = j == std::string::npos ? script.size() : j + 2;
        } else if (script.compare(i, term.size(), term) == 0) {
            // "SET TERM x ;" ends with the old terminator, which is what we are at.
            flush();
            i += term.size();
        } else {
            cur += c;
            ++i;
        }
    }
    // The text after the last terminator is a statement too, so a script need not end with one.
    flush();
    return out;
}

}  // namespace

void executeScript(Connection& connection, const std::string& script) {
    Attachment& att = connection.attachment();
    for (const std::string& stmt : splitScript(script)) {
        // The default mode is ReadWrite; if the statement throws, this transaction is rolled back
        // as it goes away.
        Transaction tra(connection);
        tra.start();
        // The statement is prepared from its Latin-1 bytes, not from the UTF-8 text.
        std::string bytes = text::utf8ToLatin1(stmt);
        try {
            fbCall([&](ThrowStatusWrapper* s) {
                auto* t = static_cast<ITransaction*>(tra.native());
                FbRef<IStatement> st(
                    att.native()->prepare(s, t, static_cast<unsigned>(bytes.size()), bytes.c_str(),
                                          SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA));
                FbRef<IMessageMetadata> out(st->getOutputMetadata(s));
                unsigned type = st->getType(s);
                if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
                    // A selection in a script is run for its effects (a check that raises);
                    // its rows are read and dropped.
                    std::vector<unsigned char> row(out->getMessageLength(s));
                    FbRef<IResultSet> rs(st->openCursor(s, t, nullptr, nullptr, out.get(), 0));
                    while (rs->fetchNext(s, row.data()) == IStatus::RESULT_OK) {
                    }
                    rs->close(s);
                    // close() has already ended the cursor, so the holder lets go of it instead of
                    // releasing it again, as commit does with a transaction.
                    rs.disown();
                } else {
                    // An output message is passed only when the statement has output columns, as
                    // EXECUTE PROCEDURE with returns does; the values are not read.
                    std::vector<unsigned char> row(out->getCount(s) ? out->getMessageLength(s) : 0);
                    st->execute(s, t, nullptr, nullptr, row.empty() ? nullptr : out.get(),
                                row.empty() ? nullptr : row.data());
                }
            });
        } catch (const Error& e) {
            // The database's message gets at most the first 400 characters of the statement and
            // keeps the error code.
            throw Error(std::string(e.what()) + "\nin statement:\n" + stmt.substr(0, 400),
                        e.code());
        }
        tra.commit();
    }
}

}  // namespace platform::db
