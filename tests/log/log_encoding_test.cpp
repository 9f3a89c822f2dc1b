// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "log/log_encoding.h"
#include "log_test_util.h"

namespace pellorin {
namespace {

using test::Bytes;
using test::spanOf;

std::string written(const std::string& utf8) {
    LogWriter w;
    w.string(utf8);
    return w.take();
}

TEST(LogEncoding, StringLengthPrefixTakesOneThreeOrSevenBytes) {
    EXPECT_EQ(written(""), Bytes().raw({0xFF, 0xFE, 0xFF, 0x00}).text());
    EXPECT_EQ(written("Ab"), Bytes().raw({0xFF, 0xFE, 0xFF, 2, 'A', 0, 'b', 0}).text());

    // 254 is the last length that fits the single byte; 255 needs FF and a u16.
    std::string s254(254, 'x'), s255(255, 'x');
    EXPECT_EQ(written(s254).substr(0, 4), Bytes().raw({0xFF, 0xFE, 0xFF, 0xFE}).text());
    EXPECT_EQ(written(s254).size(), 4u + 2 * 254);
    EXPECT_EQ(written(s255).substr(0, 6), Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}).text());

    // 0xFFFD is the last u16 length; 0xFFFE and beyond escape to a u32.
    std::string s65533(0xFFFD, 'y'), s65534(0xFFFE, 'y');
    EXPECT_EQ(written(s65533).substr(0, 6),
              Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}).text());
    EXPECT_EQ(written(s65534).substr(0, 10),
              Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}).text());

    for (const std::string* s : {&s254, &s255, &s65533, &s65534}) {
        std::string bytes = written(*s);
        LogReader r(spanOf(bytes));
        EXPECT_EQ(r.string(), *s);
        EXPECT_TRUE(r.atEnd());
    }
}

TEST(LogEncoding, NonAsciiTextIsUtf16WithLengthInUnits) {
    // "é" is one unit, the clef U+1D11E a surrogate pair: the length counts units, not points.
    const std::string text = "\xC3\xA9\xF0\x9D\x84\x9E";
    std::string bytes = written(text);
    EXPECT_EQ(bytes, Bytes().raw({0xFF, 0xFE, 0xFF, 3, 0xE9, 0x00, 0x34, 0xD8, 0x1E, 0xDD}).text());
    LogReader r(spanOf(bytes));
    EXPECT_EQ(r.string(), text);
}

TEST(LogEncoding, UntaggedStringsAreWindows1252) {
    // 8-bit strings, with one- and three-byte lengths, as older writers produced them.
    Bytes b;
    b.raw({3, 'C', 'a', 0xE9});
    b.raw({2, 0x80, 0x9D});  // euro sign, and a byte the code page leaves undefined
    b.raw({0xFF, 0x00, 0x01});
    for (int i = 0; i < 256; ++i) b.raw({'z'});
    std::string bytes = b.text();
    LogReader r(spanOf(bytes));
    EXPECT_EQ(r.string(), "Ca\xC3\xA9");
    EXPECT_EQ(r.string(), "\xE2\x82\xAC\xC2\x9D");
    EXPECT_EQ(r.string(), std::string(256, 'z'));
    EXPECT_TRUE(r.atEnd());
}

TEST(LogEncoding, HostileLengthsFailBeforeAnyAllocation) {
    const std::vector<Bytes> hostile = {
        Bytes().raw({0xFF, 0xFE, 0xFF, 0x05, 'a', 0}),                              // cut off
        Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // 2^31 units
        Bytes().raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).u64(~0ull),         // 2^64-1 bytes
        Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).u64(1ull << 63),
        Bytes().raw({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 'a', 0}),  // tag twice
        Bytes().raw({0xFF, 0xFE}),                                        // tag cut off
        Bytes(),                                                          // nothing
    };
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        std::string bytes = hostile[i].text();
        LogReader r(spanOf(bytes));
        EXPECT_THROW(r.string(), LogFormatError) << "case " << i;
    }
}

TEST(LogEncoding, IntegersAreLittleEndianAndBoundsChecked) {
    std::string bytes =
        Bytes().u16(0xBEEF).u32(0x01020304).u64(0x1122334455667788ull).raw({1}).text();
    LogReader r(spanOf(bytes));
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.u32(), 0x01020304u);
    EXPECT_EQ(r.u64(), 0x1122334455667788ull);
    EXPECT_THROW(r.u16(), LogFormatError);
    EXPECT_EQ(r.remaining(), 1u) << "a failed read consumes nothing";
}

TEST(LogEncoding, LinesEndWithCrLfAndMustBeComplete) {
    LogWriter w;
    w.line("\tDCIM");
    EXPECT_EQ(w.bytes(), Bytes().raw({9, 0, 'D', 0, 'C', 0, 'I', 0, 'M', 0, 13, 0, 10, 0}).text());

    // A bare LF ends a line too; a CR elsewhere in a line is kept.
    std::string bytes = Bytes().line("a").raw({'b', 0, 13, 0, 'c', 0, 10, 0}).raw({'x', 0}).text();
    LogReader r(spanOf(bytes));
    std::string line;
    ASSERT_TRUE(r.line(line));
    EXPECT_EQ(line, "a");
    ASSERT_TRUE(r.line(line));
    EXPECT_EQ(line, "b\rc");
    EXPECT_THROW(r.line(line), LogFormatError) << "a line cut off by the end of the file";

    std::string odd = Bytes().raw({'a', 0, 10}).text();
    LogReader r2(spanOf(odd));
    EXPECT_THROW(r2.line(line), LogFormatError);

    LogReader empty(ByteSpan{});
    EXPECT_FALSE(empty.line(line));
}

}  // namespace
}  // namespace pellorin
