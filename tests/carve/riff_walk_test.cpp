// SPDX-License-Identifier: GPL-3.0-or-later
// RIFF files (AVI, WAV, WebP) end after their last whole chunk, not where their RIFF size says:
// clips cut after their headers (real ones, whose sizes claim megabytes) end at their bytes and
// say they may be incomplete, and a photo in what a fragmented clip only claims comes back.

#include <gtest/gtest.h>

#include <filesystem>

#include "carve/walk/structure_walker.h"
#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::appendLe32;
using test::CarveBench;
using test::Disk;
using test::fileBytes;
using test::record;
using test::setOf;
using Bytes = std::vector<std::uint8_t>;

Bytes chunk(const std::string& id, const Bytes& body) {
    Bytes c(id.begin(), id.end());
    appendLe32(c, static_cast<std::uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2) c.push_back(0);
    return c;
}
Bytes list(const std::string& type, const std::vector<Bytes>& chunks) {
    Bytes body(type.begin(), type.end());
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("LIST", body);
}
// An AVI of `frames` frames of odd sizes, whose RIFF size is `claimed` when not 0.
Bytes avi(int frames, std::uint32_t claimed = 0) {
    std::vector<Bytes> movi;
    for (int i = 0; i < frames; ++i)
        movi.push_back(chunk(i % 2 ? "01wb" : "00dc", Bytes(3001 + 40 * i, 0x20 + i % 50)));
    Bytes body{'A', 'V', 'I', ' '};
    for (const Bytes& c :
         {list("hdrl", {chunk("avih", Bytes(56, 1)), list("strl", {chunk("strh", Bytes(56, 2))})}),
          list("movi", movi), chunk("idx1", Bytes(16 * frames, 3))})
        body.insert(body.end(), c.begin(), c.end());
    Bytes riff{'R', 'I', 'F', 'F'};
    appendLe32(riff, claimed ? claimed : static_cast<std::uint32_t>(body.size()));
    riff.insert(riff.end(), body.begin(), body.end());
    return riff;
}

const auto sample = test::rawSample;
std::unique_ptr<StructureWalker> walk(const Bytes& data, std::size_t piece,
                                      std::uint64_t limit = 1ull << 31) {
    auto w = makeStructureWalker("avi", limit);
    for (std::size_t i = 0; i < data.size(); i += piece)
        w->feed(ByteSpan(data.data() + i, std::min(piece, data.size() - i)));
    w->finish();
    return w;
}

TEST(RiffWalker, EndsAfterItsLastWholeChunkWhateverItsSizeClaims) {
    // Whole: ends at its RIFF size, fed in any pieces, with nothing claimed beyond.
    const Bytes whole = avi(9);
    for (const std::size_t piece : {std::size_t{5}, std::size_t{512}, whole.size()}) {
        auto w = walk(whole, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << piece;
        EXPECT_EQ(w->end(), whole.size());
        EXPECT_FALSE(w->shortOfClaim());
    }
    // Cut inside its frames, then free space: ends after the last frame whose header is whole,
    // short of its claim (that frame's size cannot be checked against bytes that are gone).
    const Bytes full = avi(9);
    for (const std::size_t cut : {std::size_t{9000}, std::size_t{9001}, std::size_t{12000}}) {
        Bytes cutShort(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        cutShort.resize(cut + 4096, 0);
        auto w = walk(cutShort, 700);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << cut;
        EXPECT_TRUE(w->shortOfClaim());
        EXPECT_LE(w->end(), cut + 3600) << "at most one frame past the cut";
        EXPECT_GT(w->end(), cut - 3600) << "at most one frame before it";
    }
    // Real clips cut after their headers, with RIFF sizes of 117 MB and 2.7 MB: each ends at its
    // last byte.
    for (const char* name : {"Pentax.avi", "RIFF.avi"}) {
        Bytes clip = sample(name);
        ASSERT_FALSE(clip.empty()) << name;
        const std::size_t size = clip.size();
        clip.resize(size + 3000, 0);
        auto w = walk(clip, 512);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << name;
        EXPECT_EQ(w->end(), size) << name;
        EXPECT_TRUE(w->shortOfClaim()) << name;
    }
    // No chunk at all after the header: not an AVI.
    Bytes empty{'R', 'I', 'F', 'F'};
    appendLe32(empty, 1000);
    empty.insert(empty.end(), {'A', 'V', 'I', ' '});
    empty.resize(600, 0);
    EXPECT_EQ(walk(empty, 512)->verdict(), WalkVerdict::Invalid);
}

TEST(RiffWalker, PhotosInWhatACutClipClaimsComeBackAndTheClipSaysWhy) {
    const Bytes clip = sample("Pentax.avi");  // claims 117 MB
    ASSERT_FALSE(clip.empty());
    // A clip whose frames break off after 40 sectors (its next piece lies elsewhere), a photo
    // written where the rest was claimed to be.
    const Bytes frames = avi(14, 50u << 20);
    const Bytes p1 = test::walkablePhoto(20000, 7), p2 = test::walkablePhoto(30000, 8);
    Disk disk(400);
    disk.put(10, 0, clip);
    disk.put(20, 0, p1);
    disk.put(100, 0, Bytes(frames.begin(), frames.begin() + 40 * 512));
    disk.put(140, 0, p2);
    CarveBench b(disk);
    CarveEngine engine(b.settings(CarveKind::Video), b.opener, b.output, b.types, &b.listener);
    const auto set =
        setOf(record(".avi", 4000u << 20, "52494646", 1) + record(".jpg", 1 << 22, "FFD8FFE0", 1));
    (void)engine.CarvePass(b.job, set, CarvePassKind::General);
    const auto& f = b.listener.files;
    ASSERT_EQ(b.listener.files.size(), 4u);
    EXPECT_EQ(fileBytes(f[0].path), clip);
    EXPECT_TRUE(f[0].incomplete);
    EXPECT_NE(f[0].incompleteReason.find("claims more data"), std::string::npos);
    EXPECT_EQ(fileBytes(f[1].path), p1);
    EXPECT_FALSE(f[1].incomplete);
    EXPECT_EQ(f[2].extension, "avi");
    EXPECT_TRUE(f[2].incomplete);
    EXPECT_LE(f[2].bytes, 40u * 512);
    EXPECT_EQ(fileBytes(f[3].path), p2);
}

}  // namespace
}  // namespace pellorin
