// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the definition files: the record format, refused records, the type list, where the
// files are found, and the six files this program ships.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "carve/carve_search.h"
#include "carve/signature_file.h"
#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::record;
namespace fs = std::filesystem;

TEST(SignatureFile, RecordFieldsComeFromTheTextAfterTheLastColon) {
    const std::string text =
        "Ext: .Jpg\r\nMax: 31457280\r\nSig::ff d8Xf0\r\nOffset: 1\r\nunused\r\nDesc: JPEG "
        "image\r\n" +
        record(".cr3", 1000, "6674797063727820", 5) + record(".jpg", 500, "FFD8FFE1", 1) + "\n\n";
    auto loaded = parseSignatureText(text, "RMXExt2.dll");
    // The labels differ from the usual ones and the signature line has a doubled colon, yet all
    // three records load: only the text after each line's last colon is read, so "Sig::ff d8Xf0"
    // yields "ff d8Xf0".
    ASSERT_TRUE(loaded.problems.empty()) << loaded.problems.front();
    ASSERT_EQ(loaded.set.records.size(), 3u);
    const FileType1& r = loaded.set.records[0];
    EXPECT_EQ(r.extension, ".Jpg");
    EXPECT_EQ(r.bareExtension(), "Jpg");
    EXPECT_EQ(r.maxSizeBytes(), 31457280u);
    // Read two digits at a time; a space or any other non-hex character counts as 0.
    EXPECT_EQ(r.hexText, "FF D8XF0");
    ASSERT_EQ(r.length, 4);
    EXPECT_EQ(r.signature[0], 0xFF);
    EXPECT_EQ(r.signature[1], 0x0D);
    EXPECT_EQ(r.signature[2], 0x80);
    EXPECT_EQ(r.signature[3], 0xF0);
    EXPECT_EQ(r.firstByte, 0xFF);
    EXPECT_EQ(r.offset, 1);
    // Distinct offsets in order of first appearance; duplicates of a type are kept.
    EXPECT_EQ(loaded.set.offsets, (std::vector<std::int32_t>{1, 5}));
}

TEST(SignatureFile, MalformedRecordsAreRefusedNamingFileAndLine) {
    const std::string tooLong(102, 'A');
    // Six records, each six lines long except the last: a 51-byte signature, an odd number of hex
    // digits, offset 0, size 0, and a record cut after two lines. Only the first is accepted.
    const std::string text = record(".ok", 100, "FFD8", 1) + record(".big", 100, tooLong, 1) +
                             record(".odd", 100, "FFD", 1) + record(".off", 100, "FF", 0) +
                             record(".max", 0, "FF", 1) + "Extension: .cut\nMaxSize: 100\n";
    auto loaded = parseSignatureText(text, "RMXRaw.dll");
    ASSERT_EQ(loaded.set.records.size(), 1u);
    EXPECT_EQ(loaded.set.records[0].extension, ".ok");
    ASSERT_EQ(loaded.problems.size(), 5u);
    EXPECT_EQ(loaded.problems[0].rfind("RMXRaw.dll, line 9: ", 0), 0u) << loaded.problems[0];
    EXPECT_NE(loaded.problems[0].find("longer than 50 bytes"), std::string::npos);
    EXPECT_NE(loaded.problems[4].find("line 31: incomplete record (2 of 6 lines)"),
              std::string::npos)
        << loaded.problems[4];
    // Exactly 50 bytes is allowed.
    auto fifty = parseSignatureText(record(".ok", 100, std::string(100, 'B'), 1), "x");
    EXPECT_EQ(fifty.set.records.size(), 1u);
}

TEST(SignatureFile, TypeListHasEachTypeOnceWithItsFirstDescription) {
    std::vector<TypeListRow> rows;
    // Calls to appendTypeList add to the same rows. Extensions are matched without case and
    // without the dot, and the first description seen for a type is kept; a later ".MP4" or ".mov"
    // adds nothing.
    appendTypeList(rows, record(".mp4", 1, "00", 5, "MPEG-4 video") +
                             record(".MP4", 1, "01", 5, "other") +
                             record(".mov", 1, "02", 5, "QuickTime video"));
    appendTypeList(rows,
                   record(".mov", 1, "03", 5, "later") + record(".mkv", 1, "04", 1, "Matroska"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].extension, "MP4");
    EXPECT_EQ(rows[0].description, "MPEG-4 video");
    EXPECT_EQ(rows[1].description, "QuickTime video");
    EXPECT_EQ(rows[2].extension, "MKV");
    // New rows start checked.
    EXPECT_TRUE(rows[2].checked);

    rows[0].checked = false;
    std::set<std::string> checked{"MOV", "MKV"};
    // With a checked set, only records whose upper-cased extension is in it are kept, stored
    // upper-cased, and offsets come from the kept records alone. The ".mov" record's offset 9 is
    // the only one left.
    auto loaded = parseSignatureText(
        record(".mp4", 1, "00", 5) + record(".mov", 1, "02", 9) + record(".avi", 1, "03", 1),
        "RMXVideo.dll", &checked);
    ASSERT_EQ(loaded.set.records.size(), 1u);
    EXPECT_EQ(loaded.set.records[0].extension, ".MOV");
    EXPECT_EQ(loaded.set.offsets, (std::vector<std::int32_t>{9}));
}

TEST(SignatureFile, FilesAreLookedUpInOrderAndAMissingOneIsNamed) {
    test::TempDir first, second;
    std::ofstream(second / "RMXVideo.dll") << record(".mp4", 1, "00", 5);
    std::ofstream(first / "RMXVideo.dll") << record(".mov", 1, "00", 5);
    // Folders are searched in the order given, so the copy in `first` shadows the one in `second`.
    SignatureFiles files({first.path(), second.path()});
    auto loaded = files.LoadSignatureFile("RMXVideo.dll");
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->set.records.at(0).extension, ".mov");

    // checkAll fails on a file absent from every folder and names it in the error text; only
    // RMXVideo.dll exists here, and RMXExt2.dll is the one reported.
    auto missing = files.checkAll();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message,
              "Couldn't open source file: No such file or directory (RMXExt2.dll)");
}

// An unpacked or relocated install: bin/ finds share/pellorin/ beside it, whatever prefix
// the build was configured for.
TEST(SignatureFile, AnInstallFindsItsDataFolderFromTheExecutablesFolder) {
    test::TempDir prefix;
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "pellorin");
    std::ofstream(prefix / "share" / "pellorin" / "RMXVideo.dll") << record(".mp4", 1, "00", 5);
    // The executable's folder comes first and the share/pellorin folder beside it second, both
    // lexically normalized, so files are found relative to the binary and not to the configured
    // prefix.
    const auto folders = SignatureFiles::foldersFor(prefix / "bin");
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[0], (prefix / "bin").lexically_normal());
    EXPECT_EQ(folders[1], (prefix / "share" / "pellorin").lexically_normal());
    auto found = SignatureFiles(folders).locate("RMXVideo.dll");
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(fs::equivalent(*found, prefix / "share" / "pellorin" / "RMXVideo.dll"));
}

// The shipped files: they load cleanly, cover the types users look for, and every record
// has a description and a sensible size limit.
TEST(ShippedSignatures, AllSixLoadAndCoverTheCommonTypes) {
    // PELLORIN_DATA_SOURCE_DIR points at the source tree, so this checks the files as they are
    // kept in the repository.
    SignatureFiles files({fs::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"});
    ASSERT_TRUE(files.checkAll().ok());
    // Each type list joins a general file with its advance file. Every row must carry a
    // description, and the returned set holds the upper-cased extensions.
    auto typesOf = [&](const char* general, const char* advance) {
        auto rows = files.LoadTypeList(general, advance);
        EXPECT_TRUE(rows.ok());
        std::set<std::string> out;
        for (const auto& r : *rows) {
            out.insert(r.extension);
            EXPECT_FALSE(r.description.empty()) << r.extension;
        }
        return out;
    };
    for (const char* name : kSignatureFiles) {
        auto loaded = files.LoadSignatureFile(name);
        ASSERT_TRUE(loaded.ok()) << name;
        EXPECT_TRUE(loaded->problems.empty()) << name << ": " << loaded->problems.front();
        EXPECT_FALSE(loaded->set.empty()) << name;
        for (const auto& r : loaded->set.records) {
            // Every record must allow at least 1 MiB.
            EXPECT_GE(r.maxSizeBytes(), 1u << 20) << name << " " << r.extension;
            // Short signatures fire on ordinary data; only offset records may be shorter.
            EXPECT_GE(r.length, 4) << name << " " << r.extension << " " << r.hexText;
        }
    }
    auto photo = typesOf(kPhotoGeneralFile, kPhotoAdvanceFile);
    for (const char* t : {"JPG", "PNG", "GIF", "TIF", "BMP", "CR2", "CR3", "NEF", "ARW", "ORF",
                          "RAF", "RW2", "HEIC", "WEBP", "PSD"})
        EXPECT_TRUE(photo.count(t)) << t;
    auto video = typesOf(kVideoGeneralFile, kVideoAdvanceFile);
    for (const char* t : {"MP4", "MOV", "3GP", "3G2", "M4V", "AVI", "MKV", "WEBM", "WMV", "MPG",
                          "MTS", "TS", "FLV"})
        EXPECT_TRUE(video.count(t)) << t;
    auto raw = typesOf(kRawGeneralFile, kRawAdvanceFile);
    for (const char* t : {"PDF", "DOCX", "DOC", "RTF", "MP3", "WAV", "FLAC", "OGG", "M4A", "AMR",
                          "RAR", "7Z", "GZ", "SQLITE", "ZIP"})
        EXPECT_TRUE(raw.count(t)) << t;
}

TEST(SignatureFile, UnsafeExtensionsAndNonRegularFilesAreRefused) {
    for (const std::string& ext : std::vector<std::string>{"../../../tmp", "/etc", ".a/b",
                                                           std::string(300, 'x'), ".j\x1bpg"}) {
        SCOPED_TRACE(ext);
        auto loaded = parseSignatureText(
            record(".ok", 100, "FFD8", 1) + record(ext, 100, "FFD8", 1), "RMXExt2.dll");
        EXPECT_EQ(loaded.refusal.rfind("RMXExt2.dll, line 7: ", 0), 0u) << loaded.refusal;
        EXPECT_TRUE(loaded.set.empty());
    }
    test::TempDir dir;
    // Each of the six names is unusable in its own way: an empty file, a directory, a FIFO, a
    // symlink to a device, an unsafe extension, and a record cut after two lines.
    std::ofstream(dir / "RMXExt2.dll") << "";
    std::filesystem::create_directory(dir / "RMXExt2Adv.dll");
    ASSERT_EQ(::mkfifo((dir / "RMXVideo.dll").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "RMXVideoAdv.dll");
    std::ofstream(dir / "RMXRaw.dll") << record(".x/y", 1, "00", 1);
    std::ofstream(dir / "RMXRawAdv.dll") << "Extension: .cut\nMaxSize: 100\n";
    SignatureFiles files({dir.path()});
    for (const char* name : {"RMXExt2.dll", "RMXExt2Adv.dll", "RMXVideo.dll", "RMXVideoAdv.dll",
                             "RMXRaw.dll", "RMXRawAdv.dll"}) {
        SCOPED_TRACE(name);
        auto loaded = files.LoadSignatureFile(name);
        ASSERT_FALSE(loaded.ok());
        // Each error message must name the file that failed.
        EXPECT_NE(loaded.error().message.find(name), std::string::npos) << loaded.error().message;
    }
    // A type list fails when either of its two files fails to load.
    EXPECT_FALSE(files.LoadTypeList("RMXRaw.dll", "RMXExt2.dll").ok());
}

}  // namespace
}  // namespace pellorin
