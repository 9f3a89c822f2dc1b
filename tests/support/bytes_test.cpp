// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "support/bytes.h"

namespace pellorin {
namespace {

// Each read needs its whole width inside the span: le16 at 7 would need byte 8 of an 8-byte
// buffer, and le64 at 1 would need bytes 1 to 8.
TEST(Bytes, LittleEndianFieldsAreBoundsChecked) {
    const std::uint8_t raw[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    ByteSpan b(raw);
    EXPECT_EQ(le16(b, 0), 0x0201);
    EXPECT_EQ(le32(b, 4), 0x88070605u);
    EXPECT_EQ(le64(b, 0), 0x8807060504030201ull);
    EXPECT_THROW(le16(b, 7), BoundsError);
    EXPECT_THROW(le32(b, 5), BoundsError);
    EXPECT_THROW(le64(b, 1), BoundsError);
    EXPECT_THROW(le32(b, SIZE_MAX - 1), BoundsError) << "no wrap-around";
    EXPECT_FALSE(tryLe32(b, 6).has_value());
    EXPECT_EQ(tryLe16(b, 6), 0x8807);
    EXPECT_THROW(subspan(b, 4, 5), BoundsError);
    EXPECT_TRUE(bytesEqual(b, 1, "\x02\x03"));
    EXPECT_FALSE(bytesEqual(b, 7, std::string_view("\x88\x00", 2)));
}

// leSigned sign-extends from the top bit of the given width, so 0x80 alone reads as -128 but, with
// a following 0x00 as its high byte, as 128. Width 0 gives 0, and a width over 8 is refused even
// where the buffer is long enough.
TEST(Bytes, VariableWidthSignedValuesAsInRunLists) {
    const std::uint8_t raw[] = {0xFF, 0x7F, 0x80, 0x00, 0xFE, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ByteSpan b(raw);
    EXPECT_EQ(leSigned(b, 0, 1), -1);
    EXPECT_EQ(leSigned(b, 1, 1), 127);
    EXPECT_EQ(leSigned(b, 2, 1), -128);
    EXPECT_EQ(leSigned(b, 2, 2), 128);
    EXPECT_EQ(leSigned(b, 4, 8), -2);
    EXPECT_EQ(leSigned(b, 4, 0), 0);
    EXPECT_EQ(leUnsigned(b, 0, 3), 0x807FFFu);
    EXPECT_THROW(leUnsigned(b, 0, 9), BoundsError);
    EXPECT_THROW(leSigned(b, 10, 4), BoundsError);
}

}  // namespace
}  // namespace pellorin
