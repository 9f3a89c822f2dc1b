// SPDX-License-Identifier: GPL-3.0-or-later
// Data after a JPEG's end of image that the photo's own structures claim: a motion photo's video
// sized by the XMP container directory (or the older micro-video offset) and checked box by box,
// a phone trailer whose closing directory accounts for every block, and a HEIF motion photo's
// video box. Built from real files (a camera JPEG, a QuickTime movie, a HEIF image); whatever no
// structure claims, or claims wrongly, stays out of the photo.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "carve/walk/jpeg_trailers.h"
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

Bytes sample(const std::string& name) {
    return test::readFileBytes(std::filesystem::path(PELLORIN_TEST_IMAGE_SCRIPTS) / "raw" / name);
}

void append(Bytes& out, const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
}
void append(Bytes& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
}

// `jpeg` with an XMP APP1 segment holding `xmp` inserted after its SOI and first segment.
Bytes withXmp(const Bytes& jpeg, const std::string& xmp) {
    const std::size_t first = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
    std::string body = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + xmp;
    Bytes seg{0xFF, 0xE1, static_cast<std::uint8_t>((body.size() + 2) >> 8),
              static_cast<std::uint8_t>(body.size() + 2)};
    append(seg, body);
    Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(first));
    append(out, seg);
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(first), jpeg.end());
    return out;
}

std::string directory(std::uint64_t videoLength, const std::string& before = "") {
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
           "GCamera:MotionPhoto=\"1\"><Container:Directory><rdf:Seq>"
           "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"image/jpeg\" "
           "Item:Semantic=\"Primary\" Item:Length=\"0\" Item:Padding=\"0\"/></rdf:li>" +
           before +
           "<rdf:li rdf:parseType=\"Resource\"><Container:Item Item:Mime=\"video/mp4\" "
           "Item:Semantic=\"MotionPhoto\" Item:Length=\"" +
           std::to_string(videoLength) +
           "\" Item:Padding=\"0\"/></rdf:li></rdf:Seq></Container:Directory>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// A motion photo as a phone writes it: the photo, then its video.
Bytes motionPhoto() {
    const Bytes video = sample("QuickTime.mov");
    Bytes m = withXmp(sample("Canon.jpg"), directory(video.size()));
    append(m, video);
    return m;
}

// A phone trailer: blocks (a zero word, a type, a name length, the name, the data), then the
// directory that counts back to each block, its length and "SEFT".
Bytes trailer(const std::vector<std::pair<std::string, Bytes>>& blocks) {
    Bytes t;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const auto& [name, data] : blocks) {
        const std::size_t at = t.size();
        append(t, Bytes{0, 0, 0x01, 0x0A});
        appendLe32(t, static_cast<std::uint32_t>(name.size()));
        append(t, name);
        append(t, data);
        spans.emplace_back(at, t.size() - at);
    }
    const std::size_t dir = t.size();
    append(t, std::string("SEFH"));
    appendLe32(t, 106);
    appendLe32(t, static_cast<std::uint32_t>(blocks.size()));
    for (const auto& [at, size] : spans) {
        append(t, Bytes{0, 0, 0x01, 0x0A});
        appendLe32(t, static_cast<std::uint32_t>(dir - at));
        appendLe32(t, static_cast<std::uint32_t>(size));
    }
    appendLe32(t, static_cast<std::uint32_t>(t.size() - dir));
    append(t, std::string("SEFT"));
    return t;
}

std::unique_ptr<StructureWalker> walk(const std::string& ext, const Bytes& data,
                                      std::size_t piece) {
    auto w = makeStructureWalker(ext, 31457280);
    for (std::size_t i = 0; i < data.size(); i += piece)
        w->feed(ByteSpan(data.data() + i, std::min(piece, data.size() - i)));
    w->finish();
    return w;
}

std::string photoRecords() {
    return record(".jpg", 31457280, "FFD8FFE1", 1) + record(".jpg", 31457280, "FFD8FFE0", 1) +
           record(".heic", 31457280, "667479706D696631", 5);
}

TEST(PhoneTrailers, TheContainerDirectoryAndMicroVideoOffsetSizeTheVideo) {
    auto v = motionVideoFromXmp(directory(3871));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->offset, 0u);
    EXPECT_EQ(v->length, 3871u);
    // A gain map between the photo and the video, and the primary's padding, come first.
    const std::string gain =
        "<rdf:li><Container:Item Item:Semantic=\"GainMap\" Item:Length=\"5000\"/></rdf:li>";
    std::string padded = directory(900, gain);
    padded.replace(padded.find("Item:Padding=\"0\""), 16, "Item:Padding=\"24\"");
    v = motionVideoFromXmp(padded);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->offset, 5024u);
    EXPECT_EQ(v->length, 900u);
    // Element form, as other writers store the properties.
    v = motionVideoFromXmp(
        "<Container:Directory><rdf:Seq><rdf:li><Container:Item><Item:Semantic>Primary"
        "</Item:Semantic></Container:Item></rdf:li><rdf:li><Container:Item><Item:Semantic>"
        "MotionPhoto</Item:Semantic><Item:Length>4321</Item:Length></Container:Item></rdf:li>"
        "</rdf:Seq></Container:Directory>");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->length, 4321u);
    v = motionVideoFromXmp(
        "<rdf:Description GCamera:MicroVideo=\"1\" "
        "GCamera:MicroVideoOffset=\"123456\"/>");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->offset, 0u);
    EXPECT_EQ(v->length, 123456u);
    // No video item, an item without a length, or a number that does not parse: nothing.
    EXPECT_FALSE(
        motionVideoFromXmp("<Container:Directory><Container:Item Item:Semantic="
                           "\"Primary\"/></Container:Directory>"));
    EXPECT_FALSE(motionVideoFromXmp(directory(0)));
    EXPECT_FALSE(motionVideoFromXmp("GCamera:MicroVideoOffset=\"x12\""));
    EXPECT_FALSE(motionVideoFromXmp("GCamera:MicroVideoOffset=\"99999999999999999999\""));
}

TEST(PhoneTrailers, WalkersTakeWhatTheStructureClaimsAndNothingElse) {
    const Bytes jpeg = sample("Canon.jpg");
    const Bytes video = sample("QuickTime.mov");
    const Bytes motion = motionPhoto();
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        auto w = walk("jpg", motion, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), motion.size());
        EXPECT_EQ(w->verified(), motion.size());

        // Followed by other bytes: still the photo and its video.
        Bytes more = motion;
        append(more, std::string(3000, 'x'));
        w = walk("jpg", more, piece);
        EXPECT_EQ(w->end(), motion.size());

        // A plain photo followed by a movie that nothing in it names ends at its end of image.
        Bytes plain = jpeg;
        append(plain, video);
        w = walk("jpg", plain, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), jpeg.size());

        // A directory length the boxes do not fill exactly is no video of the photo.
        for (std::size_t length : {video.size() - 5, video.size() + 8}) {
            Bytes wrong = withXmp(jpeg, directory(length));
            append(wrong, video);
            const std::size_t photo = wrong.size() - video.size();
            append(wrong, Bytes(20, 0));
            w = walk("jpg", wrong, piece);
            EXPECT_EQ(w->end(), photo) << length;
        }
        // Nor is a video cut short by the end of the bytes.
        const Bytes cut(motion.begin(), motion.end() - 100);
        w = walk("jpg", cut, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), motion.size() - video.size());
    }

    // The older micro-video form: the offset from the end of the file is the video's length.
    Bytes micro = withXmp(jpeg,
                          "<rdf:Description GCamera:MicroVideo=\"1\" "
                          "GCamera:MicroVideoOffset=\"" +
                              std::to_string(video.size()) + "\"/>");
    append(micro, video);
    EXPECT_EQ(walk("jpg", micro, 512)->end(), micro.size());

    // A HEIF motion photo keeps its video in an "mpvd" box after the image's boxes.
    const Bytes heif = sample("QuickTime.heic");
    Bytes heifMotion = heif;
    Bytes box;
    const std::uint32_t size = static_cast<std::uint32_t>(video.size() + 8);
    for (int i = 3; i >= 0; --i) box.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    append(box, std::string("mpvd"));
    append(box, video);
    append(heifMotion, box);
    Bytes after = heifMotion;
    append(after, std::string(600, 'x'));
    auto h = walk("heic", after, 100);
    ASSERT_EQ(h->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(h->end(), heifMotion.size());
}

TEST(PhoneTrailers, ATrailerWhoseDirectoryAccountsForEveryBlockStaysWithThePhoto) {
    const Bytes jpeg = sample("Canon.jpg");
    const Bytes video = sample("QuickTime.mov");
    const Bytes t = trailer({{"Image_UTC_Data", Bytes(13, '7')},
                             {"MotionPhoto_Data", video},
                             {"Camera_Capture_Mode_Info", Bytes(25, '1')}});
    Bytes phone = jpeg;
    append(phone, t);
    Bytes more = phone;
    append(more, std::string(2000, 'S'));
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{5000}}) {
        SCOPED_TRACE(piece);
        auto w = walk("jpg", more, piece);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), phone.size());
    }
    // The XMP names the video inside the trailer: the video is walked, then the directory.
    const Bytes videoFirst = trailer({{"MotionPhoto_Data", video}, {"Image_UTC_Data", Bytes(9)}});
    // The directory's video offset counts past the block's header.
    std::string xmp = directory(video.size());
    xmp.replace(xmp.find("Item:Padding=\"0\""), 16, "Item:Padding=\"24\"");
    Bytes named = withXmp(jpeg, xmp);
    append(named, videoFirst);
    EXPECT_EQ(walk("jpg", named, 64)->end(), named.size());

    // A directory with a block before the trailer's start, or one that leaves the trailer's
    // first bytes unaccounted for, is not the photo's: it ends at its end of image.
    for (std::size_t which : {0u, 1u}) {
        Bytes bad = phone;
        const std::size_t dir = jpeg.size() + t.size() - 8 - (12 + 3 * 12);
        const std::size_t firstBack = dir + 12 + 4;
        const std::uint32_t back = bad[firstBack] | bad[firstBack + 1] << 8 |
                                   bad[firstBack + 2] << 16 |
                                   static_cast<std::uint32_t>(bad[firstBack + 3]) << 24;
        const std::uint32_t changed = which == 0 ? back + 1 : back - 1;
        for (int i = 0; i < 4; ++i)
            bad[firstBack + i] = static_cast<std::uint8_t>(changed >> (8 * i));
        auto w = walk("jpg", bad, 4096);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_EQ(w->end(), jpeg.size()) << which;
    }
    // A block header with no directory after it within the bytes: the photo alone.
    Bytes orphan = jpeg;
    append(orphan, Bytes{0, 0, 1, 0x0A, 14, 0, 0, 0});
    append(orphan, std::string("Image_UTC_Data") + std::string(5000, 'q'));
    auto w = walk("jpg", orphan, 4096);
    ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
    EXPECT_EQ(w->end(), jpeg.size());
}

TEST(PhoneTrailers, PhotoSearchCarvesPhonePhotosWholeAndPlainOnesToTheirEnd) {
    const Bytes jpeg = sample("Canon.jpg");
    const Bytes motion = motionPhoto();
    Bytes phone = jpeg;
    append(phone, trailer({{"Image_UTC_Data", Bytes(13, '7')},
                           {"MotionPhoto_Data", sample("QuickTime.mov")}}));
    Bytes plain = jpeg;
    append(plain, sample("QuickTime.mov"));  // a movie nothing in the photo names
    Disk disk(200);
    disk.put(2, 0, motion);
    disk.put(40, 0, phone);
    disk.put(80, 0, plain);
    disk.put(120, 0, jpeg);  // followed by the disk's filler
    CarveBench b(disk);
    CarveEngine engine(b.settings(), b.opener, b.output, b.types, &b.listener);
    (void)engine.CarvePass(b.job, setOf(photoRecords()), CarvePassKind::General);
    ASSERT_EQ(b.listener.files.size(), 4u);
    const auto& f = b.listener.files;
    EXPECT_EQ(fileBytes(f[0].path), motion);
    EXPECT_EQ(fileBytes(f[1].path), phone);
    EXPECT_EQ(fileBytes(f[2].path), jpeg);
    EXPECT_EQ(fileBytes(f[3].path), jpeg);
    for (const auto& file : f) EXPECT_TRUE(file.whole()) << file.name;
}

// The photo's end of image in `jpeg`: past its last 0xFF 0xD9.
std::size_t imageEndOf(const Bytes& jpeg) {
    for (std::size_t i = jpeg.size() - 1; i > 0; --i)
        if (jpeg[i - 1] == 0xFF && jpeg[i] == 0xD9) return i + 1;
    return 0;
}

std::unique_ptr<StructureWalker> walkJpeg(const Bytes& data, std::size_t piece) {
    auto w = makeStructureWalker("jpg", 1 << 24);
    for (std::size_t i = 0; i < data.size() && w->verdict() == WalkVerdict::Walking; i += piece)
        w->feed(ByteSpan(data.data() + i, std::min(piece, data.size() - i)));
    w->finish();
    return w;
}

TEST(EditorTrailers, IptcDataAppendedByEditorsStaysWithThePhotoWhenItsWrappingHolds) {
    // Each sample: the photo, then a trailer whose own structure says where it ends.
    for (const char* name : {"AFCP.jpg", "PhotoMechanic.jpg", "FotoStation.jpg"}) {
        SCOPED_TRACE(name);
        const Bytes whole = sample(name);
        ASSERT_FALSE(whole.empty());
        const std::size_t eoi = imageEndOf(whole);
        ASSERT_GT(whole.size(), eoi + 12);
        // On a card the next bytes are another file's or old data: they stay out.
        for (std::uint8_t next : {std::uint8_t{0x00}, std::uint8_t{0x1C}, std::uint8_t{0xA1}}) {
            Bytes card = whole;
            card.resize(whole.size() + 200000, next);
            for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
                auto w = walkJpeg(card, piece);
                ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << piece;
                EXPECT_EQ(w->end(), whole.size()) << int{next} << " in pieces of " << piece;
                EXPECT_EQ(w->verified(), whole.size());
            }
        }
        // The file alone ends there too.
        EXPECT_EQ(walkJpeg(whole, 4096)->end(), whole.size());
        // A wrapping that does not hold (its last size or offset byte changed) claims nothing.
        Bytes broken = whole;
        broken[whole.size() - (std::string(name) == "PhotoMechanic.jpg" ? 9 : 5)] ^= 0x01;
        broken.resize(whole.size() + 200000, 0);
        auto w = walkJpeg(broken, 4096);
        ASSERT_EQ(w->verdict(), WalkVerdict::Ended);
        EXPECT_LE(w->end(), whole.size() - 10);
        EXPECT_GE(w->end(), eoi);
    }
}

TEST(EditorTrailers, CorruptTrailersReachAVerdictInsideTheLimit) {
    for (const char* name : {"AFCP.jpg", "PhotoMechanic.jpg", "FotoStation.jpg"}) {
        const Bytes good = sample(name);
        const std::size_t eoi = imageEndOf(good);
        for (std::size_t i = eoi; i < good.size(); i += 3) {
            for (const std::uint8_t v :
                 {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x1C}}) {
                Bytes bad = good;
                bad[i] = v;
                auto w = walkJpeg(bad, 61);
                ASSERT_EQ(w->verdict(), WalkVerdict::Ended) << name << " byte " << i;
                EXPECT_GE(w->end(), eoi);
                EXPECT_LE(w->end(), good.size());
            }
        }
    }
}

}  // namespace
}  // namespace pellorin
