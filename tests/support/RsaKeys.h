#pragma once

// RSA key pairs made by the openssl command for the tests of signed files, and the command's
// check of an EAD signature.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace testsupport {

//! Output of a shell command (stdout); throws when it cannot run or fails.
inline std::string runOrThrow(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (::pclose(p) != 0) throw std::runtime_error("failed: " + command);
    return out;
}

struct RsaKeyFiles {
    std::string privatePath;  //!< PKCS#1 PEM ("BEGIN RSA PRIVATE KEY")
    std::string publicPath;   //!< SubjectPublicKeyInfo PEM ("BEGIN PUBLIC KEY")
};

//! A new key pair of `bits` bits in `folder`, named after `name`, as scripts/run makes the
//! demo pair: the private key in PKCS#1 form.
inline RsaKeyFiles makeRsaKeyFiles(const std::string& folder, const std::string& name,
                                   int bits = 1024) {
    RsaKeyFiles k{folder + "/" + name + "-private.pem", folder + "/" + name + "-public.pem"};
    runOrThrow("openssl genrsa -traditional -out '" + k.privatePath + "' " + std::to_string(bits) +
               " 2>/dev/null");
    runOrThrow("openssl rsa -in '" + k.privatePath + "' -pubout -out '" + k.publicPath +
               "' 2>/dev/null");
    return k;
}

//! The 128-byte block that the public key recovers from an EAD signature (256 hexadecimal
//! digits), by the openssl command with no padding; empty when openssl refuses it.
inline std::string recoverEadBlock(const std::string& folder, const std::string& signatureHex,
                                   const std::string& publicPath) {
    std::string bytes;
    for (size_t i = 0; i + 1 < signatureHex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(signatureHex.substr(i, 2), nullptr, 16));
    const std::string sig = folder + "/ead.bin";
    std::ofstream(sig, std::ios::binary) << bytes;
    try {
        return runOrThrow("openssl pkeyutl -verifyrecover -pubin -inkey '" + publicPath +
                          "' -pkeyopt rsa_padding_mode:none -in '" + sig + "' 2>/dev/null");
    } catch (const std::exception&) {
        return {};
    }
}

//! The MD5 digest of a file's bytes, by the openssl command (16 raw bytes).
inline std::string opensslMd5(const std::string& folder, const std::string& content) {
    const std::string file = folder + "/md5-input.bin";
    std::ofstream(file, std::ios::binary) << content;
    return runOrThrow("openssl dgst -md5 -binary '" + file + "'");
}

}  // namespace testsupport
