// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed text rules: file-type descriptions and the size format.

#include <gtest/gtest.h>

#include "disk/format_size.h"
#include "results/file_types.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin {
namespace {

std::string typeOf(const std::string& name) {
    return describeFileType(name, fileExtension(name));
}

TEST(FileTypes, CaseSensitiveSpellingsAndLastExtension) {
    EXPECT_EQ(typeOf("photo.JPG"), "Image File");
    EXPECT_EQ(typeOf("photo.jpg"), "Image File");
    EXPECT_EQ(typeOf("photo.Jpg"), "File");
    EXPECT_EQ(typeOf("archive.tar.gz"), "Winzip File");
    EXPECT_EQ(typeOf("README"), "File");
    EXPECT_EQ(typeOf("page.HTML"), "Web file");
    EXPECT_EQ(typeOf("page.xhtml"), "Web file");
    EXPECT_EQ(describeFileType("song.mp3 ", ".mp3 "), "Sound file");
    EXPECT_EQ(typeOf("clip.MOV"), "Video File");
    EXPECT_EQ(typeOf("icon.ico"), "Icon file");
    EXPECT_EQ(typeOf("notes.log"), "Text file");
    EXPECT_EQ(typeOf("card.vcf"), "vCard File");
    EXPECT_EQ(typeOf("people.CONTACT"), "Contact File");
    EXPECT_EQ(typeOf("x.Contact"), "File");
    EXPECT_EQ(describeFileType("x", "   "), "File");
}

TEST(FileTypes, SuffixRowsLookAtTheEndOfTheName) {
    EXPECT_EQ(typeOf("main.c"), "C++ file");
    EXPECT_EQ(typeOf("main.C"), "C++ file");
    EXPECT_EQ(typeOf("main.cpp"), "C++ file");
    EXPECT_EQ(typeOf("util.h"), "Header file");
    EXPECT_EQ(typeOf("font.TTF"), "Font file");
    EXPECT_EQ(typeOf("font.ttf"), "Font file");
    EXPECT_EQ(typeOf("pic.BMP"), "Image File");
    EXPECT_EQ(typeOf("pic.bmp"), "Image File");
    EXPECT_EQ(typeOf("drv.SYS"), "System File");
    EXPECT_EQ(typeOf("run.ws"), "Scripting File");
    EXPECT_EQ(typeOf("a.hh"), "File");
    // The suffix test is made on the name: a trailing blank in the name defeats it even though
    // the trimmed extension would match.
    EXPECT_EQ(describeFileType("font.TTF ", ".TTF "), "File");
}

TEST(FormatSize, Boundaries) {
    EXPECT_EQ(FormatSize(0), "0 Byte");
    EXPECT_EQ(FormatSize(1023), "1023 Byte");
    EXPECT_EQ(FormatSize(1024), "  1.00 KB");
    EXPECT_EQ(FormatSize(1048575), "1024.00 KB");
    EXPECT_EQ(FormatSize(1048576), "  1.00 MB");
    EXPECT_EQ(FormatSize(8004829184ull), "  7.46 GB");
    EXPECT_EQ(FormatSize(7995392000ull), "  7.45 GB");
    EXPECT_EQ(FormatSize(1099511627776ull), "  1.00 TB");
    EXPECT_EQ(FormatSize(UINT64_MAX), " 16.00 EB");
}

TEST(Text, Utf16RoundTripAndReplacement) {
    std::u16string name = u"Fotos_\u00e9t\u00e9_\U0001F600.jpg";
    EXPECT_EQ(utf16ToUtf8(name), "Fotos_\xc3\xa9t\xc3\xa9_\xf0\x9f\x98\x80.jpg");
    EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(name)), name);
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0xD800, u'b'}),
              "a\xef\xbf\xbd"
              "b");
    EXPECT_EQ(utf16ToUtf8(std::u16string{u'a', 0, u'b'}), "a");
    EXPECT_EQ(parseDecimal("268435455"), 268435455u);
    EXPECT_EQ(parseDecimal(""), 0u);
    EXPECT_EQ(trim("  x y \r\n"), "x y");
}

TEST(Text, ControlCharactersOfMediumNamesAreEscapedForTheTerminal) {
    // An OSC title sequence, BEL, a faked second listing row, a C1 CSI (U+009B) and DEL.
    EXPECT_EQ(escapeControlCharacters("a\x1b]0;pwned\x07.JPG"), "a\\x1B]0;pwned\\x07.JPG");
    EXPECT_EQ(escapeControlCharacters("x\r\nF DCIM/FAKE.JPG  1"), "x\\x0D\\x0AF DCIM/FAKE.JPG  1");
    EXPECT_EQ(escapeControlCharacters("c\xC2\x9B"
                                      "2J\x7F"),
              "c\\u009B2J\\x7F");
    // A backslash doubles so an escape cannot be faked; other UTF-8 is kept.
    EXPECT_EQ(escapeControlCharacters("a\\x1B \xC3\xA9t\xC3\xA9"), "a\\\\x1B \xC3\xA9t\xC3\xA9");
}

TEST(Text, BidiControlsAreEscapedSoANameCannotReadAsAnother) {
    // "photo<RLO>gpj.exe" shows as "photoexe.jpg"; each embedding, override and isolate goes.
    EXPECT_EQ(escapeControlCharacters("photo\xE2\x80\xAEgpj.exe"), "photo\\u202Egpj.exe");
    const std::pair<const char*, const char*> controls[] = {
        {"\xE2\x80\xAA", "\\u202A"}, {"\xE2\x80\xAB", "\\u202B"}, {"\xE2\x80\xAC", "\\u202C"},
        {"\xE2\x80\xAD", "\\u202D"}, {"\xE2\x81\xA6", "\\u2066"}, {"\xE2\x81\xA7", "\\u2067"},
        {"\xE2\x81\xA8", "\\u2068"}, {"\xE2\x81\xA9", "\\u2069"}};
    for (const auto& [raw, shown] : controls)
        EXPECT_EQ(escapeControlCharacters(std::string("a") + raw + "b"),
                  std::string("a") + shown + "b");
    // Their neighbours are ordinary text: U+2029, U+202F, U+2065, U+206A, and a cut-off
    // sequence at the end.
    for (const char* kept :
         {"\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\xA5", "\xE2\x81\xAA", "\xE2\x80"})
        EXPECT_EQ(escapeControlCharacters(kept), kept);
    // C1 ends at U+009F; U+00A0 stays.
    EXPECT_EQ(escapeControlCharacters("\xC2\x80\xC2\x9F\xC2\xA0"), "\\u0080\\u009F\xC2\xA0");
}

TEST(Text, AQuestionOfSeveralLinesKeepsItsLineBreaksOnly) {
    EXPECT_EQ(escapeEachLine("Drive letter 'E\x1b[2J'\n\nDo you want to continue?\r"),
              "Drive letter 'E\\x1B[2J'\n\nDo you want to continue?\\x0D");
    EXPECT_EQ(escapeEachLine("\n"), "\n");
    EXPECT_EQ(escapeEachLine(""), "");
}

}  // namespace
}  // namespace pellorin
