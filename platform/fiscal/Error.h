#pragma once

#include <stdexcept>

namespace platform::fiscal {

//! A PAF-ECF file that cannot be made: a key that cannot sign, a value that does not fit its
//! field, a file that cannot be written.
class FiscalFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! A card payment that cannot go on: no terminal, a refused printer request, a misuse of the
//! payment sequence.
class TefError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! The fiscal printer was still busy with a report when the card receipts had to be printed.
class PrinterNotFreeError : public TefError {
public:
    using TefError::TefError;
};

}  // namespace platform::fiscal
