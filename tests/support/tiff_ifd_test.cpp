// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/tiff_ifd.h"

#include <gtest/gtest.h>

#include <vector>

namespace pellorin {
namespace {

// "MM", 42, IFD at 8; one entry: tag 0x0103 SHORT count 1 value 7; next IFD 8 (itself).
std::vector<std::uint8_t> bigEndianLoop() {
    return {'M',  'M',  0, 42, 0, 0, 0, 8,              // header
            0,    1,                                    // one entry
            0x01, 0x03, 0, 3,  0, 0, 0, 1, 0, 7, 0, 0,  // compression = 7
            0,    0,    0, 8};                          // next IFD: this one again
}

TEST(TiffIfd, ReadsBigEndianEntriesAndStopsAtTheirLoop) {
    const auto buf = bigEndianLoop();
    const auto h = readTiffHeader(buf);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->bigEndian);
    EXPECT_EQ(h->magic, 42);
    EXPECT_EQ(h->firstIfd, 8u);
    const TiffFields f(buf, true);
    ASSERT_EQ(f.u16(8), 1);
    const auto e = f.entry(TiffFields::entryOffset(8, 0));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->tag, 0x0103);
    EXPECT_EQ(e->firstValue, 7u);  // a SHORT sits in the field's first half
    EXPECT_TRUE(e->isInline());

    IfdVisits visits(4);
    std::uint64_t ifd = h->firstIfd;
    int steps = 0;
    while (ifd != 0 && visits.visit(ifd) == IfdVisits::Visit::New) {
        ifd = f.nextIfd(ifd, *f.u16(ifd)).value_or(0);
        ++steps;
    }
    EXPECT_EQ(steps, 1);
    for (std::uint64_t o : {100, 200, 300}) EXPECT_EQ(visits.visit(o), IfdVisits::Visit::New);
    EXPECT_EQ(visits.visit(400), IfdVisits::Visit::TooMany);
}

TEST(TiffIfd, ReadsPastTheEndAnswerNothing) {
    auto buf = bigEndianLoop();
    EXPECT_FALSE(readTiffHeader(ByteSpan(buf).first(7)));
    buf[0] = 'X';
    EXPECT_FALSE(readTiffHeader(buf));
    const TiffFields f(buf, false, 8);
    EXPECT_FALSE(f.entry(buf.size() - 8 - 11));  // 11 bytes left: no whole entry
    EXPECT_FALSE(f.u32(buf.size() - 8 - 3));
    // Offsets that would wrap the base-relative arithmetic.
    EXPECT_FALSE(f.u16(UINT64_MAX - 4));
    EXPECT_FALSE(f.entry(UINT64_MAX - 8));
}

TEST(TiffIfd, HugeCountDoesNotWrapTheValueSize) {
    // DOUBLE (8 bytes) x 0xFFFFFFFF values: 32 GiB, which a 32-bit product would wrap.
    const std::vector<std::uint8_t> entry = {0x11, 0x01, 12, 0, 0xFF, 0xFF,
                                             0xFF, 0xFF, 16, 0, 0,    0};
    const auto e = TiffFields(entry, false).entry(0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->byteSize(), 0xFFFFFFFFull * 8);
    EXPECT_FALSE(e->isInline());
    EXPECT_EQ(e->field, 16u);
    EXPECT_EQ(tiffTypeSize(99), 0u);
}

}  // namespace
}  // namespace pellorin
