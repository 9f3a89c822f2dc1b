// SPDX-License-Identifier: GPL-3.0-or-later
// The NTFS Basic Search and save on volumes made by mkntfs and filled through ntfs-3g, checked
// byte for byte against what was written.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "fs/ntfs_file.h"
#include "fs/ntfs_kind.h"
#include "fs/ntfs_volume.h"
#include "save/listing.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::imageDir;
using test::readFileBytes;
using test::readManifest;
using test::runCli;
using test::runShell;
using test::TempDir;

// The images need FUSE and ntfs-3g; without them the tests say so and skip.
std::string ntfsToolsMissing() {
    // Returns an empty string when both are present, otherwise the first missing requirement;
    // `command -v` exits non-zero if either tool is not on the PATH, so one shell call checks
    // both.
    if (!fs::exists("/dev/fuse")) return "FUSE is not available (/dev/fuse is missing)";
    if (runShell("command -v mkntfs >/dev/null && command -v ntfs-3g >/dev/null").exitCode != 0)
        return "mkntfs or ntfs-3g is not installed";
    return {};
}

// The do/while(0) makes the macro a single statement; GTEST_SKIP returns from the enclosing
// function, so the macro must stand in the test body itself for the skip to end the test.
#define SKIP_WITHOUT_NTFS_TOOLS()                                             \
    do {                                                                      \
        if (auto why = ntfsToolsMissing(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)

// Where a manifest entry is saved: the folder Trip was reused, so Day1 hangs under
// PXT_Miscellaneous.
fs::path savedPath(const fs::path& out, const std::string& rel) {
    // rfind with position 0 is a prefix test, and substr(5) drops the five characters of "Trip/",
    // so "Trip/Day1/a.jpg" is looked for at out/PXT_Miscellaneous/Day1/a.jpg.
    if (rel.rfind("Trip/", 0) == 0) return out / "PXT_Miscellaneous" / rel.substr(5);
    return out / rel;
}

// Every manifest entry not named in `except` must exist under `out` and match, byte for byte, its
// copy under the image's expected folder; a fatal assertion here ends only this helper, not the
// calling test.
void expectSavedExactly(const fs::path& image, const fs::path& out,
                        const std::vector<std::string>& except = {}) {
    const auto manifest = readManifest(image);
    // More than 20 entries are required, so an empty or cut-short manifest cannot pass with
    // nothing checked.
    ASSERT_GT(manifest.size(), 20u);
    for (const auto& e : manifest) {
        if (std::find(except.begin(), except.end(), e.path) != except.end()) continue;
        const fs::path saved = savedPath(out, e.path);
        // The message says whether the missing entry was live or deleted on the volume.
        ASSERT_TRUE(fs::exists(saved)) << (e.deleted ? "deleted " : "live ") << e.path;
        EXPECT_EQ(readFileBytes(saved), readFileBytes(image / "expected" / e.path))
            << "content of " << e.path;
    }
}

// The two strings pick an image variant through imageDir, as a layout name and a cluster size.
struct Layout {
    const char* layout;
    const char* cluster;
};

class NtfsImage : public ::testing::TestWithParam<Layout> {};

TEST_P(NtfsImage, BasicSaveRecoversLiveAndDeletedFilesByteExact) {
    SKIP_WITHOUT_NTFS_TOOLS();
    // An image that cannot be found gives an empty path, which fails the test rather than skipping
    // it.
    const fs::path dir = imageDir("ntfs_card", {GetParam().layout, GetParam().cluster});
    ASSERT_FALSE(dir.empty());
    TempDir out;
    auto run = runCli({"basic", (dir / "image.img").string(), "--out", out.path().string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The run's summary must report no invalid entries, besides the per-file checks that follow.
    EXPECT_NE(run.out.find("Invalid (not saved) Entries : 0"), std::string::npos) << run.out;
    expectSavedExactly(dir, out.path());
    // The metadata files are the file system's, not the user's.
    EXPECT_FALSE(fs::exists(out / "$MFT"));
    EXPECT_FALSE(fs::exists(out / "$Extend"));

    // A listing run without --out; deleted folders carry a "  [deleted]" suffix after their
    // trailing slash.
    auto list = runCli({"basic", (dir / "image.img").string(), "--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("Root/DCIM/101CAMRA/  [deleted]"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Root/PXT_Miscellaneous/Day1/  [deleted]"), std::string::npos);
    EXPECT_NE(list.out.find("Root/Docs/Work/Projects/"), std::string::npos);
    // The literal is split in two because `e` is a hex digit and would otherwise be swallowed by
    // the preceding \x9F escape.
    EXPECT_NE(list.out.find("Gr\xC3\xBC\xC3\x9F"
                            "e.txt"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Layouts, NtfsImage,
                         ::testing::Values(Layout{"volume", "4096"}, Layout{"disk", "1024"}),
                         [](const auto& info) {
                             // Test names come out as "volume_4096" and "disk_1024"; the parts
                             // contain only letters, digits and the joining underscore.
                             return std::string(info.param.layout) + "_" + info.param.cluster;
                         });

// Runs the search in-process on an image and returns the session.
struct InProcess {
    Session session;
    test::RecordingReporter reporter;
    test::ScriptedDecisions decisions;

    // Runs the Basic Search in-process. The range is counted in 512-byte sectors, so a 64 MiB
    // image gives {0, 131072}, and any trailing partial sector is left out.
    explicit InProcess(const fs::path& image) {
        session.selection.drivePath = image.string();
        session.selection.fsKind = FsKind::Ntfs;
        session.selection.range = {0, fs::file_size(image) / 512};
        JobContext job = session.makeJob(reporter, decisions);
        auto out = runBasicSearch(session, job);
        // The && stops before paramsFound is read when the search returned no result.
        EXPECT_TRUE(out && out->paramsFound);
    }
    // Opens a fresh reader on each call and returns the first row in `folder` whose name matches;
    // when there is no match it records a non-fatal failure and returns a default row.
    ListRow file(const std::string& folder, const std::string& name) {
        auto reader = session.openSelected();
        ListContext ctx{session, *reader};
        for (auto& row : listFiles(ctx, session.tree.findByPath(folder)))
            if (row.name == name) return row;
        ADD_FAILURE() << "no " << folder << "/" << name;
        return {};
    }
};

TEST(NtfsImageCases, FragmentedAndManyRunFilesReallyAreSo) {
    SKIP_WITHOUT_NTFS_TOOLS();
    const fs::path dir = imageDir("ntfs_card", {"volume", "4096"});
    ASSERT_FALSE(dir.empty());
    InProcess s(dir / "image.img");
    auto reader = s.session.openSelected();
    ASSERT_TRUE(reader);
    const ListRow big = s.file("Root/Frag", "big.bin");
    // The row's entrySector is the record's location, and it is handed straight to the NTFS
    // readers.
    auto data = readNtfsFileData(*reader, s.session.ntfsParams, big.entrySector);
    ASSERT_TRUE(data) << data.error().message;
    // More than two extents is the threshold that counts as fragmented.
    EXPECT_GT(data->extents.size(), 2u)
        << "big.bin is not fragmented; the image no longer tests it";

    const ListRow many = s.file("Root/Runs", "many.bin");
    auto base = readFileRecord(*reader, s.session.ntfsParams, many.entrySector);
    ASSERT_TRUE(base);
    // An attribute list means the file's attributes spread into extension records, which is what
    // the image is meant to contain.
    EXPECT_TRUE(findAttributeList(*base)) << "many.bin has no attribute list";
    auto manyData = readNtfsFileData(*reader, s.session.ntfsParams, many.entrySector);
    ASSERT_TRUE(manyData) << manyData.error().message;
    EXPECT_GT(manyData->extents.size(), 200u);
    const ListRow notes = s.file("Root", "notes.txt");
    auto resident = readNtfsFileData(*reader, s.session.ntfsParams, notes.entrySector);
    ASSERT_TRUE(resident);
    // A small text file whose data is expected to sit inside its record rather than in clusters.
    EXPECT_TRUE(resident->resident);
}

// Opening with both in and out keeps the existing file as it is, so only the given bytes at
// `offset` change.
void patch(const fs::path& file, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(NtfsImageCases, DestroyedBootSectorIsReadFromItsBackup) {
    SKIP_WITHOUT_NTFS_TOOLS();
    // A bare volume, and a partition of a disk found through its table entry.
    for (const auto& [layout, cluster, start] :
         {std::tuple{"volume", "4096", 0}, std::tuple{"disk", "1024", 2048}}) {
        // Labels any failure inside the loop with the layout it happened in.
        SCOPED_TRACE(layout);
        const fs::path dir = imageDir("ntfs_card", {layout, cluster});
        ASSERT_FALSE(dir.empty());
        TempDir tmp;
        // The patching is done on a private copy in `tmp`, so the shared image stays as generated.
        const fs::path img = test::sparseCopy(dir / "image.img", tmp);
        // Zeroes the 512-byte boot sector at the volume's start: byte 0 for the bare volume, and
        // byte 2048 * 512 = 1048576 for the partition.
        patch(img, std::uint64_t(start) * 512, std::vector<std::uint8_t>(512, 0));
        const fs::path out = tmp / "out";
        auto run = runCli({"basic", img.string(), "--out", out.string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectSavedExactly(dir, out);
    }
}

TEST(NtfsImageCases, TornRecordIsSkippedAndEverythingElseSaved) {
    SKIP_WITHOUT_NTFS_TOOLS();
    const fs::path dir = imageDir("ntfs_card", {"volume", "4096"});
    ASSERT_FALSE(dir.empty());
    TempDir tmp;
    const fs::path img = test::sparseCopy(dir / "image.img", tmp);
    std::uint64_t sector = 0;
    {
        // The in-process session sits in its own block, so it and its reader are gone before the
        // image is patched and read again.
        InProcess s(img);
        sector = s.file("Root/DCIM/100CAMRA", "IMG_0004.JPG").entrySector;
        ASSERT_NE(sector, 0u);
    }
    // The record's second sector was overwritten by a later, interrupted write.
    patch(img, (sector + 1) * 512 + 510, {0xDE, 0xAD});
    const fs::path out = tmp / "out";
    auto run = runCli({"basic", img.string(), "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("torn"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(out / "DCIM/100CAMRA/IMG_0004.JPG"));
    // The torn file is excluded from the byte check, and every other entry must still be saved
    // exactly.
    expectSavedExactly(dir, out, {"DCIM/100CAMRA/IMG_0004.JPG"});
}

}  // namespace
}  // namespace pellorin
