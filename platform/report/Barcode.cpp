/*
 * Turns text into barcode symbols: the linear kinds become alternating bar and space widths in
 * modules, and QR becomes a square grid of dark modules from libqrencode. encodeBarcode checks
 * length and emptiness, then hands off to one encoder per kind. Each linear encoder turns the data
 * into patterns from its tables and feeds them to a Builder, which merges neighbouring elements of
 * the same kind and sums the width. The text stored with a symbol is what was encoded, including
 * any added check digit or character.
 */
#include "platform/report/Barcode.h"

#include <qrencode.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace platform::report {

namespace {

// Code 128 symbols 0 to 106: bar, space, bar, space, bar, space widths in modules; the stop
// symbol (106) has a final two-module bar.
const char* const kCode128[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212",
    "221213", "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221",
    "223211", "221132", "221231", "213212", "223112", "312131", "311222", "321122", "321221",
    "312212", "322112", "322211", "212123", "212321", "232121", "111323", "131123", "131321",
    "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331", "132131",
    "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131",
    "311123", "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111",
    "111224", "111422", "121124", "121421", "141122", "141221", "112214", "112412", "122114",
    "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111", "111242",
    "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
// Symbol values of the set switches, the start codes and the stop, used as indexes into kCode128.
constexpr int kCodeB = 100, kCodeA = 101, kCodeC = 99, kStartA = 103, kStartB = 104, kStartC = 105,
              kStop = 106;

// Code 39: the characters in check-value order, and for each its nine elements (bar, space,
// ..., bar) as bits, 1 for a wide element, first element in the highest bit.
const char kCode39Chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
// Indexed by a character's position in kCode39Chars, which is also its check value.
const uint16_t kCode39[] = {0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124,
                            0x064, 0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C,
                            0x04C, 0x01C, 0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007,
                            0x106, 0x046, 0x016, 0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0,
                            0x085, 0x184, 0x0C4, 0x0A8, 0x0A2, 0x08A, 0x02A};
// The start and stop character; it is not in kCode39Chars, so data can never produce it.
constexpr uint16_t kCode39Star = 0x094;

// EAN: the left-hand odd-parity (L) patterns; R is their complement, G the reversed R.
const char* const kEanL[] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                             "0110001", "0101111", "0111011", "0110111", "0001011"};
// Parities of the six left digits of an EAN-13, chosen by its first digit (1 for G).
const char* const kEanParity[] = {"000000", "001011", "001101", "001110", "010011",
                                  "011001", "011100", "010101", "010110", "011010"};

// Interleaved 2 of 5: each digit's five elements, 1 for wide.
const char* const kItf[] = {"00110", "10001", "01001", "11000", "00101",
                            "10100", "01100", "00011", "10010", "01010"};

// Wide and narrow elements are drawn 5:2 (a ratio of 2.5).
constexpr uint8_t kNarrow = 2, kWide = 5;

// Collects a BarcodeSymbol's widths, with bars at even indexes and spaces at odd ones, and units
// as their sum.
class Builder {
public:
    // Appends elements alternating bar and space, continuing from the last one.
    void modules(const std::string& bits) {
        // Runs of equal bits become one element each.
        for (size_t i = 0; i < bits.size();) {
            size_t j = i;
            while (j < bits.size() && bits[j] == bits[i]) ++j;
            element(bits[i] == '1', static_cast<uint8_t>(j - i));
            i = j;
        }
    }
    void element(bool bar, uint8_t width) {
        if (m_symbol.widths.empty() && !bar) return;  // symbols start with a bar
        const bool lastIsBar = m_symbol.widths.size() % 2 == 1;
        // Two elements of the same kind in a row merge into one wider element, so widths always
        // alternate bar, space, bar.
        if (!m_symbol.widths.empty() && lastIsBar == bar)
            m_symbol.widths.back() = static_cast<uint8_t>(m_symbol.widths.back() + width);
        else
            m_symbol.widths.push_back(width);
        m_symbol.units += width;
    }
    // Moves the symbol out, so each Builder yields one symbol.
    BarcodeSymbol take(std::string text) {
        m_symbol.text = std::move(text);
        return std::move(m_symbol);
    }

private:
    BarcodeSymbol m_symbol;
};

bool allDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The modulo-10 check digit of EAN, UPC and Interleaved 2 of 5: weights 3 and 1 from the right.
char mod10(const std::string& digits) {
    int sum = 0, weight = 3;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // Example: for "1234567" the sum from the right is 7*3+6+5*3+4+3*3+2+1*3 = 60, so the check
    // digit is 0.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// How many digits stand in a row from position i.
size_t digitRun(const std::string& data, size_t i) {
    size_t n = 0;
    while (i + n < data.size() && std::isdigit(static_cast<unsigned char>(data[i + n]))) ++n;
    return n;
}

// The set to start in: C for a leading even run of digits worth it, A for a control
// character, else B.
int code128StartSet(const std::string& data) {
    const size_t lead = digitRun(data, 0);
    // Examples: "1234AB" and "12" start in C, while "123" and "12345" start in B.
    if ((lead >= 4 && lead % 2 == 0) || (lead == data.size() && lead >= 2 && lead % 2 == 0))
        return 'C';
    if (!data.empty() && static_cast<unsigned char>(data[0]) < 32) return 'A';
    return 'B';
}

// The symbol values from the start code to the last character, switching sets as the data asks.
std::vector<int> code128Values(const std::string& data) {
    int set = code128StartSet(data);  // 'A', 'B' or 'C'
    std::vector<int> values{set == 'C' ? kStartC : set == 'A' ? kStartA : kStartB};
    for (size_t i = 0; i < data.size();) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (set == 'C') {
            // Set C packs two digits into one value. With fewer than two digits left, it switches
            // to A for a control character and to B otherwise, without consuming the character.
            if (digitRun(data, i) >= 2) {
                values.push_back((data[i] - '0') * 10 + (data[i + 1] - '0'));
                i += 2;
                continue;
            }
            set = c < 32 ? 'A' : 'B';
            values.push_back(set == 'A' ? kCodeA : kCodeB);
            continue;
        }
        const size_t run = digitRun(data, i);
        // Switching to C pays only for six or more digits, or for four or more that end the data.
        // Example: for "A12345", 'A' is encoded in B, then '1' in B because the run is odd, then
        // Code C and the pairs 23 and 45.
        if (run >= 6 || (run >= 4 && i + run == data.size())) {
            if (run % 2 == 1) {  // the odd digit first, in the current set
                values.push_back(c - 32);
                ++i;
            }
            set = 'C';
            values.push_back(kCodeC);
            continue;
        }
        if (set == 'B' && c < 32) {
            set = 'A';
            values.push_back(kCodeA);
        } else if (set == 'A' && c >= 96) {
            set = 'B';
            values.push_back(kCodeB);
        }
        // In A, control characters 0 to 31 map to 64 to 95 and the rest to c - 32; in B every
        // character is c - 32.
        values.push_back(set == 'A' ? (c < 32 ? c + 64 : c - 32) : c - 32);
        ++i;
    }
    return values;
}

BarcodeSymbol code128(const std::string& data) {
    for (unsigned char c : data)
        if (c > 127) throw BarcodeError("Code 128 holds ASCII characters only");
    std::vector<int> values = code128Values(data);
    // The start is weighted 1 and each later value by its position. Example: "1234" gives 105, 12,
    // 34, so 105 + 12 + 68 = 185, and 185 % 103 = 82.
    int check = values[0];
    for (size_t i = 1; i < values.size(); ++i) check += static_cast<int>(i) * values[i];
    values.push_back(check % 103);
    values.push_back(kStop);
    Builder b;
    for (int v : values) {
        bool bar = true;
        for (const char* w = kCode128[v]; *w; ++w, bar = !bar)
            b.element(bar, static_cast<uint8_t>(*w - '0'));
    }
    return b.take(data);
}

BarcodeSymbol code39(const std::string& data, bool checksum) {
    std::string text;
    int sum = 0;
    std::vector<uint16_t> chars{kCode39Star};
    for (char raw : data) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
        // strchr would match the string's terminator for a NUL byte, so NUL is rejected before the
        // search.
        const char* at = c ? std::strchr(kCode39Chars, c) : nullptr;
        if (!at) throw BarcodeError(std::string("Code 39 cannot hold '") + raw + "'");
        const int value = static_cast<int>(at - kCode39Chars);
        chars.push_back(kCode39[value]);
        sum += value;
        text += c;
    }
    if (checksum) {
        // The check character is the sum of the values modulo 43: "AB" sums 10 + 11 = 21 and gets
        // 'L'.
        chars.push_back(kCode39[sum % 43]);
        text += kCode39Chars[sum % 43];
    }
    chars.push_back(kCode39Star);
    Builder b;
    for (size_t k = 0; k < chars.size(); ++k) {
        if (k > 0) b.element(false, kNarrow);  // the gap between characters
        // Bits are read from bit 8 down to bit 0, and even positions are bars, so each character
        // starts and ends with a bar.
        for (int e = 8; e >= 0; --e) b.element(e % 2 == 0, (chars[k] >> e) & 1 ? kWide : kNarrow);
    }
    return b.take(text);
}

std::string eanRight(int digit) {
    std::string r = kEanL[digit];
    for (char& c : r) c = c == '0' ? '1' : '0';
    return r;
}

BarcodeSymbol ean(const std::string& data, size_t length, const char* name) {
    if (!allDigits(data) || (data.size() != length && data.size() != length - 1))
        throw BarcodeError(std::string(name) + " holds " + std::to_string(length - 1) + " or " +
                           std::to_string(length) + " digits");
    // Data one digit short gets its mod-10 check digit; full-length data is taken as given.
    std::string digits = data.size() == length ? data : data + mod10(data);
    Builder b;
    b.modules("101");
    if (length == 13) {
        // The first digit of an EAN-13 gets no bars of its own; it only picks the parities of the
        // next six.
        const char* parity = kEanParity[digits[0] - '0'];
        for (int i = 1; i <= 6; ++i) {
            const int d = digits[i] - '0';
            std::string code = parity[i - 1] == '1' ? eanRight(d) : std::string(kEanL[d]);
            if (parity[i - 1] == '1') std::reverse(code.begin(), code.end());
            b.modules(code);
        }
        b.modules("01010");
        for (int i = 7; i <= 12; ++i) b.modules(eanRight(digits[i] - '0'));
    } else {
        for (int i = 0; i < 4; ++i) b.modules(kEanL[digits[i] - '0']);
        b.modules("01010");
        for (int i = 4; i < 8; ++i) b.modules(eanRight(digits[i] - '0'));
    }
    b.modules("101");
    return b.take(digits);
}

BarcodeSymbol interleaved2of5(const std::string& data, bool checksum) {
    if (!allDigits(data)) throw BarcodeError("Interleaved 2 of 5 holds digits only");
    std::string digits = data;
    if (checksum) digits += mod10(digits);
    // The check digit is added before padding. Digits are encoded in pairs, so a leading zero
    // keeps the count even and leaves the mod-10 sum unchanged; "123" without a checksum becomes
    // "0123".
    if (digits.size() % 2 == 1) digits.insert(digits.begin(), '0');
    Builder b;
    for (int i = 0; i < 4; ++i) b.element(i % 2 == 0, kNarrow);
    // The first digit of each pair sets the five bar widths and the second sets the five space
    // widths, drawn interleaved.
    for (size_t i = 0; i < digits.size(); i += 2) {
        const char* bars = kItf[digits[i] - '0'];
        const char* spaces = kItf[digits[i + 1] - '0'];
        for (int e = 0; e < 5; ++e) {
            b.element(true, bars[e] == '1' ? kWide : kNarrow);
            b.element(false, spaces[e] == '1' ? kWide : kNarrow);
        }
    }
    b.element(true, kWide);
    b.element(false, kNarrow);
    b.element(true, kNarrow);
    return b.take(digits);
}

BarcodeSymbol qr(const std::string& data, char level) {
    if (data.empty()) throw BarcodeError("a QR code needs data");
    // Any level letter other than H, Q or M gets level L.
    const QRecLevel l = level == 'H'   ? QR_ECLEVEL_H
                        : level == 'Q' ? QR_ECLEVEL_Q
                        : level == 'M' ? QR_ECLEVEL_M
                                       : QR_ECLEVEL_L;
    // Version 0 lets libqrencode pick the smallest symbol that holds the data. A null result is
    // reported as data that does not fit, and QRcode_free releases the code on every path.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(data.size()),
                          reinterpret_cast<const unsigned char*>(data.data()), 0, l),
        QRcode_free);
    if (!code) throw BarcodeError("the data does not fit in a QR code");
    BarcodeSymbol s;
    s.size = code->width;
    s.dark.resize(static_cast<size_t>(s.size) * s.size);
    // libqrencode marks a dark module in the lowest bit of each byte, and the grid is stored row
    // by row, size x size.
    for (size_t i = 0; i < s.dark.size(); ++i) s.dark[i] = code->data[i] & 1;
    s.text = data;
    return s;
}

}  // namespace

BarcodeSymbol encodeBarcode(BarcodeKind kind, const std::string& data, bool checksum,
                            char qrLevel) {
    // The length limit and the empty check apply to linear kinds only; qr rejects empty data
    // itself and leaves capacity to the encoder.
    if (kind != BarcodeKind::Qr && data.size() > kMaxLinearBarcodeChars)
        throw BarcodeError("too much data for a linear barcode");
    if (kind != BarcodeKind::Qr && data.empty()) throw BarcodeError("no data to encode");
    switch (kind) {
        case BarcodeKind::Code128:
            return code128(data);
        case BarcodeKind::Code39:
            return code39(data, checksum);
        case BarcodeKind::Ean13:
            return ean(data, 13, "EAN-13");
        case BarcodeKind::Ean8:
            return ean(data, 8, "EAN-8");
        case BarcodeKind::UpcA: {
            if (!allDigits(data) || (data.size() != 11 && data.size() != 12))
                throw BarcodeError("UPC-A holds 11 or 12 digits");
            // UPC-A is drawn as an EAN-13 with a leading zero, which leaves the mod-10 check digit
            // the same; the zero is then cut from the text.
            BarcodeSymbol s = ean("0" + data, 13, "UPC-A");
            s.text.erase(0, 1);
            return s;
        }
        case BarcodeKind::Interleaved2of5:
            return interleaved2of5(data, checksum);
        case BarcodeKind::Qr:
            return qr(data, qrLevel);
    }
    // Reached only by a kind value outside the listed cases.
    throw BarcodeError("unknown symbology");
}

}  // namespace platform::report
