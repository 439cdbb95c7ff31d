#pragma once

// The PAF-ECF register N file: the list of a fiscal program's own files with their MD5 digests,
// in the fixed-width layout of the PAF-ECF rules, closed by the EAD signature line.
//
//     RegisterN n;
//     n.header = {"SP", "19131243000197", "123456789110", "98765", "ZELKMOOR SISTEMAS LTDA"};
//     n.identification = {"ABC1234567", "Pelmarino", "1.0.0"};
//     n.files.push_back({"Pelmarino.exe", "0123456789ABCDEF0123456789ABCDEF"});
//     writeRegisterN("/opt/pdv/PAF_ECF/PAF_N.txt", n, privateKeyPem);
//
// Layout (columns counted in characters; "N" fields right-aligned with leading zeros, "X"
// fields left-aligned with trailing spaces, longer "X" values cut to their width):
//     N1  CNPJ N14, IE X14, IM X14, legal name X50                       (94 characters)
//     N2  report number X10, program name X50, version X10             (72 characters)
//     N3  file name X50, MD5 X32 (one per file)                        (84 characters)
//     N9  CNPJ N14, IE X14, number of N3 records N6                    (36 characters)
//     EAD signature, 256 hexadecimal digits                             (259 characters)
// Every line ends with CR LF. Texts are written in ISO 8859-1; characters outside it become
// "?", and control characters become spaces, so no value can break a line.

#include <string>
#include <vector>

namespace platform::fiscal {

//! The developer's identification (record N1 and the totals of N9). The state is part of the
//! developer's identification but has no column of its own in the file.
struct DeveloperHeader {
    std::string uf;
    std::string cnpj;
    std::string ie;
    std::string im;
    std::string legalName;
};

//! The fiscal program's identification (record N2).
struct ProgramIdentification {
    std::string reportNumber;
    std::string name;
    std::string version;
};

//! One listed file (record N3).
struct ListedFile {
    std::string fileName;
    std::string md5;
};

struct RegisterN {
    DeveloperHeader header;
    ProgramIdentification identification;
    std::vector<ListedFile> files;
};

//! The N1, N2, N3 and N9 records, each ended by CR LF, in ISO 8859-1: the part of the file
//! that the EAD line signs. Throws FiscalFileError when a numeric field holds anything but
//! digits or more digits than its width (a cut CNPJ would name another company).
std::string registerNRecords(const RegisterN& reg);

//! Writes the records and their EAD line (eadLine, platform/fiscal/Ead.h) to `path`, replacing the
//! file only once the whole new file is on disk: a failure leaves an earlier file as it was. Throws
//! FiscalFileError when the key cannot sign or the file cannot be written.
void writeRegisterN(const std::string& path, const RegisterN& reg,
                    const std::string& privateKeyPem);

}  // namespace platform::fiscal
