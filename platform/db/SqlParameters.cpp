// Named parameters in a statement's text: ":NAME" becomes "?" for the database, except inside
// string literals, quoted names and comments, which stay text.

#include <algorithm>
#include <cctype>

#include "platform/db/Query.h"

namespace platform::db {

ParsedSql parseParameters(std::string_view sql) {
    ParsedSql out;
    out.text.reserve(sql.size());
    auto isStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isPart = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        // A literal or quoted name is copied as it is, and a doubled quote inside it does not end
        // it: 'it''s :X' stays one literal with no parameter. An unclosed one runs to the end of
        // the text.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            size_t end = std::min(j + 1, sql.size());
            out.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment is copied up to its line break; the break itself is copied next as
            // plain text.
            size_t j = sql.find('\n', i);
            if (j == std::string_view::npos) j = sql.size();
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? sql.size() : j + 2;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && isStart(sql[i + 1]) &&
                   (i == 0 || !isPart(sql[i - 1]))) {
            // A parameter is ':' then a letter or '_', not right after a name character. For
            // example, "A = :ID OR B = :ID" gives "A = ? OR B = ?" and the names {"ID","ID"}, kept
            // in the case written.
            size_t j = i + 1;
            while (j < sql.size() && isPart(sql[j])) ++j;
            out.names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.text += '?';
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

}  // namespace platform::db
