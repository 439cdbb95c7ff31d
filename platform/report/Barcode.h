#pragma once

// Barcode symbols for report objects: the common linear symbologies of shop labels and
// receipts, and QR codes (a PIX payment code is a QR code).
//
//   BarcodeSymbol s = encodeBarcode(BarcodeKind::Ean13, "789100031550", false, 'L');
//   // s.widths: bar, space, bar... in units; s.text == "7891000315507"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/report/Template.h"

namespace platform::report {

//! Data that a symbology cannot hold (a letter in an EAN, text too long for a QR code).
class BarcodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BarcodeSymbol {
    //! Linear symbols: widths of alternating bars and spaces, starting with a bar, in units
    //! (a narrow element is one unit, or two where the symbology has wide elements).
    std::vector<uint8_t> widths;
    int units = 0;  //!< sum of `widths`
    //! QR codes: `size` x `size` modules, row by row, 1 for a dark module.
    int size = 0;
    std::vector<uint8_t> dark;
    //! The text printed under a linear symbol (with the check digit that was added).
    std::string text;
};

//! Longest data accepted for a linear symbol; a QR code holds what its largest version holds.
inline constexpr size_t kMaxLinearBarcodeChars = 256;

//! Encodes data:
//! - Code 128: ASCII 0 to 127, switching to the digit-pair set for runs of digits;
//! - Code 39: digits, letters (lower case is printed as upper case), space and - . $ / + %,
//!   with the modulo-43 check character when `checksum` is set;
//! - EAN-13 / EAN-8 / UPC-A: 12 / 7 / 11 digits get their check digit; 13 / 8 / 12 digits are
//!   printed as given;
//! - Interleaved 2 of 5: digits, a leading 0 added to make their count even, the modulo-10
//!   check digit first when `checksum` is set;
//! - QR: the UTF-8 bytes in byte mode at error correction level `qrLevel` (L, M, Q or H), the
//!   smallest version that holds them.
//! Throws BarcodeError when the data does not fit the symbology.
BarcodeSymbol encodeBarcode(BarcodeKind kind, const std::string& data, bool checksum, char qrLevel);

}  // namespace platform::report
