// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped signatures must not fire on ordinary data: 256 MiB of random bytes and 64 MiB of
// text carved with every set find (almost) nothing.

#include <gtest/gtest.h>

#include "carve_fixture.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

// Counts files without writing them.
class CountingOutput : public CarvedOutputFactory {
  public:
    // Each create call adds the file name here. Every other call succeeds and does nothing, and
    // exists always answers false, so no name is ever taken.
    std::vector<std::string> names;
    Status makeFolder(const fs::path&) override { return {}; }
    Status useDestination(const fs::path&) override { return {}; }
    bool exists(const fs::path&) override { return false; }
    Status remove(const fs::path&) override { return {}; }
    Status rename(const fs::path&, const fs::path&) override { return {}; }
    // nullopt leaves the free space unknown, so no space check can end the pass.
    std::optional<std::uint64_t> freeBytes(const fs::path&) override { return std::nullopt; }
    Result<std::unique_ptr<CarvedOutput>> create(const fs::path& path, CreateMode) override {
        names.push_back(path.filename().string());
        struct Sink : CarvedOutput {
            Status write(ByteSpan) override { return {}; }
            Status close() override { return {}; }
        };
        return std::unique_ptr<CarvedOutput>(new Sink);
    }
};

// Fills the buffer 8 bytes at a time from a xorshift64 sequence, so each run gets the same bytes.
// Any last bytes short of 8 stay zero; 256 MiB has none.
std::vector<std::uint8_t> randomBytes(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(out.data() + i, &x, 8);
    }
    return out;
}

// Picks words with the same kind of generator and follows each with a space or a newline, chosen
// by bit 8. The word list holds header-like tokens such as RIFF, ftyp, OggS and %, so signatures
// that check only a few bytes would fire on this text. The last word is cut off at size.
std::vector<std::uint8_t> textBytes(std::size_t size) {
    static const char* words[] = {
        "the",        "card", "photo", "holiday", "and", "of", "camera", "file", "PDF", "ZIP",
        "GIF",        "data", "RIFF",  "ftyp",    "{",   "}",  "<html>", "ID3",  "PNG", "JPEG",
        "image/jpeg", "\n",   "Exif",  "MM",      "II",  "BM", "OggS",   "fLaC", "%",   "7z"};
    std::vector<std::uint8_t> out;
    out.reserve(size);
    std::uint64_t x = 88172645463325252ull;
    while (out.size() < size) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const char* w = words[x % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + std::strlen(w));
        out.push_back(x & 0x100 ? ' ' : '\n');
    }
    out.resize(size);
    return out;
}

// Runs only a General pass of each shipped signature file on its own, each with a fresh reporter,
// output and type table. Each hit is listed as "file: name" for the failure message, and the total
// file count is returned. The range is whole 512-byte sectors, so a partial last sector is never
// searched.
std::size_t carveAll(const std::vector<std::uint8_t>& data, std::vector<std::string>& found) {
    test::MemoryOpener opener;
    opener.add("disk", data);
    SignatureFiles files({fs::path(PELLORIN_DATA_SOURCE_DIR) / "signatures"});
    std::size_t total = 0;
    for (const char* name : kSignatureFiles) {
        auto loaded = files.LoadSignatureFile(name);
        EXPECT_TRUE(loaded.ok());
        test::RecordingReporter reporter;
        test::ScriptedDecisions decisions;
        JobContext job(reporter, decisions);
        CountingOutput output;
        CarveTypeTable types;
        CarveSettings s;
        s.drivePath = "disk";
        s.range = {0, data.size() / 512};
        // The searchRoot is never touched, because CountingOutput writes nothing.
        s.searchRoot = "/nonexistent";
        CarveEngine engine(s, opener, output, types);
        auto r = engine.CarvePass(job, loaded->set, CarvePassKind::General);
        EXPECT_FALSE(r.stopped);
        total += r.filesFound;
        for (auto& n : output.names) found.push_back(std::string(name) + ": " + n);
    }
    return total;
}

TEST(FalsePositives, RandomDataFindsAlmostNothing) {
    std::vector<std::string> found;
    std::size_t n = carveAll(randomBytes(256u << 20), found);
    // At most one hit over all sets is allowed on random data.
    EXPECT_LE(n, 1u) << ::testing::PrintToString(found);
}

TEST(FalsePositives, TextFindsNothing) {
    std::vector<std::string> found;
    std::size_t n = carveAll(textBytes(64u << 20), found);
    EXPECT_EQ(n, 0u) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace pellorin
