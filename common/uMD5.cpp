#include "common/uMD5.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/text/Text.h"

std::string MD5Texto(std::string_view texto) {
    std::u16string units = platform::text::toUtf16(texto);
    std::string bytes;
    bytes.reserve(units.size());
    for (char16_t u : units) bytes += u < 128 ? static_cast<char>(u) : '?';

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Fetched once: given EVP_md5(), every digest would look the algorithm up in the providers
    // again, under their lock, which costs more than digesting a password.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &len, md5 ? md5 : EVP_md5(), nullptr))
        throw std::runtime_error("MD5 failed");
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(len * 2);
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}
