// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/embedded_preview.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellorin {
namespace {

// A little TIFF writer: fields in either byte order at chosen offsets.
struct Bytes {
    std::vector<std::uint8_t> b;
    bool big = false;
    explicit Bytes(std::size_t size, bool bigEndian = false) : b(size, 0), big(bigEndian) {}
    void u16(std::size_t at, std::uint16_t v) {
        b[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
        b[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(big ? 3 - i : i)] =
                static_cast<std::uint8_t>(v >> (8 * i));
    }
    // An IFD at `at` with (tag, type, count, value) entries and the next-IFD link.
    void ifd(std::size_t at, std::vector<std::array<std::uint32_t, 4>> entries,
             std::uint32_t next = 0) {
        u16(at, static_cast<std::uint16_t>(entries.size()));
        std::size_t e = at + 2;
        for (auto [tag, type, count, value] : entries) {
            u16(e, static_cast<std::uint16_t>(tag));
            u16(e + 2, static_cast<std::uint16_t>(type));
            u32(e + 4, count);
            if (type == 3)
                u16(e + 8, static_cast<std::uint16_t>(value));
            else
                u32(e + 8, value);
            e += 12;
        }
        u32(e, next);
    }
    void jpegAt(std::size_t at) { b[at] = 0xFF, b[at + 1] = 0xD8; }
    void header(std::uint16_t magic = 42) {
        b[0] = b[1] = big ? 'M' : 'I';
        u16(2, magic);
        u32(4, 8);
    }
};

TEST(EmbeddedPreview, RawPreviewsInIfdsSubIfdsAndStripsSmallestFirst) {
    for (bool big : {false, true}) {
        Bytes f(0x4000, big);
        f.header();
        // IFD0: a JPEG-compressed strip of the first image (CR2's preview), then IFD1 with an
        // Exif-style thumbnail, and a SubIFD holding sensor data that must not be offered.
        f.ifd(8,
              {{0x0103, 3, 1, 6},
               {0x0111, 4, 1, 0x1000},
               {0x0117, 4, 1, 0x2000},
               {0x014A, 4, 1, 0x200}},
              0x100);
        f.ifd(0x100, {{0x0201, 4, 1, 0x3000}, {0x0202, 4, 1, 0x400}}, 8);  // links back: a loop
        f.ifd(0x200, {{0x00FE, 4, 1, 0},
                      {0x0103, 3, 1, 7},
                      {0x0106, 3, 1, 32803},
                      {0x0111, 4, 1, 0x3800},
                      {0x0117, 4, 1, 0x800}});
        f.jpegAt(0x1000), f.jpegAt(0x3000), f.jpegAt(0x3800);
        auto found = findEmbeddedJpegs(f.b, f.b.size());
        ASSERT_EQ(found.size(), 2u) << big;
        EXPECT_EQ(found[0].offset, 0x3000u);
        EXPECT_EQ(found[0].length, 0x400u);
        EXPECT_EQ(found[1].offset, 0x1000u);
        // A preview running past the end of the file (a carved file cut short) is not offered.
        EXPECT_EQ(findEmbeddedJpegs(f.b, 0x3200).size(), 1u);
    }
}

TEST(EmbeddedPreview, ExifThumbnailOfAJpegAndRw2JpgFromRaw) {
    // FF D8, APP1 "Exif\0\0" + TIFF whose IFD1 names the thumbnail, then the scan.
    Bytes j(0x800);
    j.jpegAt(0);
    j.b[2] = 0xFF, j.b[3] = 0xE1;
    j.b[4] = 0x04, j.b[5] = 0x00;  // segment length 0x400, big-endian as JPEG is
    const char exif[] = "Exif";
    std::copy(exif, exif + 4, j.b.begin() + 6);
    Bytes t(0x3F0);
    t.header();
    t.ifd(8, {{0x0112, 3, 1, 1}}, 0x40);
    t.ifd(0x40, {{0x0103, 3, 1, 6}, {0x0201, 4, 1, 0x100}, {0x0202, 4, 1, 0x200}});
    t.jpegAt(0x100);
    std::copy(t.b.begin(), t.b.end(), j.b.begin() + 12);
    auto found = findEmbeddedJpegs(j.b, j.b.size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 12u + 0x100u);
    EXPECT_EQ(found[0].length, 0x200u);
    // Not a JPEG start where the thumbnail should be: nothing.
    j.b[12 + 0x100] = 0;
    EXPECT_TRUE(findEmbeddedJpegs(j.b, j.b.size()).empty());

    Bytes r(0x1000);
    r.header(0x55);
    r.ifd(8, {{0x002E, 7, 0x600, 0x400}});
    r.jpegAt(0x400);
    found = findEmbeddedJpegs(r.b, r.b.size());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 0x400u);
    EXPECT_EQ(found[0].length, 0x600u);
}

TEST(EmbeddedPreview, TruncatedAndHostileHeadsFindNothingWithoutReadingPastThem) {
    Bytes f(0x200);
    f.header();
    f.ifd(8, {{0x0201, 4, 1, 0x100}, {0x0202, 4, 1, 0xFFFFFFF0}});
    f.u16(8, 0xFFFF);  // an entry count far beyond the head
    for (std::size_t cut = 0; cut <= f.b.size(); cut += 7)
        EXPECT_TRUE(findEmbeddedJpegs(ByteSpan(f.b).first(cut), 1 << 20).empty());
}

// FF D8, APP2 "MPF\0" + a TIFF header whose index lists the primary image and two more; only
// the large thumbnail is a preview, and an entry reaching past the file is passed over.
TEST(EmbeddedPreview, MpfLargeThumbnailAfterThePrimaryImage) {
    for (bool big : {false, true}) {
        Bytes f(0x3000, big);
        f.b[0] = 0xFF, f.b[1] = 0xD8, f.b[2] = 0xFF, f.b[3] = 0xE2;
        f.b[4] = 0, f.b[5] = 2 + 4 + 8 + 18 + 48;  // big-endian segment length
        f.b[6] = 'M', f.b[7] = 'P', f.b[8] = 'F', f.b[9] = 0;
        const std::size_t base = 10;
        f.b[base] = f.b[base + 1] = big ? 'M' : 'I';
        f.u16(base + 2, 42);
        f.u32(base + 4, 8);
        f.u16(base + 8, 1);
        f.u16(base + 10, 0xB002);
        f.u16(base + 12, 7);
        f.u32(base + 14, 48);
        f.u32(base + 18, 26);
        auto entry = [&](int k, std::uint32_t attribute, std::uint32_t size, std::uint32_t at) {
            f.u32(base + 26 + 16 * k, attribute);
            f.u32(base + 30 + 16 * k, size);
            f.u32(base + 34 + 16 * k, at);
        };
        entry(0, 0x20030000, 0x1000, 0);      // primary
        entry(1, 0x00020002, 0x400, 0x1800);  // disparity image: a full picture, not offered
        entry(2, 0x00010001, 0x800, 0x2000);  // large thumbnail (VGA)
        f.jpegAt(base + 0x1800), f.jpegAt(base + 0x2000);
        auto found = findEmbeddedJpegs(f.b, f.b.size());
        ASSERT_EQ(found.size(), 1u) << big;
        EXPECT_EQ(found[0].offset, base + 0x2000);
        EXPECT_EQ(found[0].length, 0x800u);
        // Cut short before the thumbnail ends; an index claiming a start beyond 4 GiB.
        EXPECT_TRUE(findEmbeddedJpegs(f.b, base + 0x2000 + 0x7FF).empty());
        entry(2, 0x00010001, 0x800, 0xFFFFFFF0u);
        EXPECT_TRUE(findEmbeddedJpegs(f.b, f.b.size()).empty());
        // A start marker missing where the head shows the thumbnail's first bytes.
        entry(2, 0x00010001, 0x800, 0x2000);
        f.b[base + 0x2000] = 0;
        EXPECT_TRUE(findEmbeddedJpegs(f.b, f.b.size()).empty());
    }
}

}  // namespace
}  // namespace pellorin
