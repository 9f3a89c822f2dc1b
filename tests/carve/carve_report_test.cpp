// SPDX-License-Identifier: GPL-3.0-or-later
// The carving report's text: what PhotoRec's readers look for is where they look for it, and a
// name from the medium cannot break the XML or reach a viewer as a control.

#include <gtest/gtest.h>

#include "carve/carve_report.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

TEST(CarveReportXml, NamesAreEscapedAsXml10AllowsThem) {
    EXPECT_EQ(xmlEscape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&apos;f");
    // No XML 1.0 document may hold these C0 controls, not even as references.
    EXPECT_EQ(xmlEscape(std::string("x\x01y\x1b[2J\0z", 9)),
              "x\xEF\xBF\xBDy\xEF\xBF\xBD[2J\xEF\xBF\xBDz");
    // Tab and line breaks, DEL, C1 and bidi controls are allowed, and kept visible.
    EXPECT_EQ(xmlEscape("\t\n\r"), "&#x9;&#xA;&#xD;");
    EXPECT_EQ(xmlEscape("p\xE2\x80\xAEgpj.exe\x7f\xC2\x9B"), "p&#x202E;gpj.exe&#x7F;&#x9B;");
    EXPECT_EQ(xmlEscape("\xC3\xA9t\xC3\xA9\xFF"), "\xC3\xA9t\xC3\xA9\xEF\xBF\xBD");
}

TEST(CarveReportXml, OneFileObjectPerFileWithItsRunsAndEnding) {
    CarveReportSource source;
    source.imagePath = "/dev/sdz<1>";
    source.imageBytes = 1 << 20;
    source.range = {8, 2048};
    source.startTime = "2024-05-01T12:30:15+02:00";
    CarvedFile rejoined;
    rejoined.extension = "jpg";
    rejoined.path = "/out/Pellorin/Photo Search/General/jpg/GNDR00001.jpg";
    rejoined.bytes = 300;
    rejoined.byteRuns = {{0, 4096, 100}, {100, 12288, 200}};
    CarvedFile cut = rejoined;
    cut.path = "/out/Pellorin/Photo Search/Omitted/jpg/\x1b]0;x\x07.jpg";
    cut.pass = CarvePassKind::Thorough;
    cut.ending = CarveEnding::NextHeader;
    cut.incomplete = true;
    cut.damaged = true;
    cut.byteRuns = {{0, 65536, 300}};

    const std::string xml = carveReportXml(source, {rejoined, cut}, "/out/Pellorin/Photo Search");
    EXPECT_EQ(xml.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<dfxml xmloutputversion='1.0'", 0),
              0u)
        << xml;
    EXPECT_NE(xml.find("<image_filename>/dev/sdz&lt;1&gt;</image_filename>"), std::string::npos);
    EXPECT_NE(xml.find("<byte_run offset='0' img_offset='4096' len='1044480'/>"), std::string::npos)
        << "the range searched, as the volume";
    EXPECT_NE(xml.find("<filename>General/jpg/GNDR00001.jpg</filename>\n    <filesize>300"
                       "</filesize>\n    <byte_runs>\n"
                       "      <byte_run offset='0' img_offset='4096' len='100'/>\n"
                       "      <byte_run offset='100' img_offset='12288' len='200'/>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<pellorin:carve type='jpg' pass='general' whole='true' "
                       "ending='structure'>"),
              std::string::npos);
    EXPECT_NE(xml.find("<filename>Omitted/jpg/\xEF\xBF\xBD]0;x\xEF\xBF\xBD.jpg</filename>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("pass='thorough' whole='false' ending='next-header' damaged='true'>"),
              std::string::npos);
    EXPECT_EQ(xml.find('\x1b'), std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 9), "</dfxml>\n");
}

}  // namespace
}  // namespace pellorin
