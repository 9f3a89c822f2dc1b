// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/signature_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/text.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

constexpr int kLinesPerRecord = 6;

// The value of a definition line: the text after its last ':', trimmed.
std::string lineValue(std::string_view line) {
    // Using rfind means only the part after the last colon counts: "Sig: FF:D8" yields "D8". A
    // line with no colon keeps all its text, trimmed.
    auto colon = line.rfind(':');
    if (colon != std::string_view::npos) line.remove_prefix(colon + 1);
    return trim(line);
}

// Removes at most one leading dot, so "..jpg" becomes ".jpg".
std::string withoutDot(std::string s) {
    if (!s.empty() && s.front() == '.') s.erase(0, 1);
    return s;
}

// Digits other than 0-9, A-F, a-f read as 0, as the format has always allowed.
int hexDigit(char c) {
    // Any other character reads as 0, so "G1" becomes the byte 0x01. The lower-case branch is not
    // reached from parseSignatureText, because hexText is upper-cased first.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Empty text is false. Signs, spaces and decimal points make it false too, which keeps negative or
// fractional values out of parseDecimal.
bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits on '\n' only. A trailing newline adds no empty line, because pos reaches the end. Blank
// lines in the middle are kept and count toward a record's six lines.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // Blank lines after the last record are not a record of their own.
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

}  // namespace

std::uint64_t FileType1::maxSizeBytes() const {
    return parseDecimal(maxSize);
}

std::string FileType1::bareExtension() const {
    return withoutDot(extension);
}

// Offsets are deduplicated by a linear search and keep first-seen order. Records are appended even
// when they repeat an earlier one.
void SignatureSet::add(FileType1 record) {
    if (std::find(offsets.begin(), offsets.end(), record.offset) == offsets.end())
        offsets.push_back(record.offset);
    records.push_back(std::move(record));
}

// An empty result means no problem. An extension that is empty after removing its dot also returns
// empty, so the caller's own check reports it as a skipped record rather than refusing the file.
// The length is counted without the dot: ".jpeg" is 4.
std::string extensionProblem(std::string_view extension) {
    const std::string bare = withoutDot(std::string(extension));
    if (bare.empty()) return {};  // a record without an extension is skipped on its own
    if (bare.size() > kMaxExtensionLength)
        return "extension of " + std::to_string(bare.size()) + " characters is longer than " +
               std::to_string(kMaxExtensionLength);
    for (char c : bare)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return "extension '" + escapeControlCharacters(bare) +
                   "' is not a short name of letters and digits";
    return {};
}

// A bad extension refuses the whole file. Every other bad field only skips its record and adds a
// problem.
LoadedSignatures parseSignatureText(std::string_view text, const std::string& fileName,
                                    const std::set<std::string>* onlyTypes) {
    LoadedSignatures out;
    auto lines = splitLines(text);
    auto problem = [&](std::size_t line, const std::string& why) {
        out.problems.push_back(fileName + ", line " + std::to_string(line + 1) + ": " + why);
    };
    for (std::size_t first = 0; first < lines.size(); first += kLinesPerRecord) {
        if (lines.size() - first < kLinesPerRecord) {
            problem(first, "incomplete record (" + std::to_string(lines.size() - first) +
                               " of 6 lines), ignored");
            break;
        }
        FileType1 r;
        r.extension = lineValue(lines[first]);
        // This runs before the onlyTypes filter, so a bad extension refuses the file even when its
        // type is not selected.
        if (const std::string bad = extensionProblem(r.extension); !bad.empty()) {
            out.refusal = fileName + ", line " + std::to_string(first + 1) + ": " + bad;
            // The set is emptied so the caller gets no partial set. Problems gathered so far are
            // kept.
            out.set = {};
            return out;
        }
        if (onlyTypes) {
            // The extension is upper-cased so it can match TypeListRow extensions, which are
            // upper-case. The dot is kept in the record and removed only for the lookup.
            r.extension = asciiUpper(r.extension);
            if (!onlyTypes->count(withoutDot(r.extension))) continue;
        }
        r.maxSize = lineValue(lines[first + 1]);
        r.hexText = asciiUpper(lineValue(lines[first + 2]));
        std::string offsetText = lineValue(lines[first + 3]);

        if (withoutDot(r.extension).empty()) {
            problem(first, "record without an extension, ignored");
            continue;
        }
        // allDigits rejects text such as "10MB". A value of "0" passes allDigits but is caught by
        // the zero test.
        if (!allDigits(r.maxSize) || r.maxSizeBytes() == 0) {
            problem(first + 1,
                    "maximum size '" + r.maxSize + "' is not a positive number, record ignored");
            continue;
        }
        // Example: "FFD8FF" gives 3 pairs. A single digit or an odd count is refused below.
        const std::size_t pairs = r.hexText.size() / 2;
        if (r.hexText.empty() || r.hexText.size() % 2 != 0) {
            problem(first + 2,
                    "signature must be an even number of hexadecimal digits, record ignored");
            continue;
        }
        if (pairs > kMaxSignatureBytes) {
            problem(first + 2, "signature of " + std::to_string(pairs) +
                                   " bytes is longer than 50 bytes, record ignored");
            continue;
        }
        // The range is checked before the cast to int32, so the cast cannot overflow. Leading
        // zeros are accepted: "0001" reads as 1.
        if (!allDigits(offsetText) || parseDecimal(offsetText) < 1 ||
            parseDecimal(offsetText) > static_cast<std::uint64_t>(kMaxSignatureOffset)) {
            problem(first + 3, "offset '" + offsetText + "' is not between 1 and " +
                                   std::to_string(kMaxSignatureOffset) + ", record ignored");
            continue;
        }
        r.offset = static_cast<std::int32_t>(parseDecimal(offsetText));
        // Example: "FFD8" gives signature[0] = 255 and signature[1] = 216. Since pairs is at most
        // 50, the writes stay inside the array.
        for (std::size_t i = 0; i < pairs; ++i)
            r.signature[i] = hexDigit(r.hexText[2 * i]) * 16 + hexDigit(r.hexText[2 * i + 1]);
        r.length = static_cast<std::int32_t>(pairs);
        r.firstByte = r.signature[0];
        out.set.add(std::move(r));
    }
    // With a filter, an empty set is normal, because none of the checked types may be in this
    // file. Without a filter, a file with no usable record is refused.
    if (!onlyTypes && out.set.empty() && out.refusal.empty())
        out.refusal = fileName + ": holds no usable signature record";
    return out;
}

// Unlike the parser, this reports nothing. It silently skips a trailing incomplete record, an
// empty or bad extension, and any type already listed.
void appendTypeList(std::vector<TypeListRow>& rows, std::string_view text) {
    auto lines = splitLines(text);
    for (std::size_t first = 0; first + kLinesPerRecord <= lines.size(); first += kLinesPerRecord) {
        // Compared in upper case, so ".mp4" and ".MP4" records make one row.
        std::string ext = asciiUpper(withoutDot(lineValue(lines[first])));
        if (ext.empty() || !extensionProblem(ext).empty()) continue;
        bool listed = std::any_of(rows.begin(), rows.end(),
                                  [&](const TypeListRow& r) { return r.extension == ext; });
        if (listed) continue;
        rows.push_back({ext, lineValue(lines[first + 5]), true});
    }
}

SignatureFiles::SignatureFiles(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

std::vector<fs::path> SignatureFiles::foldersFor(const fs::path& exeFolder) {
    std::vector<fs::path> folders;
    // Paths are normalised lexically before comparing, so "bin/../share/pellorin" and
    // "share/pellorin" are treated as the same folder.
    auto add = [&](fs::path p) {
        p = p.lexically_normal();
        if (std::find(folders.begin(), folders.end(), p) == folders.end())
            folders.push_back(std::move(p));
    };
    if (!exeFolder.empty()) {
        add(exeFolder);
        // bin/ and share/pellorin/ are siblings under every prefix the install uses.
        add(exeFolder / ".." / "share" / "pellorin");
    }
    add(PELLORIN_DATA_DIR);
    return folders;
}

std::vector<fs::path> SignatureFiles::defaultFolders() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read or has no parent, an empty folder is passed, and only
    // PELLORIN_DATA_DIR is searched.
    return foldersFor(!ec && exe.has_parent_path() ? exe.parent_path() : fs::path());
}

Result<fs::path> SignatureFiles::locate(const std::string& fileName) const {
    // The error reported is the errno from the first folder tried. When there are no folders at
    // all, it is ENOENT.
    int firstErr = ENOENT;
    bool haveErr = false;
    for (const auto& folder : folders_) {
        fs::path p = folder / fileName;
        if (::access(p.c_str(), R_OK) == 0) return p;
        if (!haveErr) {
            firstErr = errno;
            haveErr = true;
        }
    }
    return makeError(
        ErrorKind::NotFound,
        std::string(kCouldNotOpenSignatureFile) + std::strerror(firstErr) + " (" + fileName + ")",
        firstErr);
}

Result<std::string> SignatureFiles::readText(const std::string& fileName) const {
    auto path = locate(fileName);
    if (!path) return path.error();
    auto refused = [&](const std::string& why) {
        return makeError(ErrorKind::InvalidArgument, std::string(kCouldNotOpenSignatureFile) + why +
                                                         " (" + path->string() + ")");
    };
    // Non-blocking, so a FIFO in its place does not hang the start; only a regular file of a
    // bounded size is read (a link to /dev/zero would never end).
    const int fd = ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return makeError(ErrorKind::Io, std::string(kCouldNotOpenSignatureFile) +
                                            std::strerror(errno) + " (" + path->string() + ")");
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused("not a regular file");
    }
    // The size is checked before reading. The loop below stops separately if the file grows while
    // it is read.
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxSignatureFileBytes) {
        ::close(fd);
        return refused(format("larger than %llu bytes",
                              static_cast<unsigned long long>(kMaxSignatureFileBytes)));
    }
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried instead of failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return makeError(ErrorKind::Io, std::string(kCouldNotOpenSignatureFile) +
                                                std::strerror(err) + " (" + path->string() + ")");
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Text past the limit can be up to one buffer (16384 bytes) longer than
        // kMaxSignatureFileBytes.
        if (text.size() > kMaxSignatureFileBytes) break;  // grew while being read
    }
    ::close(fd);
    // A file holding only whitespace is refused the same way as an empty one.
    if (trim(text).empty()) return refused("the file is empty");
    return text;
}

Status SignatureFiles::checkAll() const {
    // Each file is only read, not parsed, and the loop stops at the first file that fails.
    for (const char* name : kSignatureFiles) {
        auto text = readText(name);
        if (!text) return text.error();
    }
    return {};
}

Result<LoadedSignatures> SignatureFiles::LoadSignatureFile(const std::string& fileName) const {
    auto text = readText(fileName);
    if (!text) return text.error();
    LoadedSignatures loaded = parseSignatureText(*text, fileName);
    // A refusal becomes a Corrupt error. Otherwise the per-record problems come back with the set.
    if (!loaded.refusal.empty()) return makeError(ErrorKind::Corrupt, loaded.refusal);
    return loaded;
}

Result<LoadedSignatures> SignatureFiles::LoadCheckedSignatures(
    const std::string& fileName, const std::vector<TypeListRow>& rows) const {
    auto text = readText(fileName);
    if (!text) return text.error();
    // The extensions in rows are upper-case without a dot, which is the form the parser's filter
    // compares against.
    std::set<std::string> checked;
    for (const auto& r : rows)
        if (r.checked) checked.insert(r.extension);
    LoadedSignatures loaded = parseSignatureText(*text, fileName, &checked);
    if (!loaded.refusal.empty()) return makeError(ErrorKind::Corrupt, loaded.refusal);
    return loaded;
}

Result<std::vector<TypeListRow>> SignatureFiles::LoadTypeList(
    const std::string& generalFile, const std::string& advanceFile) const {
    std::vector<TypeListRow> rows;
    for (const auto& name : {generalFile, advanceFile}) {
        auto text = readText(name);
        if (!text) return text.error();
        // Each file is parsed in full only to catch a refusal. appendTypeList then reads the same
        // text again.
        if (auto refusal = parseSignatureText(*text, name).refusal; !refusal.empty())
            return makeError(ErrorKind::Corrupt, refusal);
        // The General file is processed first, so an Advance type that repeats a General one is
        // skipped.
        appendTypeList(rows, *text);
    }
    return rows;
}

}  // namespace pellorin
