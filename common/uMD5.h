#pragma once

#include <string>
#include <string_view>

//! Digest text of the suite: MD5 over the text taken one UTF-16 code unit per byte (units of
//! 128 and above become "?"), as 32 upper-case hexadecimal digits.
std::string MD5Texto(std::string_view texto);

//! The double digest that passwords and security codes are stored as.
inline std::string MD5Duplo(std::string_view texto) { return MD5Texto(MD5Texto(texto)); }
