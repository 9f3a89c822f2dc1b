// SPDX-License-Identifier: GPL-3.0-or-later
// The three carving commands on a re-formatted camera card made with mkfs.fat and mtools:
// every file whose header sits at a sector start comes back byte-exact, ended by its own
// structure; the types without one (RAF, MP3) come back with their full content and more.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runCli;

std::string upperExt(const std::string& rel) {
    std::string e = fs::path(rel).extension().string().substr(1);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

// Every carved file under `root`, by path.
std::map<std::string, std::vector<std::uint8_t>> carvedFiles(const fs::path& root) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[e.path().string()] = test::readFileBytes(e.path());
    return out;
}

// The carved file that equals `original` (or, with `prefixOnly`, begins with it), or "".
std::string findCarved(const std::map<std::string, std::vector<std::uint8_t>>& carved,
                       const std::vector<std::uint8_t>& original, bool prefixOnly) {
    for (const auto& [path, bytes] : carved)
        if (prefixOnly ? bytes.size() >= original.size() &&
                             std::equal(original.begin(), original.end(), bytes.begin())
                       : bytes == original)
            return path;
    return {};
}

// Types whose end no structure tells: they run on to the next header.
const std::set<std::string> kNoStructure{"MP3"};

class FormattedCard : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::imageDir("formatted_card");
        ASSERT_FALSE(dir_.empty());
        manifest_ = test::readManifest(dir_);
        ASSERT_GT(manifest_.size(), 30u);
    }
    // Runs `kind` on the card and checks every manifest file of `types` is found in full in
    // the General folder named after its type.
    void expectFound(const std::string& kind, const std::set<std::string>& types,
                     const std::string& searchFolder) {
        test::TempDir out;
        auto r = runCli({kind, (dir_ / "image.img").string(), "--out", out.path().string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Output folder: "), std::string::npos);
        // Every file with a structure was ended by it.
        EXPECT_EQ(r.out.find("Possibly incomplete"), std::string::npos) << r.out;
        const fs::path root = out.path() / "Pellorin" / searchFolder;
        auto carved = carvedFiles(root / "General");
        int checked = 0;
        for (const auto& m : manifest_) {
            const std::string ext = upperExt(m.path);
            if (!types.count(ext)) continue;
            ++checked;
            auto original = test::readFileBytes(dir_ / "expected" / m.path);
            ASSERT_EQ(original.size(), m.size);
            std::string hit = findCarved(carved, original, kNoStructure.count(ext) > 0);
            ASSERT_FALSE(hit.empty()) << m.path << " not carved byte-exact by " << kind;
            std::string folder = fs::path(hit).parent_path().filename().string();
            for (char& c : folder)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(folder, ext) << hit;
        }
        EXPECT_GE(checked, static_cast<int>(types.size()));
        // The summary lists the types found.
        for (const auto& t : types) EXPECT_NE(r.out.find(t), std::string::npos) << t;
    }

    fs::path dir_;
    std::vector<test::ManifestEntry> manifest_;
};

TEST_F(FormattedCard, PhotoSearchRecoversEveryPicture) {
    expectFound("photo",
                {"JPG", "PNG", "TIF", "GIF", "BMP", "WEBP", "CR2", "ORF", "RAF", "CR3", "RW2",
                 "NEF", "ARW", "PEF", "DNG"},
                "Photo Search");
}

TEST_F(FormattedCard, VideoSearchRecoversEveryVideo) {
    expectFound("video", {"MP4", "MOV", "AVI"}, "Video Search");
}

TEST_F(FormattedCard, RawSearchRecoversEveryDocumentAndRecording) {
    expectFound("raw", {"PDF", "ZIP", "DOCX", "WAV", "MP3"}, "Raw Search");
}

TEST_F(FormattedCard, TypesOptionLimitsTheSearchAndNoThoroughSkipsOmitted) {
    test::TempDir out;
    auto r = runCli({"video", (dir_ / "image.img").string(), "--out", out.path().string(),
                     "--types", "mov,.AVI", "--no-thorough"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const fs::path root = out.path() / "Pellorin" / "Video Search";
    EXPECT_TRUE(fs::exists(root / "General" / "MOV" / "MOV00001.MOV"));
    EXPECT_TRUE(fs::exists(root / "General" / "AVI" / "AVI00001.AVI"));
    EXPECT_FALSE(fs::exists(root / "General" / "MP4"));
    EXPECT_FALSE(fs::exists(root / "Omitted"));
}

TEST(CarveCli, ListsTypesAndRefusesBadInputWithClearMessages) {
    auto list = runCli({"video", "--list-types"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("MP4      MPEG-4 video"), std::string::npos) << list.out;

    test::TempDir tmp;
    auto img = (tmp / "small.img").string();
    test::runShell("truncate -s 1M " + test::shellQuote(img));
    auto noOut = runCli({"photo", img});
    EXPECT_EQ(noOut.exitCode, 2);
    EXPECT_NE(noOut.err.find("--out"), std::string::npos);

    auto badType = runCli({"raw", img, "--out", tmp.path().string(), "--types", "PDF,XYZ"});
    EXPECT_EQ(badType.exitCode, 2);
    EXPECT_NE(badType.err.find("unknown type 'XYZ'"), std::string::npos);

    auto pastEnd = runCli({"photo", img, "--out", tmp.path().string(), "--range", "0:4096"});
    EXPECT_EQ(pastEnd.exitCode, 2);
    EXPECT_NE(pastEnd.err.find("beyond the end"), std::string::npos);

    auto missing = runCli({"photo", (tmp / "none.img").string(), "--out", tmp.path().string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.img"), std::string::npos);

    auto badMin = runCli({"photo", img, "--out", tmp.path().string(), "--min-size", "JPG"});
    EXPECT_EQ(badMin.exitCode, 2);
    EXPECT_NE(badMin.err.find("is not TYPE=BYTES"), std::string::npos) << badMin.err;

    auto empty = runCli({"photo", img, "--out", tmp.path().string(), "--no-thorough"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_NE(empty.out.find("No files found."), std::string::npos);
}

TEST(CarveCli, MissingDefinitionFileEndsTheProgramNamingIt) {
    // A copy of the program without its definition files beside it (and none installed).
    test::TempDir tmp;
    const fs::path copy = tmp / "pellorin";
    fs::copy_file(PELLORIN_CLI_BINARY, copy);
    if (fs::exists(fs::path(PELLORIN_DATA_DIR) / "RMXExt2.dll"))
        GTEST_SKIP() << "installed copy present";
    auto r = test::runShell(test::shellQuote(copy.string()) + " video --list-types 2>&1");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("Couldn't open source file: No such file or directory (RMXExt2.dll)"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace pellorin
