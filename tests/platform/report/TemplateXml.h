#pragma once

// Helpers of the report tests that write templates in place.
//
//   "<TfrxMemoView Name=\"M\" Text=\"" + testsupport::escapeXml("[A] < [B]") + "\"/>"

#include <string>

namespace testsupport {

//! A text as an XML attribute value, with the character references the designer writes (a line
//! break as "&#13;&#10;").
inline std::string escapeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&#60;";
                break;
            case '>':
                out += "&#62;";
                break;
            case '"':
                out += "&#34;";
                break;
            case '&':
                out += "&#38;";
                break;
            case '\n':
                out += "&#13;&#10;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace testsupport
