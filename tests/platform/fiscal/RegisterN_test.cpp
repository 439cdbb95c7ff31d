// The register N file as the PAF-ECF rules lay it out, and its EAD line checked by the openssl
// command with the public key.

#include "platform/fiscal/Ead.h"
#include "platform/fiscal/Error.h"
#include "platform/fiscal/RegisterN.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RsaKeys.h"
#include "tests/support/TempDir.h"

namespace pf = platform::fiscal;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Splits text at each CR LF and drops the terminators, so "a\r\nb\r\n" gives {"a", "b"}. A tail
// without a final CR LF is left out of the result and fails the expectation below. Empty text
// gives no lines and passes.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the text does not end with CR LF";
    return lines;
}

// The expected records in the layout test are these values padded to their columns. The two
// entries in files give the two N3 lines.
pf::RegisterN Exemplo() {
    pf::RegisterN n;
    n.header = {"SP", "19131243000197", "123456789110", "98765", "ZELKMOOR SISTEMAS LTDA"};
    n.identification = {"ABC1234567", "Pelmarino", "1.0.0"};
    n.files = {{"Pelmarino.exe", "0123456789ABCDEF0123456789ABCDEF"},
               {"capicom.dll", "FEDCBA9876543210FEDCBA9876543210"}};
    return n;
}

// The RSA key pair is made once for the whole suite and shared by every test. m_dir is a fresh
// directory for each test, so files written by one test never reach another.
class RegisterNTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_keys = new testsupport::TempDir;
        // The pair's paths point inside s_keys. They can only be read between this call and
        // TearDownTestSuite, which deletes the directory.
        s_pair = testsupport::makeRsaKeyFiles(s_keys->path(), "paf");
    }
    static void TearDownTestSuite() { delete s_keys; }
    // Returns the PEM text of the suite's private key, read again from its file on each call.
    static std::string PrivateKey() { return readFile(s_pair.privatePath); }

    static inline testsupport::TempDir* s_keys = nullptr;
    static inline testsupport::RsaKeyFiles s_pair;
    testsupport::TempDir m_dir;
};

TEST_F(RegisterNTest, RecordsFollowTheFixedWidthLayout) {
    // Column widths are N1 2+14+14+14+50 = 94, N2 2+10+50+10 = 72, N3 2+50+32 = 84 and N9
    // 2+14+14+6 = 36. Text fields are padded with spaces on the right. N9's last field is 000002
    // here, the same as the count of N3 lines that Exemplo produces.
    const std::vector<std::string> expected = {
        "N1"
        "19131243000197"
        "123456789110  "
        "98765         "
        "ZELKMOOR SISTEMAS LTDA                            ",
        "N2"
        "ABC1234567"
        "Pelmarino                                         "
        "1.0.0     ",
        "N3"
        "Pelmarino.exe                                     "
        "0123456789ABCDEF0123456789ABCDEF",
        "N3"
        "capicom.dll                                       "
        "FEDCBA9876543210FEDCBA9876543210",
        "N9"
        "19131243000197"
        "123456789110  "
        "000002",
    };
    const auto lines = Lines(pf::registerNRecords(Exemplo()));
    ASSERT_EQ(lines.size(), expected.size());
    // One width for each expected line, in the same order as expected. The size check catches
    // padding errors that are hard to see in a string diff.
    static const size_t kWidths[] = {94, 72, 84, 84, 36};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i], expected[i]);
        EXPECT_EQ(lines[i].size(), kWidths[i]);
    }
}

TEST_F(RegisterNTest, FieldsArePaddedCutAndKeptOnTheirLine) {
    // Each case puts its value in the N2 name column. The column starts at offset 12, after the
    // 2-character record type and the 10-character first field, and is 50 characters wide.
    static const struct {
        const char* campo;
        std::string valor;
        std::string esperado;  // the N2 program name column, 50 characters
    } kCases[] = {
        {"short", "X", "X" + std::string(49, ' ')},
        {"exactly 50", std::string(50, 'A'), std::string(50, 'A')},
        {"longer is cut", std::string(49, 'A') + "BC", std::string(49, 'A') + "B"},
        {"Latin-1 letters stay one character", "AÇÃO", "A\xC7\xC3O" + std::string(46, ' ')},
        {"outside Latin-1", "A€B", "A?B" + std::string(47, ' ')},
        {"line breaks become spaces", "A\r\nB\tC", "A  B C" + std::string(44, ' ')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.campo);
        pf::RegisterN n = Exemplo();
        n.identification.name = c.valor;
        const auto lines = Lines(pf::registerNRecords(n));
        // A CR LF left inside the name would split N2 in two, giving six lines. This assertion
        // stops the loop there.
        ASSERT_EQ(lines.size(), 5u);
        // For "AÇÃO", each letter becomes one Latin-1 byte, so 4 characters plus 46 spaces fill
        // the 50 columns. For "A\r\nB\tC", CR, LF and tab each become a space: 6 characters plus
        // 44 spaces.
        EXPECT_EQ(lines[1].substr(12, 50), c.esperado);
        EXPECT_EQ(lines[1].size(), 72u);
    }
}

// The CNPJ column holds 14 digits. Shorter input is padded with leading zeros, so 12 digits become
// "00191312430001" and empty input becomes all zeros. More than 14 digits, or anything that is not
// a digit, throws instead of being cut or cleaned.
TEST_F(RegisterNTest, NumericFieldsRefuseWhatTheyCannotHold) {
    static const struct {
        const char* cnpj;
        bool aceito;
        const char* coluna;
    } kCases[] = {
        {"191312430001", true, "00191312430001"},  // fewer digits: leading zeros
        {"", true, "00000000000000"},
        {"191312430001970", false, ""},     // 15 digits would be another company cut short
        {"19.131.243/0001-97", false, ""},  // the caller keeps only the digits
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.cnpj);
        pf::RegisterN n = Exemplo();
        n.header.cnpj = c.cnpj;
        if (!c.aceito) {
            EXPECT_THROW(pf::registerNRecords(n), pf::FiscalFileError);
            continue;
        }
        const auto lines = Lines(pf::registerNRecords(n));
        // The same CNPJ appears at offset 2 in both N1 and N9, so both records are checked.
        EXPECT_EQ(lines.front().substr(2, 14), c.coluna);
        EXPECT_EQ(lines.back().substr(2, 14), c.coluna);
    }
}

// The file is the records followed by one EAD line. That line holds 256 uppercase hex digits,
// which is 128 bytes, the block size of a 1024-bit RSA key. Opening the block with the public key
// must give 0x10, the 16-byte MD5 of the records, and then 111 zero bytes, for 1 + 16 + 111 = 128
// bytes.
TEST_F(RegisterNTest, EadLineSignsEveryByteBeforeItAndOpensslRecoversTheDigest) {
    const std::string path = m_dir.file("PAF_N.txt");
    pf::writeRegisterN(path, Exemplo(), PrivateKey());
    const std::string file = readFile(path);
    const std::string records = pf::registerNRecords(Exemplo());
    // The file must begin with exactly the bytes that registerNRecords returns, so the digest
    // covers every record byte that was written.
    ASSERT_EQ(file.substr(0, records.size()), records);

    const std::string ead = file.substr(records.size());
    // 3 for "EAD", 256 hex digits, and 2 for CR LF: 261 bytes in total.
    ASSERT_EQ(ead.size(), 3u + 256u + 2u);
    EXPECT_EQ(ead.substr(0, 3), "EAD");
    EXPECT_EQ(ead.substr(259), "\r\n");
    const std::string hex = ead.substr(3, 256);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The rules' block: the digest's size, the MD5 of the records, zeros.
    const std::string block = testsupport::recoverEadBlock(m_dir.path(), hex, s_pair.publicPath);
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(block[0], '\x10');
    EXPECT_EQ(block.substr(1, 16), testsupport::opensslMd5(m_dir.path(), records));
    EXPECT_EQ(block.substr(17), std::string(111, '\0'));

    // Another key's public half recovers something else.
    const auto other = testsupport::makeRsaKeyFiles(m_dir.path(), "outra");
    // A second key pair made in this test's directory must not recover the same block. This shows
    // the signature is bound to the suite's key.
    EXPECT_NE(testsupport::recoverEadBlock(m_dir.path(), hex, other.publicPath), block);

    // A changed byte no longer matches the signed digest.
    std::string altered = records;
    // The ternary guarantees the byte changes whatever it was. Offset 10 falls inside N1's CNPJ,
    // where '0' becomes '1'.
    altered[10] = altered[10] == '1' ? '2' : '1';
    EXPECT_NE(block.substr(1, 16), testsupport::opensslMd5(m_dir.path(), altered));
}

// Every bad key must throw and leave the existing file's "anterior" text in place, so the file may
// only be replaced after signing succeeds. A 2048-bit key would produce a 256-byte block, not the
// 128 bytes the EAD check above expects.
TEST_F(RegisterNTest, KeysThatCannotSignLeaveTheOldFile) {
    const std::string path = m_dir.file("PAF_N.txt");
    writeFile(path, "anterior");
    const auto grande = testsupport::makeRsaKeyFiles(m_dir.path(), "grande", 2048);
    const struct {
        const char* caso;
        std::string chave;
    } kCases[] = {
        {"empty", ""},
        {"no PEM", "not a key"},
        {"public half", readFile(s_pair.publicPath)},
        {"2048 bits", readFile(grande.privatePath)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        EXPECT_THROW(pf::writeRegisterN(path, Exemplo(), c.chave), pf::FiscalFileError);
        EXPECT_EQ(readFile(path), "anterior");
    }
}

TEST_F(RegisterNTest, KeyWithCrLfLinesSignsLikeTheSameKeyWithLf) {
    std::string crlf;
    // Puts a CR before every LF, giving the line endings of a key saved on Windows.
    for (char ch : PrivateKey()) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    while (!crlf.empty() && (crlf.back() == '\n' || crlf.back() == '\r')) crlf.pop_back();
    // The two signatures are compared byte for byte. This works because the block recovered above
    // has no random filler, so the same key and text always give the same signature.
    EXPECT_EQ(pf::eadSignature("N1...\r\n", crlf), pf::eadSignature("N1...\r\n", PrivateKey()));
}

TEST_F(RegisterNTest, FileThatCannotBeWrittenThrowsAndLeavesNothingBehind) {
    // Root writes anywhere, so the failures come from the shape of the tree.
    const std::string arquivo = m_dir.file("arquivo");
    writeFile(arquivo, "x");
    const std::string pasta = m_dir.file("pasta");
    // Creates both pasta and a directory named PAF_N.txt inside it. Writing to that path must fail
    // at the final rename and not earlier.
    std::filesystem::create_directories(pasta + "/PAF_N.txt");
    const struct {
        const char* caso;
        std::string path;
    } kCases[] = {
        {"missing folder", m_dir.file("nada/PAF_N.txt")},
        {"folder is a file", arquivo + "/PAF_N.txt"},
        {"the name is a folder", pasta + "/PAF_N.txt"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        try {
            pf::writeRegisterN(c.path, Exemplo(), PrivateKey());
            ADD_FAILURE() << "written";
        } catch (const pf::FiscalFileError& e) {
            // The error text must name the path that failed.
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
        }
    }
    // No temporary file stays beside the folder that refused the rename.
    size_t entries = 0;
    // The only entry allowed is the PAF_N.txt directory itself. Anything else is a temporary file
    // that was not removed after the failure.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(pasta)) ++entries;
    EXPECT_EQ(entries, 1u);
}

// The old file is 5000 bytes, longer than the new one. If writing did not truncate, leftover 'x'
// bytes would make the size exceed records + 261.
TEST_F(RegisterNTest, ReplacesAnEarlierFileWhole) {
    const std::string path = m_dir.file("PAF_N.txt");
    writeFile(path, std::string(5000, 'x'));
    pf::writeRegisterN(path, Exemplo(), PrivateKey());
    const std::string file = readFile(path);
    EXPECT_EQ(file.size(), pf::registerNRecords(Exemplo()).size() + 261u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits. The written file must be readable by everyone and
    // writable only by its owner.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
