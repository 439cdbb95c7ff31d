/*
 * Computes the EAD signature. readPrivateKey checks that the PEM text holds a 1024-bit RSA key,
 * and eadSignature places the MD5 digest of the content in a 128-byte block and signs it with raw
 * RSA. The result is written as upper-case hexadecimal, and every failure becomes a
 * FiscalFileError carrying OpenSSL's reason.
 */
#include "platform/fiscal/Ead.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <array>
#include <memory>

#include "platform/fiscal/Error.h"

namespace platform::fiscal {

namespace {

constexpr int kKeyBits = 1024;
// 128 bytes: the block that is signed and the signature both have exactly the modulus's size.
constexpr size_t kBlockSize = kKeyBits / 8;
constexpr unsigned char kDigestSize = 16;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// OpenSSL's own reason for the last failure, for the message; the queue is left empty.
std::string opensslReason() {
    // Takes the earliest error in OpenSSL's queue and drops the rest; readPrivateKey clears the
    // queue first, so its reason comes from its own calls.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::unique_ptr<EVP_PKEY, PkeyFree> readPrivateKey(const std::string& pem) {
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) throw FiscalFileError("cannot read the signing key: out of memory");
    // A null passphrase callback with no user data: an encrypted key fails instead of asking
    // on the terminal.
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>("")));
    if (!key)
        throw FiscalFileError("the signing key is no PEM private key (" + opensslReason() + ")");
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        throw FiscalFileError("the signing key is not an RSA key");
    if (EVP_PKEY_get_bits(key.get()) != kKeyBits)
        throw FiscalFileError("the signing key has " +
                              std::to_string(EVP_PKEY_get_bits(key.get())) +
                              " bits; the EAD signature needs 1024");
    return key;
}

}  // namespace

std::string eadSignature(std::string_view content, const std::string& privateKeyPem) {
    auto key = readPrivateKey(privateKeyPem);

    // Value-initialized, so the bytes after the digest are zeros; the digest goes to bytes 1 to
    // 16, and byte 0 gets its size, 16.
    std::array<unsigned char, kBlockSize> block{};
    unsigned int digestSize = 0;
    if (!EVP_Digest(content.data(), content.size(), block.data() + 1, &digestSize, EVP_md5(),
                    nullptr) ||
        digestSize != kDigestSize)
        throw FiscalFileError("cannot compute the MD5 digest (" + opensslReason() + ")");
    block[0] = kDigestSize;

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    std::array<unsigned char, kBlockSize> signature{};
    size_t signatureSize = signature.size();
    // Without padding, OpenSSL needs input exactly as long as the modulus, 128 bytes. A block that
    // opens with 0x10 is below any 1024-bit modulus, whose first byte is at least 0x80, so the key
    // can sign it and the public key gives it back unchanged.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0 ||
        EVP_PKEY_sign(ctx.get(), signature.data(), &signatureSize, block.data(), block.size()) <=
            0 ||
        signatureSize != kBlockSize)
        throw FiscalFileError("cannot sign with the key (" + opensslReason() + ")");

    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * kBlockSize);
    // High nibble first: the byte 0x3A becomes "3A", giving 256 digits for 128 bytes.
    for (unsigned char b : signature) {
        hex += kHex[b >> 4];
        hex += kHex[b & 0x0F];
    }
    return hex;
}

std::string eadLine(std::string_view content, const std::string& privateKeyPem) {
    // The line is 261 characters: 3 for "EAD", 256 digits and 2 for CR LF.
    return "EAD" + eadSignature(content, privateKeyPem) + "\r\n";
}

}  // namespace platform::fiscal
