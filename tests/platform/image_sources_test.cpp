// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/file_source.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> patternBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b(n);
    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

void writeFile(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The whole of a source, read in odd-sized steps so reads cross the pieces' seams.
std::vector<std::uint8_t> readAll(SectorSource& s, std::size_t step) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buf(step);
    for (std::uint64_t off = 0;; off += step) {
        auto n = s.readAt(off, buf);
        EXPECT_TRUE(n.ok());
        if (!n || *n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    return out;
}

TEST(ImageFormats, VirtualDisksAreNamedAndRefusedWithTheConversion) {
    test::TempDir tmp;
    struct Case {
        const char* name;
        std::string head;
        bool footer;  // the signature in the last 512 bytes instead
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"disk.qcow2", std::string("QFI\xfb\0\0\0\3", 8), false, "qcow2"},
        {"disk.vmdk", "KDMV", false, "VMDK"},
        {"disk.vhdx", "vhdxfile", false, "VHDX"},
        {"disk.vhd", "conectix", true, "VHD"},
    };
    FileSourceOpener opener;
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes(64 * 1024, 0);
        const std::size_t at = c.footer ? bytes.size() - 512 : 0;
        std::copy(c.head.begin(), c.head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        const fs::path p = tmp / c.name;
        writeFile(p, bytes);
        auto r = opener.open(p.string());
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().kind, ErrorKind::Unsupported);
        EXPECT_NE(r.error().message.find(std::string("a ") + c.expected + " virtual disk"),
                  std::string::npos)
            << r.error().message;
        EXPECT_NE(r.error().message.find("qemu-img convert -O raw " + p.string() + " OUT.img"),
                  std::string::npos)
            << r.error().message;
    }
    std::vector<std::uint8_t> vdi(1024, 0);
    vdi[64] = 0x7F;
    vdi[65] = 0x10;
    vdi[66] = 0xDA;
    vdi[67] = 0xBE;
    EXPECT_EQ(imageFormatOf(vdi, {}), ImageFormat::Vdi);
    // A card image is raw, whatever its name.
    std::vector<std::uint8_t> card(4096, 0);
    card[510] = 0x55;
    card[511] = 0xAA;
    EXPECT_EQ(imageFormatOf(card, ByteSpan(card).last(512)), ImageFormat::Raw);
    EXPECT_EQ(imageFormatOf({}, {}), ImageFormat::Raw) << "an empty file";
}

TEST(SplitRaw, PiecesReadAsOneImageAndAGapIsRefused) {
    test::TempDir tmp;
    const auto whole = patternBytes(3 * 65536 + 1234, 7);
    // Uneven pieces, as a tool cutting at a size and a last short one leave them.
    const std::vector<std::size_t> cuts = {0, 100000, 131072, whole.size()};
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
        writeFile(
            tmp / ("card." + std::string(i == 0   ? "001"
                                         : i == 1 ? "002"
                                                  : "003")),
            std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(cuts[i]),
                                      whole.begin() + static_cast<std::ptrdiff_t>(cuts[i + 1])));
    FileSourceOpener opener;
    auto src = opener.open((tmp / "card.001").string());
    ASSERT_TRUE(src.ok()) << src.error().message;
    EXPECT_EQ((*src)->sizeBytes(), whole.size());
    EXPECT_EQ((*src)->path(), (tmp / "card.001").string());
    EXPECT_EQ(readAll(**src, 4099), whole);
    EXPECT_EQ(readAll(**src, 512 * 512), whole);
    std::vector<std::uint8_t> past(512);
    auto n = (*src)->readAt(whole.size(), past);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);

    // A later piece cut short since: the image now ends there.
    fs::resize_file(tmp / "card.003", 10);
    auto now = (*src)->currentSizeBytes();
    ASSERT_TRUE(now.ok());
    EXPECT_EQ(*now, 131072u + 10);

    // card.002 gone while card.003 is there: refused, naming the missing piece.
    fs::remove(tmp / "card.002");
    auto gap = opener.open((tmp / "card.001").string());
    ASSERT_FALSE(gap.ok());
    EXPECT_NE(gap.error().message.find("lacks its piece " + (tmp / "card.002").string()),
              std::string::npos)
        << gap.error().message;

    // An empty piece before the last would shift every later byte.
    writeFile(tmp / "card.002", {});
    auto empty = opener.open((tmp / "card.001").string());
    ASSERT_FALSE(empty.ok());
    EXPECT_NE(empty.error().message.find("is empty"), std::string::npos);

    // A lone .001 is a plain image.
    test::TempDir other;
    writeFile(other / "solo.001", whole);
    auto solo = opener.open((other / "solo.001").string());
    ASSERT_TRUE(solo.ok());
    EXPECT_EQ((*solo)->sizeBytes(), whole.size());
}

TEST(Ewf, AcquiredSetReadsAsTheMediumAndDamageIsAnError) {
    test::TempDir tmp;
    // A medium is whole sectors; ewfacquire pads anything else.
    const auto whole = patternBytes(9767 * 512, 11);
    writeFile(tmp / "src.img", whole);
    // Segments of 1 MiB, so the set has several files that libewf must find by itself.
    const auto acquired = test::runShell(
        "cd " + test::shellQuote(tmp.path().string()) +
        " && ewfacquire -u -q -t set -c none -S 1048576 -C c -D d -e e -E e -N n src.img 2>&1");
    if (acquired.exitCode == 127) GTEST_SKIP() << "ewfacquire is not installed";
    ASSERT_EQ(acquired.exitCode, 0) << acquired.out;
    ASSERT_TRUE(fs::exists(tmp / "set.E02"));

    FileSourceOpener opener;
    auto src = opener.open((tmp / "set.E01").string());
    ASSERT_TRUE(src.ok()) << src.error().message;
    EXPECT_EQ((*src)->sizeBytes(), whole.size());
    EXPECT_EQ(readAll(**src, 65536 + 3), whole);

    // A one-file set renamed: still found by its first bytes, not its name.
    ASSERT_EQ(test::runShell("cd " + test::shellQuote(tmp.path().string()) +
                             " && ewfacquire -u -q -t one -c none -C c -D d -e e -E e -N n "
                             "src.img >/dev/null 2>&1 && mv one.E01 card-copy.img")
                  .exitCode,
              0);
    auto renamed = opener.open((tmp / "card-copy.img").string());
    ASSERT_TRUE(renamed.ok()) << renamed.error().message;
    EXPECT_EQ((*renamed)->sizeBytes(), whole.size());
    EXPECT_EQ(readAll(**renamed, 1 << 20), whole);

    // A segment missing: the open fails with a message, never a crash.
    fs::remove(tmp / "set.E03");
    auto broken = opener.open((tmp / "set.E01").string());
    if (!broken.ok()) {
        EXPECT_NE(broken.error().message.find("set.E01"), std::string::npos)
            << broken.error().message;
    } else {
        // Opened from what is there: the bytes of the lost segment are a read error.
        std::vector<std::uint8_t> tail(512);
        auto n = (*broken)->readAt(whole.size() - 512, tail);
        ASSERT_FALSE(n.ok());
        EXPECT_NE(n.error().message.find("E01 image"), std::string::npos) << n.error().message;
    }
}

}  // namespace
}  // namespace pellorin
