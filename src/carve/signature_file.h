// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The signature definition files: plain-text records of six lines each (extension, maximum
// size, hexadecimal signature, 1-based offset in the sector, an unused line, description).
// Only the text after the last ':' of a line counts, trimmed. Parsers take the file's text, so
// tests feed strings; the loaders find the files beside the executable or in the data folder.

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace pellorin {

// The six files, in the order the start-up check opens them.
inline constexpr const char* kPhotoGeneralFile = "RMXExt2.dll";
inline constexpr const char* kPhotoAdvanceFile = "RMXExt2Adv.dll";
inline constexpr const char* kVideoGeneralFile = "RMXVideo.dll";
inline constexpr const char* kVideoAdvanceFile = "RMXVideoAdv.dll";
inline constexpr const char* kRawGeneralFile = "RMXRaw.dll";
inline constexpr const char* kRawAdvanceFile = "RMXRawAdv.dll";
inline constexpr std::array<const char*, 6> kSignatureFiles{kPhotoGeneralFile, kPhotoAdvanceFile,
                                                            kVideoGeneralFile, kVideoAdvanceFile,
                                                            kRawGeneralFile,   kRawAdvanceFile};

inline constexpr std::size_t kMaxSignatureBytes = 50;
// Offsets reach at most this far into a sector run; larger ones are refused when loading so
// the chunk overlap stays small.
inline constexpr std::int32_t kMaxSignatureOffset = 4096;

inline constexpr const char* kCouldNotOpenSignatureFile = "Couldn't open source file: ";

// One signature record.
struct FileType1 {
    std::int32_t offset = 1;     // 1 = the first byte of a sector
    std::int32_t firstByte = 0;  // signature[0], kept for the lookup
    std::array<std::int32_t, kMaxSignatureBytes> signature{};
    std::int32_t length = 0;  // 1..50
    std::string extension;    // line 1 as read, with its dot
    std::string maxSize;      // line 2, decimal digits
    std::string hexText;      // line 3, upper-cased

    std::uint64_t maxSizeBytes() const;
    // The extension without its leading dot.
    std::string bareExtension() const;
};

// The records of one file in file order (duplicates kept) and the distinct offsets in order of
// first appearance.
struct SignatureSet {
    std::vector<FileType1> records;
    std::vector<std::int32_t> offsets;

    void add(FileType1 record);
    bool empty() const { return records.empty(); }
};

// A set and the records that were refused, each problem naming the file and line.
struct LoadedSignatures {
    SignatureSet set;
    std::vector<std::string> problems;
    // Set when the file as a whole is refused (an extension that is not a short name of
    // letters and digits, which would name a folder outside the destination; no record at
    // all): the file and line and why.
    std::string refusal;
};

// Longest extension (without its dot) a definition file may give; it names a folder and files.
inline constexpr std::size_t kMaxExtensionLength = 16;
// Largest definition file read (the shipped ones are a few KiB).
inline constexpr std::uintmax_t kMaxSignatureFileBytes = 1 << 20;

// Parses a definition file's text. `fileName` names it in the problems. With `onlyTypes`
// given, extensions are upper-cased and only records whose extension (without dot, upper
// case) is in it are kept.
LoadedSignatures parseSignatureText(std::string_view text, const std::string& fileName,
                                    const std::set<std::string>* onlyTypes = nullptr);

// One row of the Video/Raw type list.
struct TypeListRow {
    std::string extension;    // without dot, upper-cased
    std::string description;  // line 6 of the type's first record
    bool checked = true;
};

// Adds the types of a definition file's text to `rows` (types already listed are skipped).
void appendTypeList(std::vector<TypeListRow>& rows, std::string_view text);

// Where the definition files live: beside the executable first (the build tree), then the data
// folder of the installation the executable belongs to, found from its own folder so that a
// relocated or unpacked install works, and last the data folder the build was configured for.
class SignatureFiles {
  public:
    // The folders searched, in order; defaults to defaultFolders().
    explicit SignatureFiles(std::vector<std::filesystem::path> folders = defaultFolders());
    // The folders for the running executable (its path read from /proc/self/exe).
    static std::vector<std::filesystem::path> defaultFolders();
    // The folders for an executable in `exeFolder`: it, `exeFolder/../share/pellorin`, then
    // PELLORIN_DATA_DIR; each listed once.
    static std::vector<std::filesystem::path> foldersFor(const std::filesystem::path& exeFolder);

    // The path of `fileName` in the first folder that holds it, or an error "Couldn't open
    // source file: " + the system's reason.
    Result<std::filesystem::path> locate(const std::string& fileName) const;
    Result<std::string> readText(const std::string& fileName) const;

    // Opens each of the six files once, in order; the first failure is returned.
    Status checkAll() const;

    // `LoadSignatureFile`: a whole file as one set.
    Result<LoadedSignatures> LoadSignatureFile(const std::string& fileName) const;
    // `LoadCheckedSignatures`: only the records of the checked types of `rows`.
    Result<LoadedSignatures> LoadCheckedSignatures(const std::string& fileName,
                                                   const std::vector<TypeListRow>& rows) const;
    // `LoadTypeList`: the types of the General file, then the new ones of the Advance file.
    Result<std::vector<TypeListRow>> LoadTypeList(const std::string& generalFile,
                                                  const std::string& advanceFile) const;

    const std::vector<std::filesystem::path>& folders() const { return folders_; }

  private:
    std::vector<std::filesystem::path> folders_;
};

}  // namespace pellorin
