// SPDX-License-Identifier: GPL-3.0-or-later
// Camera raw files checked rather than trusted: MRW, X3F and RAF walked by their own layout, real
// stripped samples ending at their data; a TIFF whose strips claim more than its image can hold;
// a truncated DNG whose claimed image data covers photos written after it, which come back
// whole while the DNG ends before them and says why; the DNG's own preview stays inside it.

#include <gtest/gtest.h>

#include <filesystem>

#include "carve/carve_outcome_notes.h"
#include "carve/walk/structure_walker.h"
#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::CarveBench;
using test::Disk;
using test::fileBytes;
using test::record;
using test::setOf;
const auto photo = test::walkablePhoto;
using Bytes = std::vector<std::uint8_t>;

const auto sample = test::rawSample;
std::unique_ptr<StructureWalker> walk(const std::string& ext, const Bytes& data, std::size_t piece,
                                      std::uint64_t limit = 125829120) {
    auto w = makeStructureWalker(ext, limit);
    for (std::size_t i = 0; i < data.size(); i += piece)
        w->feed(ByteSpan(data.data() + i, std::min(piece, data.size() - i)));
    w->finish();
    return w;
}

void append(Bytes& out, const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}
void be16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& out, std::uint32_t v) {
    be16(out, v >> 16);
    be16(out, v & 0xFFFF);
}
void putBe32(Bytes& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;  // SHORT values sit in the upper half, as big-endian files do
};
// A big-endian TIFF IFD at `at` of `out` (resized as needed), next IFD 0.
void ifd(Bytes& out, std::size_t at, const std::vector<Entry>& entries) {
    Bytes b;
    be16(b, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        be16(b, e.tag);
        be16(b, e.type);
        be32(b, e.count);
        be32(b, e.type == 3 && e.count == 1 ? e.value << 16 : e.value);
    }
    be32(b, 0);
    if (out.size() < at + b.size()) out.resize(at + b.size(), 0);
    std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// A DNG as a camera writes it: IFD0 with a JPEG preview (at 2048) and uncompressed 16-bit
// image data of 4000 x 3000 from 8192 on, claimed whole (24,000,000 bytes).
Bytes dngHead(const Bytes& preview) {
    Bytes d{'M', 'M', 0, 42, 0, 0, 0, 8};
    ifd(d, 8,
        {{0x100, 4, 1, 4000},
         {0x101, 4, 1, 3000},
         {0x102, 3, 1, 16},
         {0x103, 3, 1, 1},
         {0x10F, 2, 4, 0x43616E00},  // "Can"
         {0x111, 4, 1, 8192},
         {0x115, 3, 1, 1},
         {0x117, 4, 1, 24000000},
         {0x201, 4, 1, 2048},
         {0x202, 4, 1, static_cast<std::uint32_t>(preview.size())},
         {0xC612, 1, 4, 0x01040000}});
    d.resize(2048, 0);
    append(d, preview);
    d.resize(8192, 0);
    return d;
}

std::string rawRecords() {
    return record(".jpg", 1 << 22, "FFD8FFE0", 1) + record(".tif", 200 << 20, "4D4D002A", 1) +
           record(".mrw", 125829120, "004D524D", 1) + record(".x3f", 125829120, "464F5662", 1) +
           record(".raf", 125829120, "46554A4946494C4D4343442D52415720", 1);
}

TEST(RawWalkers, X3fEndsAtItsDirectoryAndMrwClaimsOnlyItsImageData) {
    for (const char* name : {"SigmaDP2.x3f", "Sigma.x3f"}) {
        const Bytes x3f = sample(name);
        ASSERT_FALSE(x3f.empty()) << name;
        for (std::size_t piece : {std::size_t{5}, std::size_t{512}, x3f.size()}) {
            auto w = walk("x3f", x3f, piece);
            ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << name << " in pieces of " << piece;
            EXPECT_EQ(w->end(), x3f.size());
            EXPECT_EQ(w->verified(), x3f.size());
        }
        // Without its directory the walk cannot end it, and verifies only its sections.
        Bytes cut(x3f.begin(), x3f.end() - 100);
        auto w = walk("x3f", cut, 64);
        EXPECT_EQ(w->verdict(), WalkVerdict::Broken);
        // A directory whose trailing offset is wrong is no directory.
        Bytes bad = x3f;
        bad[bad.size() - 1] ^= 0x40;
        EXPECT_NE(walk("x3f", bad, 64)->verdict(), WalkVerdict::Ended);
    }

    // The MRW sample lost its image data: the blocks end at 2580, and 16 bytes stand where
    // 2456 x 3272 12-bit pixels (12 MB) should be. Alone, or followed by free space, it ends
    // at its last byte, short of what its PRD block claims.
    const Bytes mrw = sample("Minolta.mrw");
    ASSERT_EQ(mrw.size(), 2596u);
    Bytes freed = mrw;
    freed.resize(8192, 0);
    Bytes erased = mrw;
    erased.resize(3584, 0);  // the cluster's slack is zeros, then an erased card
    erased.resize(8192, 0xFF);
    for (const Bytes* card : std::initializer_list<const Bytes*>{&mrw, &freed, &erased}) {
        for (std::size_t piece : {std::size_t{7}, std::size_t{4096}}) {
            auto w = walk("mrw", *card, piece);
            ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << card->size() << " " << piece;
            EXPECT_EQ(w->end(), 2596u);
            EXPECT_EQ(w->verified(), 2580u);
            EXPECT_TRUE(w->shortOfClaim());
        }
    }
    // Other bytes after it could be its pixels: they stay claimed, as far as the PRD says.
    Bytes busy = mrw;
    busy.resize(8192, 0x5A);
    auto w = makeStructureWalker("mrw", 125829120);
    w->feed(ByteSpan(busy.data(), busy.size()));
    EXPECT_EQ(w->verdict(), WalkVerdict::Walking);
    EXPECT_EQ(w->verified(), 2580u);
    EXPECT_EQ(w->extent(), 2580u + 2456u * 3272u * 12u / 8u);
    // A block that runs past the MRM block, and a block name that is none, break the walk.
    Bytes longBlock = mrw;
    putBe32(longBlock, 12, 0x10000);
    EXPECT_EQ(walk("mrw", longBlock, 7)->verdict(), WalkVerdict::Invalid);
    Bytes noName = mrw;
    noName[9] = 'p';
    EXPECT_EQ(walk("mrw", noName, 7)->verdict(), WalkVerdict::Invalid);

    // The RAF sample (a camera with a second frame) reaches the end of the second frame's
    // data; its preview and both CFA headers are where the header puts them.
    const Bytes raf = sample("FujiFilm.raf");
    for (std::size_t piece : {std::size_t{3}, std::size_t{4096}}) {
        auto r = walk("raf", raf, piece);
        ASSERT_EQ(r->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(r->end(), raf.size());
        EXPECT_EQ(r->verified(), 38408u) << "the CFA data is claimed";
    }
    // A second CFA header that holds no records where the header says verifies nothing: the
    // walk has checked the file as far as the first one's end.
    Bytes lost = raf;
    std::fill_n(lost.begin() + 25362, 4, 0);
    EXPECT_EQ(walk("raf", lost, 512)->verified(), 25362u);
    // A piece past the limit: a damaged RAF, which the walk cannot end.
    EXPECT_EQ(walk("raf", raf, 512, 30000)->verdict(), WalkVerdict::Broken);
}

TEST(RawWalkers, EveryOneByteCorruptionOfTheSamplesReachesAVerdictInsideTheLimit) {
    constexpr std::uint64_t kLimit = 1 << 20;
    for (const char* name : {"SigmaDP2.x3f", "Minolta.mrw", "DNG.dng", "FujiFilm.raf",
                             "FlashPix.ppt", "Panasonic.rw2"}) {
        const Bytes good = sample(name);
        const std::string ext = std::filesystem::path(name).extension().string().substr(1);
        ASSERT_FALSE(good.empty());
        for (std::size_t i = 0; i < good.size(); i += i < 512 ? 1 : 7) {
            for (const std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
                Bytes bad = good;
                bad[i] = v;
                auto w = walk(ext, bad, 61, kLimit);
                ASSERT_NE(w->verdict(), WalkVerdict::Walking) << name << " byte " << i;
                if (w->verdict() == WalkVerdict::Ended) {
                    EXPECT_LE(w->end(), kLimit);
                }
            }
        }
    }
}

TEST(RawWalkers, TiffStripsBeyondWhatTheImageHoldsAreNotClaimed) {
    // 100 x 100, 8-bit grey: at most about 10 KB of pixels (with padding, far below 5 MB).
    Bytes t{'M', 'M', 0, 42, 0, 0, 0, 8};
    ifd(t, 8,
        {{0x100, 4, 1, 100},
         {0x101, 4, 1, 100},
         {0x102, 3, 1, 8},
         {0x103, 3, 1, 1},
         {0x111, 4, 1, 512},
         {0x115, 3, 1, 1},
         {0x117, 4, 1, 10000}});
    t.resize(512 + 10000, 0x11);
    auto fits = walk("tif", t, 100);
    ASSERT_EQ(fits->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(fits->end(), t.size());
    EXPECT_LT(fits->verified(), fits->end()) << "pixel data is claimed, not verified";

    Bytes huge = t;
    putBe32(huge, 10 + 6 * 12 + 8, 50000000);  // StripByteCounts
    auto w = walk("tif", huge, 100, 200 << 20);
    ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
    EXPECT_LT(w->end(), 4096u) << "a strip the image cannot fill claims nothing";

    // The real DNG sample, its image data replaced by stubs, ends at its last byte.
    const Bytes dng = sample("DNG.dng");
    auto d = walk("dng", dng, 333);
    ASSERT_EQ(d->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(d->end(), dng.size());
}

TEST(RawClaims, PhotosInsideATruncatedDngsClaimComeBackWholeAndTheDngSaysWhy) {
    const Bytes preview = photo(1500, 5);
    Bytes dng = dngHead(preview);
    // Truncated at 100,000 bytes: of its 24 MB of pixels only the first ones were written.
    for (std::size_t i = dng.size(); i < 100000; ++i)
        dng.push_back(static_cast<std::uint8_t>(i * 7));
    // A chance JPEG start inside the pixels, followed by no JPEG structure: no file.
    const std::size_t junkAt = 40 * 512;
    dng[junkAt] = 0xFF, dng[junkAt + 1] = 0xD8, dng[junkAt + 2] = 0xFF, dng[junkAt + 3] = 0xE0;

    Disk disk(2200);
    disk.put(8, 0, dng);
    const std::uint64_t dngSectors = (dng.size() + 511) / 512;
    std::vector<Bytes> photos;
    std::vector<std::uint64_t> at;
    std::uint64_t sector = 8 + dngSectors;
    for (std::uint32_t i = 0; i < 13; ++i) {
        photos.push_back(photo(20000 + 3000 * i, 100 + i));
        at.push_back(sector);
        disk.put(sector, 0, photos.back());
        sector += (photos.back().size() + 511) / 512 + (i % 3);
    }
    ASSERT_LT(sector, 2200u);

    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(rawRecords()), CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 14u);
    const CarvedFile& d = b.listener.files[0];
    EXPECT_EQ(d.extension, "dng");
    EXPECT_EQ(d.startSector, 8u);
    EXPECT_TRUE(d.incomplete);
    EXPECT_FALSE(d.incompleteReason.empty());
    EXPECT_NE(carvedFileNote(d).find("another file"), std::string::npos) << carvedFileNote(d);
    // It ends where the first photo begins, its preview and its written pixels inside.
    EXPECT_EQ(fileBytes(d.path), disk.slice(8 * 512, dngSectors * 512));
    for (std::size_t i = 0; i < photos.size(); ++i) {
        const CarvedFile& f = b.listener.files[i + 1];
        EXPECT_EQ(f.startSector, at[i]) << "photo " << i;
        EXPECT_FALSE(f.incomplete) << "photo " << i;
        EXPECT_EQ(fileBytes(f.path), photos[i]) << "photo " << i;
    }
    EXPECT_EQ(r.incomplete, 1u);
    EXPECT_EQ(r.rejected, 0u) << "neither the preview nor the chance JPEG start is a candidate";
}

TEST(RawClaims, StrippedRawSamplesEndAtTheirDataBeforeTheNextPhoto) {
    const Bytes x3f = sample("SigmaDP2.x3f");
    const Bytes mrw = sample("Minolta.mrw");
    const Bytes dng = sample("DNG.dng");
    // The RAF as a card holds it after its data was overwritten: the second frame claims 20 MB.
    Bytes raf = sample("FujiFilm.raf");
    putBe32(raf, 0x84, 20000000);
    const Bytes p1 = photo(30000, 1), p2 = photo(25000, 2), p3 = photo(22000, 3),
                p4 = photo(21000, 4);
    Disk disk(700);
    disk.put(4, 0, x3f);  // 9 sectors
    disk.put(20, 0, p1);
    disk.put(100, 0, mrw);  // 6 sectors; claims 12 MB of image data
    disk.put(110, 0, p2);
    disk.put(200, 0, dng);  // 27 sectors
    disk.put(240, 0, p3);
    disk.put(400, 0, raf);  // 76 sectors
    disk.put(480, 0, p4);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(rawRecords()), CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 8u);
    const auto& f = b.listener.files;
    EXPECT_EQ(fileBytes(f[0].path), x3f);
    EXPECT_FALSE(f[0].incomplete);
    EXPECT_EQ(fileBytes(f[1].path), p1);
    // The MRW's blocks are whole; its pixels are not there: it ends at the photo after it.
    EXPECT_EQ(f[2].extension, "mrw");
    EXPECT_EQ(fileBytes(f[2].path), disk.slice(100 * 512, 10 * 512));
    EXPECT_TRUE(f[2].incomplete);
    EXPECT_EQ(fileBytes(f[3].path), p2);
    EXPECT_EQ(fileBytes(f[4].path), dng);
    EXPECT_FALSE(f[4].incomplete);
    EXPECT_EQ(fileBytes(f[5].path), p3);
    EXPECT_EQ(f[6].extension, "raf");
    EXPECT_EQ(fileBytes(f[6].path), disk.slice(400 * 512, 80 * 512));
    EXPECT_TRUE(f[6].incomplete);
    EXPECT_EQ(fileBytes(f[7].path), p4);
}

TEST(RawClaims, AStrippedRw2KeepsThePreviewItStoresAsATagsBytes) {
    // Its strip offset is all ones; its JPEG preview (tag 0x2E) starts at byte 1536, on a
    // sector of its own, and is part of it rather than a photo of its own.
    const Bytes rw2 = sample("Panasonic.rw2");
    ASSERT_GT(rw2.size(), 12000u);
    const Bytes after = photo(20000, 9);
    Disk disk(200);
    disk.put(10, 0, rw2);
    disk.put(50, 0, after);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job,
                           setOf(rawRecords() + record(".rw2", 125829120, "4949550018000000", 1)),
                           CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 2u);
    const auto& f = b.listener.files;
    EXPECT_EQ(f[0].extension, "rw2");
    // It ends after the preview, the last thing its IFD points at that is there.
    EXPECT_GE(f[0].bytes, 1536u + 10785u);
    EXPECT_LE(f[0].bytes, rw2.size());
    EXPECT_EQ(fileBytes(f[0].path),
              Bytes(rw2.begin(), rw2.begin() + static_cast<std::ptrdiff_t>(f[0].bytes)));
    EXPECT_EQ(fileBytes(f[1].path), after);
}

TEST(RawClaims, AThoroughPassFileEndsWhereAGeneralPassPhotoBegins) {
    // The MRW's signature is only in the Thorough set; the photo after it was carved by the
    // General pass. The MRW claims 12 MB of image data that is not there.
    const Bytes mrw = sample("Minolta.mrw");
    const Bytes p1 = photo(20000, 11);
    Disk disk(300);
    disk.put(10, 0, mrw);
    disk.put(18, 0, p1);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(record(".jpg", 1 << 22, "FFD8FFE0", 1)),
                           CarvePassKind::General);
    (void)engine.CarvePass(b.job, setOf(record(".mrw", 125829120, "004D524D", 1)),
                           CarvePassKind::Thorough);
    ASSERT_EQ(b.listener.files.size(), 2u);
    const CarvedFile& raw = b.listener.files[1];
    EXPECT_EQ(raw.extension, "mrw");
    EXPECT_EQ(fileBytes(raw.path), disk.slice(10 * 512, 8 * 512));
    EXPECT_TRUE(raw.incomplete);
    EXPECT_NE(raw.incompleteReason.find("another file"), std::string::npos);
}

// The MRW sample with a PRD block of `height` x `width` 12-bit pixels, and that many bytes of
// sensor-like data in place of its 16-byte stub.
Bytes wholeMrw(std::uint16_t height, std::uint16_t width) {
    Bytes m = sample("Minolta.mrw");
    m.resize(2580);
    m[24] = static_cast<std::uint8_t>(height >> 8);
    m[25] = static_cast<std::uint8_t>(height);
    m[26] = static_cast<std::uint8_t>(width >> 8);
    m[27] = static_cast<std::uint8_t>(width);
    std::uint32_t x = 12345;
    const std::size_t pixels = std::size_t{height} * width * 12 / 8;
    for (std::size_t i = 0; i < pixels; ++i) {
        x = x * 1103515245u + 12345u;
        m.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    return m;
}

TEST(RawClaims, AStrippedMrwEndsAtItsDataWhateverFollowsAndAWholeOneComesBackWhole) {
    const Bytes stripped = sample("Minolta.mrw");
    const Bytes whole = wholeMrw(200, 160);  // 48,000 bytes of pixels
    ASSERT_EQ(whole.size(), 2580u + 48000u);
    const Bytes p1 = photo(20000, 21), p2 = photo(24000, 22);
    Disk disk(600);
    disk.put(10, 0, Bytes(30 * 512, 0));
    disk.put(10, 0, stripped);  // free space after it
    disk.put(40, 0, p1);
    disk.put(100, 0, stripped);  // directly followed by a photo on the next sector
    disk.put(106, 0, p2);
    disk.put(200, 0, Bytes(200 * 512, 0));
    disk.put(200, 0, whole);  // followed by free space
    disk.put(400, 0, whole);  // followed by a photo
    disk.put(400 + (whole.size() + 511) / 512, 0, p1);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(rawRecords()), CarvePassKind::General);
    const auto& f = b.listener.files;
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(fileBytes(f[0].path), stripped);
    EXPECT_TRUE(f[0].incomplete);
    EXPECT_FALSE(f[0].incompleteReason.empty());
    EXPECT_EQ(fileBytes(f[1].path), p1);
    // Nothing between the stub and the photo tells them apart: the MRW ends where the photo
    // begins, and says why.
    EXPECT_EQ(fileBytes(f[2].path), disk.slice(100 * 512, 6 * 512));
    EXPECT_TRUE(f[2].incomplete);
    EXPECT_EQ(fileBytes(f[3].path), p2);
    for (std::size_t i : {4u, 5u}) {
        EXPECT_EQ(fileBytes(f[i].path), whole) << i;
        EXPECT_FALSE(f[i].incomplete) << i;
    }
    EXPECT_EQ(fileBytes(f[6].path), p1);

    // Clipped highlights pack to sectors of 0xFF: the pixels go on past them.
    Bytes bright = whole;
    std::fill(bright.begin() + 4096, bright.begin() + 4096 + 3 * 512, 0xFF);
    bright.resize(bright.size() + 4096, 0);
    auto w = makeStructureWalker("mrw", 125829120);
    w->feed(ByteSpan(bright.data(), bright.size()));
    ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(w->end(), whole.size());
    EXPECT_FALSE(w->shortOfClaim());
}

TEST(RawWalkers, CrwEndsAtItsHeapDirectoryAndItsEditTrailer) {
    const Bytes crw = sample("CanonRaw.crw");  // the heap, then 560 bytes of edit data
    const std::size_t heap = 6256;
    for (std::size_t piece : {std::size_t{1}, std::size_t{13}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        Bytes more = crw;
        more.resize(crw.size() + 3000, 0x55);
        auto w = walk("crw", more, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), crw.size());
        // Without the trailer the file is its heap.
        Bytes bare(crw.begin(), crw.begin() + heap);
        bare.resize(heap + 3000, 0x55);
        w = walk("crw", bare, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), heap);
    }
    // A heap whose directory pointer was overwritten has no end: it is not called whole.
    Bytes cut(crw.begin(), crw.begin() + heap);
    cut[heap - 4] ^= 0x40;
    EXPECT_NE(walk("crw", cut, 512)->verdict(), WalkVerdict::Ended);

    // On a card: the CRW whole, the photo after it whole.
    const Bytes p1 = photo(20000, 7);
    Disk disk(120);
    disk.put(4, 0, crw);
    disk.put(30, 0, p1);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(
        b.job, setOf(rawRecords() + record(".crw", 31457280, "49491A0000004845415043434452", 1)),
        CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 2u);
    EXPECT_EQ(fileBytes(b.listener.files[0].path), crw);
    EXPECT_FALSE(b.listener.files[0].incomplete);
    EXPECT_EQ(fileBytes(b.listener.files[1].path), p1);
}

}  // namespace
}  // namespace pellorin
