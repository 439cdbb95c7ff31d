#pragma once

// The EAD signature line that closes the PAF-ECF files.
//
//     std::string records = registerNRecords(n);
//     std::string file = records + eadLine(records, privateKeyPem);
//
// The signature follows the PAF-ECF rules: the MD5 digest of every byte before the EAD line
// (the line break that ends the last record included) is placed in a 128-byte block (first
// byte 0x10, the digest's size; then the 16 digest bytes, most significant first; the rest
// zeros), and the block is encrypted with the developer's 1024-bit RSA private key without
// any padding, so that the public key recovers the block exactly. The 128 bytes are written as
// 256 upper-case hexadecimal digits. A standard tool checks it:
//     openssl pkeyutl -verifyrecover -pubin -inkey public.pem -pkeyopt rsa_padding_mode:none

#include <string>
#include <string_view>

namespace platform::fiscal {

//! The 256 hexadecimal digits that sign `content`. The key is a PEM RSA private key (PKCS#1
//! or PKCS#8, line breaks LF or CR LF). Throws FiscalFileError when the key cannot be read or
//! its modulus is not 1024 bits long.
std::string eadSignature(std::string_view content, const std::string& privateKeyPem);

//! "EAD", the signature of `content` and CR LF.
std::string eadLine(std::string_view content, const std::string& privateKeyPem);

}  // namespace platform::fiscal
