// SPDX-License-Identifier: GPL-3.0-or-later
// Carved files end where their structure ends: a JPEG at its outer EOI (thumbnail and
// progressive scans inside), an MP4 after its last box; a file whose structure breaks runs on
// to the next header and is marked possibly incomplete; junk candidates are not written; the
// walkers survive loops and bogus sizes.

#include <gtest/gtest.h>

#include <filesystem>

#include "carve/walk/structure_walker.h"
#include "carve_fixture.h"

namespace pellorin {
namespace {

using test::CarveBench;
using test::Disk;
using test::fileBytes;
using test::record;
using test::setOf;
using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}

Bytes segment(std::uint8_t marker, const Bytes& body) {
    const std::size_t len = body.size() + 2;
    Bytes s{0xFF, marker, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
    append(s, body);
    return s;
}

// Entropy-coded bytes: 0xFF stuffed with 0x00, a restart marker every 500 bytes.
Bytes entropy(std::size_t n, std::uint32_t seed) {
    Bytes out;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        const auto b = static_cast<std::uint8_t>(seed >> 16);
        out.push_back(b);
        if (b == 0xFF) out.push_back(0x00);
        if (i % 500 == 499) append(out, {0xFF, static_cast<std::uint8_t>(0xD0 + i / 500 % 8)});
    }
    return out;
}

// A progressive JPEG (two scans); `thumbnail` goes into an Exif APP1 at file offset 512.
Bytes jpeg(std::size_t scanBytes, const Bytes& thumbnail = {}) {
    Bytes j{0xFF, 0xD8};
    append(j, segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    if (!thumbnail.empty()) {
        Bytes exif{'E', 'x', 'i', 'f', 0, 0};
        exif.resize(512 - j.size() - 4, 0);
        append(exif, thumbnail);
        append(j, segment(0xE1, exif));
    }
    append(j, segment(0xDB, Bytes(65, 1)));
    append(j, segment(0xC2, {8, 0, 16, 0, 16, 1, 1, 0x11, 0}));
    for (int scan = 0; scan < 2; ++scan) {
        append(j, segment(0xC4, Bytes(20, 2)));
        append(j, segment(0xDA, {1, 1, 0, 0, 63, 0}));
        append(j, entropy(scanBytes, 7u + static_cast<std::uint32_t>(scan)));
    }
    append(j, {0xFF, 0xD9});
    return j;
}

std::string jpegRecords() {
    return record(".jpg", 1 << 20, "FFD8FFE0", 1);
}

TEST(StructureEnd, JpegEndsAtItsOuterEoiWithThumbnailAndScansInside) {
    const Bytes thumb = jpeg(300);
    const Bytes photo = jpeg(6000, thumb);
    Disk disk(64);
    disk.put(4, 0, photo);  // the thumbnail's header sits at the start of sector 5
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(jpegRecords()), CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_FALSE(b.listener.files[0].incomplete);
    EXPECT_EQ(r.incomplete, 0u);
    EXPECT_EQ(fileBytes(b.general() / "jpg" / "GNDR00001.jpg"), photo);

    // The older rule on request: the thumbnail's sector ends the photo.
    CarveBench w(disk);
    auto s = w.settings();
    s.wholeSectors = true;
    CarveEngine whole(s, w.opener, w.output, w.types, &w.listener);
    (void)whole.CarvePass(w.job, setOf(jpegRecords()), CarvePassKind::General);
    ASSERT_EQ(w.listener.files.size(), 2u);
    EXPECT_EQ(w.listener.files[0].bytes, 512u);
    EXPECT_FALSE(w.listener.files[0].incomplete);
}

TEST(StructureEnd, TruncatedFileRunsToTheNextHeaderAndIsMarked) {
    const Bytes photo = jpeg(3000);
    Disk disk(64);
    disk.put(2, 0, Bytes(photo.begin(), photo.begin() + 2000));  // cut inside its first scan
    disk.put(10, 0, photo);
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(jpegRecords()), CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 2u);
    EXPECT_TRUE(b.listener.files[0].incomplete);
    EXPECT_EQ(b.listener.files[0].bytes, 8u * 512);
    EXPECT_FALSE(b.listener.files[1].incomplete);
    EXPECT_EQ(fileBytes(b.general() / "jpg" / "GNDR00002.jpg"), photo);
    EXPECT_EQ(r.incomplete, 1u);
    EXPECT_EQ(b.types.find("jpg")->incomplete, 1u);
}

// What the report and --json say of each file: what ended it, and where its bytes lie.
TEST(StructureEnd, EachFileSaysWhatEndedItAndWhereItsBytesLie) {
    const Bytes photo = jpeg(3000);
    Disk disk(2048);
    disk.put(2, 0, Bytes(photo.begin(), photo.begin() + 2000));
    disk.put(10, 0, photo);
    disk.put(2000, 0, Bytes(photo.begin(), photo.begin() + 2000));  // runs on to the range end
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(jpegRecords()), CarvePassKind::General);
    ASSERT_EQ(r.files.size(), 3u);
    EXPECT_EQ(r.files[0].ending, CarveEnding::NextHeader);
    EXPECT_FALSE(r.files[0].whole());
    EXPECT_EQ(r.files[0].byteRuns, (std::vector<CarvedByteRun>{{0, 2 * 512, 8 * 512}}));
    EXPECT_EQ(r.files[1].ending, CarveEnding::Structure);
    EXPECT_TRUE(r.files[1].whole());
    EXPECT_EQ(r.files[1].byteRuns, (std::vector<CarvedByteRun>{{0, 10 * 512, photo.size()}}));
    EXPECT_EQ(r.files[2].ending, CarveEnding::RangeEnd);
    EXPECT_TRUE(r.files[2].incomplete);
    EXPECT_EQ(r.files[2].byteRuns, (std::vector<CarvedByteRun>{{0, 2000 * 512, 48 * 512}}));
}

// A file still open when the reader comes back to an area it skipped over (unreadable sectors)
// was cut there: what followed it on the medium is not known, so it is not whole.
TEST(StructureEnd, AFileCutWhereTheReaderSkippedAheadIsPossiblyIncomplete) {
    const Bytes photo = jpeg(3000);
    Disk disk(2048);
    disk.put(1900, 0, Bytes(photo.begin(), photo.begin() + 2000));
    CarveBench b(disk);
    MediumState medium;
    medium.settings.triesPerSector = 1;
    medium.settings.skipAfterFailures = 8;
    medium.settings.firstSkip = 16;
    b.opener.faults->addBad(600, 300);
    auto settings = b.settings();
    settings.medium = &medium;
    CarveEngine engine(settings, b.opener, b.output, b.types, &b.listener);
    auto r = engine.CarvePass(b.job, setOf(jpegRecords()), CarvePassKind::General);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].ending, CarveEnding::ReadGap);
    EXPECT_TRUE(r.files[0].incomplete);
    EXPECT_EQ(r.incomplete, 1u);
}

TEST(StructureEnd, JunkCandidatesAndShortFilesAreNotWritten) {
    Disk disk(64);
    // A JPEG header whose first segment is followed by no marker; a PNG without IHDR.
    Bytes junkJpeg{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    disk.put(2, 0, junkJpeg);
    Bytes noIhdr{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'D', 'A', 'T'};
    disk.put(6, 0, noIhdr);
    const Bytes small = jpeg(200);
    disk.put(10, 0, small);
    const Bytes photo = jpeg(5000);
    disk.put(20, 0, photo);
    CarveBench b(disk);
    auto s = b.settings();
    s.minSizes = {{"JPG", 2000}};
    CarveEngine engine(s, b.opener, b.output, b.types, &b.listener);
    auto set = setOf(jpegRecords() + record(".png", 1 << 20, "89504E470D0A1A0A", 1));
    auto r = engine.CarvePass(b.job, set, CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_EQ(fileBytes(b.general() / "jpg" / "GNDR00001.jpg"), photo);
    EXPECT_EQ(b.output.created, (std::vector<std::string>{"GNDR00001.jpg"}));
    EXPECT_EQ(r.rejected, 3u);
    EXPECT_EQ(b.types.find("jpg")->rejected, 2u);
    EXPECT_EQ(b.types.find("png")->rejected, 1u);
}

Bytes box(const std::string& type, const Bytes& payload) {
    const std::size_t n = payload.size() + 8;
    Bytes b{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    b.insert(b.end(), type.begin(), type.end());
    append(b, payload);
    return b;
}

TEST(StructureEnd, Mp4EndsAfterItsLastBoxAndAJpegInItsMdatIsNoFile) {
    Bytes mp4 = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
    // A 64-bit mdat holding a JPEG at a sector start.
    Bytes media(300000, 0x11);
    const Bytes inner = jpeg(400);
    std::copy(inner.begin(), inner.end(), media.begin() + static_cast<std::ptrdiff_t>(1024 - 36));
    const std::uint64_t mdatSize = media.size() + 16;
    Bytes mdat{0, 0, 0, 1, 'm', 'd', 'a', 't'};
    for (int i = 7; i >= 0; --i) mdat.push_back(static_cast<std::uint8_t>(mdatSize >> (8 * i)));
    append(mdat, media);
    append(mp4, mdat);
    append(mp4, box("moov", box("mvhd", Bytes(100, 0))));
    Disk disk(1200);  // past one chunk, so the walk goes on across chunk flushes
    disk.put(100, 0, mp4);
    CarveBench b(disk);
    CarveEngine engine(b.settings(CarveKind::Video), b.opener, b.output, b.types, &b.listener);
    auto set = setOf(record(".mp4", 1u << 30, "6674797069736F6D", 5) + jpegRecords());
    (void)engine.CarvePass(b.job, set, CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 1u);
    EXPECT_FALSE(b.listener.files[0].incomplete);
    EXPECT_EQ(fileBytes(b.general() / "mp4" / "mp400001.mp4"), mp4);
}

// Feeds `data` to a fresh walker in pieces of `piece` bytes, then finishes it.
std::unique_ptr<StructureWalker> walk(const std::string& ext, const Bytes& data,
                                      std::size_t piece = 7, std::uint64_t limit = 1 << 20) {
    auto w = makeStructureWalker(ext, limit);
    for (std::size_t i = 0; i < data.size(); i += piece)
        w->feed(ByteSpan(data.data() + i, std::min(piece, data.size() - i)));
    w->finish();
    return w;
}

TEST(StructureWalkers, SurviveLoopsBogusSizesAndSplitRecords) {
    // A JPEG fed a few bytes at a time ends at the same place as one fed at once.
    const Bytes photo = jpeg(3000, jpeg(100));
    EXPECT_EQ(walk("jpg", photo, 5)->end(), photo.size());
    EXPECT_EQ(walk("jpg", photo, photo.size())->end(), photo.size());

    // TIFF whose IFD0 points at itself as the next IFD, with a strip after it.
    Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
    append(tiff, {0x11, 0x01, 4, 0, 1, 0, 0, 0, 100, 0, 0, 0});  // StripOffsets 100
    append(tiff, {0x17, 0x01, 4, 0, 1, 0, 0, 0, 50, 0, 0, 0});   // StripByteCounts 50
    append(tiff, {8, 0, 0, 0});                                  // next IFD: itself
    tiff.resize(400, 0x33);
    auto loop = walk("tif", tiff);
    EXPECT_EQ(loop->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(loop->end(), 150u);

    // A strip offset far past the limit (a stripped raw file's are all ones) claims nothing:
    // the file ends after its IFD, short of what it claims.
    Bytes far = tiff;
    far[18] = 0xFF, far[19] = 0xFF, far[20] = 0xFF, far[21] = 0x7F;
    auto stripped = walk("tif", far);
    EXPECT_EQ(stripped->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(stripped->end(), 8u + 2 + 2 * 12 + 4);
    EXPECT_TRUE(stripped->shortOfClaim());

    // A box size below its header, and one past the limit.
    Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
    Bytes small = ftyp;
    append(small, {0, 0, 0, 4, 'm', 'd', 'a', 't'});
    EXPECT_EQ(walk("mp4", small)->verdict(), WalkVerdict::Broken);  // no moov: not complete
    Bytes huge = ftyp;
    append(huge, {0x7F, 0xFF, 0xFF, 0xFF, 'm', 'd', 'a', 't'});
    EXPECT_EQ(walk("mp4", huge)->verdict(), WalkVerdict::Broken);
    EXPECT_EQ(walk("mp4", Bytes{0, 0, 0, 9, 'x', 'x', 'x', 'x'})->verdict(), WalkVerdict::Invalid);
}

// An OLE2 document of 512-byte sectors: the header, the allocation table (sector 0), the
// directory (sector 1) and one stream over sectors 2-5 (file offsets 1536-3583) that holds
// `picture` from sector 3 on. Entries past 5 are free, as a writer leaves the table's rest.
Bytes compoundDocument(const Bytes& picture) {
    Bytes d(7 * 512, 0);
    const Bytes magic{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(magic.begin(), magic.end(), d.begin());
    auto le16 = [&](std::size_t at, std::uint16_t v) {
        d[at] = static_cast<std::uint8_t>(v), d[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto le32 = [&](std::size_t at, std::uint32_t v) {
        le16(at, static_cast<std::uint16_t>(v)), le16(at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    le16(0x18, 0x3E), le16(0x1A, 3), le16(0x1C, 0xFFFE), le16(0x1E, 9), le16(0x20, 6);
    le32(0x2C, 1);           // one table sector
    le32(0x30, 1);           // the directory
    le32(0x3C, 0xFFFFFFFE);  // no mini table
    le32(0x44, 0xFFFFFFFE);  // no DIFAT sectors
    for (std::size_t i = 0; i < 109; ++i) le32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
    const std::size_t fat = 512;
    for (std::size_t i = 0; i < 128; ++i) le32(fat + 4 * i, 0xFFFFFFFF);
    le32(fat, 0xFFFFFFFD);      // sector 0: the table itself
    le32(fat + 4, 0xFFFFFFFE);  // sector 1: the directory, one sector
    le32(fat + 8, 3), le32(fat + 12, 4), le32(fat + 16, 5), le32(fat + 20, 0xFFFFFFFE);
    std::copy(picture.begin(), picture.end(), d.begin() + 4 * 512);
    return d;
}

TEST(StructureEnd, CompoundDocumentEndsWhereItsTableSaysWithItsPicturesInside) {
    // The real sample ends at its last sector in use.
    const Bytes ppt = test::readFileBytes(std::filesystem::path(PELLORIN_TEST_IMAGE_SCRIPTS) /
                                          "raw" / "FlashPix.ppt");
    ASSERT_EQ(ppt.size(), 9728u);
    auto w = walk("ppt", ppt, 100, 200 << 20);
    ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(w->end(), ppt.size());

    // A picture in a stream starts on a sector boundary: part of the document, not a file.
    const Bytes picture = jpeg(200);
    ASSERT_LE(picture.size(), 1024u);
    Bytes doc = compoundDocument(picture);
    EXPECT_EQ(walk("doc", doc, 33)->end(), doc.size());
    const Bytes photo = jpeg(4000);
    Disk disk(64);
    disk.put(2, 0, doc);
    disk.put(20, 0, photo);
    CarveBench b(disk);
    CarveEngine engine(b.settings(CarveKind::Photo), b.opener, b.output, b.types, &b.listener);
    auto set = setOf(jpegRecords() + record(".doc", 200 << 20, "D0CF11E0A1B11AE1", 1));
    (void)engine.CarvePass(b.job, set, CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 2u);
    EXPECT_EQ(fileBytes(b.listener.files[0].path), doc);
    EXPECT_FALSE(b.listener.files[0].incomplete);
    EXPECT_EQ(fileBytes(b.listener.files[1].path), photo);

    // A table entry linking to a sector the table cannot map, and a table sector past the
    // limit: the walk cannot end the document.
    Bytes badLink = doc;
    badLink[512 + 8] = 0xF0;  // sector 2 links to 240 of 128
    EXPECT_EQ(walk("doc", badLink, 64)->verdict(), WalkVerdict::Broken);
    Bytes farTable = doc;
    farTable[0x4C] = 200;
    EXPECT_EQ(walk("doc", farTable, 64)->verdict(), WalkVerdict::Broken);
}

}  // namespace
}  // namespace pellorin
