// SPDX-License-Identifier: GPL-3.0-or-later
// Multi-Picture JPEGs (a photo with further images after its end, listed in its APP2 "MPF"
// index) come back as one file with every image the index names and finds there; an index
// that points where no image is (a real file's points 5.9 MB away) claims nothing, and the
// photos after the file come back.

#include <gtest/gtest.h>

#include <filesystem>

#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::appendLe16;
using test::appendLe32;
using test::CarveBench;
using test::Disk;
using test::fileBytes;
using test::record;
using test::setOf;
using Bytes = std::vector<std::uint8_t>;

// `primary` with an MPF index inserted after its SOI, naming `second` at `secondOffset` bytes
// from the index's TIFF header (0: right after the primary), then `second` appended.
Bytes multiPicture(const Bytes& primary, const Bytes& second, std::uint32_t secondOffset = 0) {
    Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0};
    appendLe16(tiff, 3);
    appendLe16(tiff, 0xB000), appendLe16(tiff, 7), appendLe32(tiff, 4),
        tiff.insert(tiff.end(), {'0', '1', '0', '0'});
    appendLe16(tiff, 0xB001), appendLe16(tiff, 4), appendLe32(tiff, 1), appendLe32(tiff, 2);
    appendLe16(tiff, 0xB002), appendLe16(tiff, 7), appendLe32(tiff, 32),
        appendLe32(tiff, 8 + 2 + 36 + 4);
    appendLe32(tiff, 0);
    const std::size_t entries = tiff.size();
    tiff.resize(entries + 32, 0);
    const std::size_t app2 = 2 + 2 + 4;  // marker, length, "MPF\0"
    const std::size_t total = primary.size() + app2 + tiff.size();
    const std::uint32_t at =
        secondOffset ? secondOffset : static_cast<std::uint32_t>(total - (2 + app2));
    Bytes e;
    appendLe32(e, 0x00030000), appendLe32(e, static_cast<std::uint32_t>(total)), appendLe32(e, 0),
        appendLe32(e, 0);
    appendLe32(e, 0x00020002), appendLe32(e, static_cast<std::uint32_t>(second.size())),
        appendLe32(e, at), appendLe32(e, 0);
    std::copy(e.begin(), e.end(), tiff.begin() + static_cast<std::ptrdiff_t>(entries));
    Bytes out{0xFF, 0xD8, 0xFF, 0xE2};
    const std::size_t len = 2 + 4 + tiff.size();
    out.push_back(static_cast<std::uint8_t>(len >> 8));
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), {'M', 'P', 'F', 0});
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), primary.begin() + 2, primary.end());
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

struct Carved {
    Bytes bytes;
    bool incomplete = false;
};

std::vector<Carved> carve(const Disk& disk) {
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(record(".jpg", 1 << 24, "FFD8FF", 1)),
                           CarvePassKind::General);
    std::vector<Carved> out;
    for (const CarvedFile& f : b.listener.files) out.push_back({fileBytes(f.path), f.incomplete});
    return out;
}

TEST(MultiPicture, TheImagesTheIndexNamesStayInTheFileAndFalseClaimsAreDropped) {
    const Bytes primary = test::walkablePhoto(40000, 1), second = test::walkablePhoto(9000, 2);
    const Bytes after = test::walkablePhoto(15000, 3);
    // Whole: the second image right after the first is part of the file, not a photo of its own.
    const Bytes mpo = multiPicture(primary, second);
    {
        Disk disk(400);
        disk.put(8, 0, mpo);
        disk.put(200, 0, after);
        const auto files = carve(disk);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].bytes, mpo);
        EXPECT_FALSE(files[0].incomplete);
        EXPECT_EQ(files[1].bytes, after);
    }
    // The index names its second image 6 MB away: the file is its first image; the photo
    // written after it comes back.
    Bytes far = multiPicture(primary, second, 6u << 20);
    far.resize(far.size() - second.size());
    const std::size_t firstEnd = far.size();
    {
        Disk disk(400);
        disk.put(8, 0, far);
        disk.put(8 + (firstEnd + 511) / 512, 0, after);
        const auto files = carve(disk);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].bytes, far);
        EXPECT_EQ(files[1].bytes, after);
    }
    // The second image is not where the index says (overwritten): the first one is the file.
    {
        Bytes broken = mpo;
        std::fill(broken.end() - static_cast<std::ptrdiff_t>(second.size()), broken.end(), 0);
        Disk disk(400);
        disk.put(8, 0, broken);
        const auto files = carve(disk);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].bytes,
                  Bytes(mpo.begin(), mpo.end() - static_cast<std::ptrdiff_t>(second.size())));
    }
    // A real file whose index points 5.9 MB past it ends at its image, and the next photo,
    // in the next cluster, is found.
    const Bytes real = test::rawSample("ExifTool.jpg");
    ASSERT_FALSE(real.empty());
    {
        Disk disk(400);
        disk.put(8, 0, real);
        disk.put(72, 0, after);
        const auto files = carve(disk);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_LE(files[0].bytes.size(), real.size());
        EXPECT_GE(files[0].bytes.size(), 22000u);
        EXPECT_EQ(files[1].bytes, after);
    }
}

}  // namespace
}  // namespace pellorin
