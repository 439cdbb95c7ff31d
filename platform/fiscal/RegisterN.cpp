/*
 * Builds the N register and writes it to disk. registerNRecords turns the developer header,
 * program identification and file list into fixed-width records: N1, N2, one N3 per listed file,
 * and N9. writeRegisterN appends the EAD signature line and replaces the target file in one step.
 * Values are checked and cut as Latin-1, and a value that cannot go into its field throws
 * FiscalFileError naming the record and the field.
 */
#include "platform/fiscal/RegisterN.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/fiscal/Ead.h"
#include "platform/fiscal/Error.h"
#include "platform/text/Text.h"

namespace platform::fiscal {

namespace {

enum class Kind { Numeric, Alpha };

struct Column {
    const char* name;  // for the error message
    Kind kind;
    size_t width;
    std::string value;  // UTF-8
};

// One fixed-width field: "N" right-aligned with leading zeros, "X" left-aligned with trailing
// spaces and cut to its width.
std::string field(const char* record, const Column& c) {
    // Widths count Latin-1 bytes: "São" takes 3 bytes in a field, though it is 4 bytes in UTF-8.
    std::string text = text::utf8ToLatin1(c.value);
    if (c.kind == Kind::Numeric) {
        // Only digits pass, so "12.3" throws; an empty value passes and becomes all zeros, and
        // "123" at width 6 becomes "000123".
        for (char ch : text)
            if (ch < '0' || ch > '9')
                throw FiscalFileError(std::string(record) + " " + c.name + ": \"" + c.value +
                                      "\" is not a number");
        if (text.size() > c.width)
            throw FiscalFileError(std::string(record) + " " + c.name + ": \"" + c.value +
                                  "\" has more than " + std::to_string(c.width) + " digits");
        return std::string(c.width - text.size(), '0') + text;
    }
    // Control characters, tabs and line breaks included, become spaces so a value cannot break its
    // record; bytes from 0x80 up stay as they are.
    for (char& ch : text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = ' ';
    text.resize(c.width, ' ');
    return text;
}

std::string record(const char* type, std::initializer_list<Column> columns) {
    // The record type comes first, e.g. "N3", then the fields in the order given, then CR LF.
    std::string line = type;
    for (const Column& c : columns) line += field(type, c);
    return line + "\r\n";
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // After release the destructor closes nothing, so the caller can close the descriptor itself
    // and report that close's error.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Writes the whole text to a new file beside `path` and renames it over `path`, so readers
// see either the old file or the complete new one.
void replaceFile(const std::string& path, const std::string& text) {
    // mkstemp fills in the XXXXXX and opens the new file in the same directory as path, so the
    // rename stays within one file system.
    std::string temporary = path + ".XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) throw FiscalFileError(failure("cannot write", path, errno));
    bool done = false;
    // Removes the temporary file on any way out before done is set; it holds references, so it
    // sees done turn true just before it runs.
    struct RemoveUnlessDone {
        const std::string& name;
        const bool& done;
        ~RemoveUnlessDone() {
            if (!done) ::unlink(name.c_str());
        }
    } cleanup{temporary, done};

    ::fchmod(fd.get(), 0644);  // a published list: readable by all, like any program file
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; it retries
    // an interrupted call and reports a write of zero bytes as EIO.
    while (written < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FiscalFileError(failure("cannot write", path, n < 0 ? errno : EIO));
        written += static_cast<size_t>(n);
    }
    // The data reaches the disk before the name points at it.
    if (::fsync(fd.get()) != 0) throw FiscalFileError(failure("cannot write", path, errno));
    // fd.release() keeps the holder from closing the descriptor a second time.
    if (::close(fd.release()) != 0) throw FiscalFileError(failure("cannot write", path, errno));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        throw FiscalFileError(failure("cannot replace", path, errno));
    done = true;
}

}  // namespace

std::string registerNRecords(const RegisterN& reg) {
    const DeveloperHeader& h = reg.header;
    const ProgramIdentification& p = reg.identification;
    std::string text = record("N1", {{"CNPJ", Kind::Numeric, 14, h.cnpj},
                                     {"IE", Kind::Alpha, 14, h.ie},
                                     {"IM", Kind::Alpha, 14, h.im},
                                     {"legal name", Kind::Alpha, 50, h.legalName}});
    text += record("N2", {{"report number", Kind::Alpha, 10, p.reportNumber},
                          {"program name", Kind::Alpha, 50, p.name},
                          {"version", Kind::Alpha, 10, p.version}});
    for (const ListedFile& f : reg.files)
        text += record(
            "N3", {{"file name", Kind::Alpha, 50, f.fileName}, {"MD5", Kind::Alpha, 32, f.md5}});
    // N9 repeats the CNPJ and IE of N1 and counts the N3 records in six digits, so a list of a
    // million files or more throws here.
    text += record("N9", {{"CNPJ", Kind::Numeric, 14, h.cnpj},
                          {"IE", Kind::Alpha, 14, h.ie},
                          {"N3 records", Kind::Numeric, 6, std::to_string(reg.files.size())}});
    return text;
}

void writeRegisterN(const std::string& path, const RegisterN& reg,
                    const std::string& privateKeyPem) {
    // Everything that can fail before the disk is touched fails first: the old file stays.
    std::string text = registerNRecords(reg);
    // The signature covers every byte before the EAD line, including the final CR LF of N9.
    text += eadLine(text, privateKeyPem);
    replaceFile(path, text);
}

}  // namespace platform::fiscal
