// SPDX-License-Identifier: GPL-3.0-or-later
// Disk images as imaging tools write them: an E01 made with ewfacquire and a raw image split
// into pieces read as the card they were made from, byte for byte and through a whole Basic
// Search; a split image missing a piece and virtual-machine disks are refused, saying why.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/image_sources.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using test::runShell;
using test::shellQuote;

std::vector<std::uint8_t> readAll(SectorSource& s, std::uint64_t offset, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    auto got = s.readAt(offset, MutableByteSpan(out.data(), out.size()));
    EXPECT_TRUE(got) << (got ? "" : got.error().message);
    out.resize(got ? *got : 0);
    return out;
}

// Reads at offsets that straddle segment and chunk boundaries give the card's own bytes.
void expectSameBytes(SectorSource& image, const std::vector<std::uint8_t>& card) {
    ASSERT_EQ(image.sizeBytes(), card.size());
    for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{7} << 20,
                                   (std::uint64_t{10} << 20) - 300, card.size() - 5000}) {
        const auto got = readAll(image, at, 70000);
        const std::size_t n = std::min<std::size_t>(70000, card.size() - at);
        ASSERT_EQ(got.size(), n) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), card.begin() + static_cast<std::ptrdiff_t>(at)))
            << "bytes at " << at;
    }
    EXPECT_TRUE(readAll(image, card.size(), 512).empty());
}

// The files a Basic Search saves from `source`, relative path -> bytes.
std::map<std::string, std::vector<std::uint8_t>> basicSave(const std::string& source,
                                                           const fs::path& out) {
    const auto run = test::runCli({"basic", source, "--out", out.string(), "-q"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::map<std::string, std::vector<std::uint8_t>> files;
    if (fs::exists(out))
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file())
                files[fs::relative(e.path(), out).string()] = test::readFileBytes(e.path());
    return files;
}

TEST(ImageSources, AnE01AndASplitImageReadAsTheCardTheyWereMadeFrom) {
    const std::string card = test::imagePath("sample_card", {"fat16"});
    ASSERT_FALSE(card.empty());
    const auto bytes = test::readFileBytes(card);
    test::TempDir dir;
    const auto want = basicSave(card, dir / "from-card");
    ASSERT_GT(want.size(), 10u);

    // E01 in segments of 20 MiB, compressed, as an examiner makes it.
    if (runShell("command -v ewfacquire >/dev/null").exitCode != 0) {
        ADD_FAILURE() << "ewfacquire is missing (scripts/install-deps.sh installs ewf-tools)";
    } else {
        const auto made = runShell("ewfacquire -u -q -c fast -S 20MiB -C case -D card -e exam -E 1 "
                                   "-N none -m removable -M physical -t " +
                                   shellQuote((dir / "card").string()) + " " + shellQuote(card) +
                                   " >/dev/null 2>&1");
        ASSERT_EQ(made.exitCode, 0);
        const std::string e01 = (dir / "card.E01").string();
        ASSERT_TRUE(fs::exists(e01));
        EXPECT_EQ(imageKindOf(e01).form, ImageForm::Ewf);
        auto source = openSectorSource(e01);
        ASSERT_TRUE(source) << source.error().message;
        expectSameBytes(**source, bytes);
        EXPECT_EQ(imageMediaSize(e01), bytes.size());
        EXPECT_EQ(basicSave(e01, dir / "from-e01"), want);
        // The drive list gives the card's size, not the file's.
        const auto listed = test::runCli({"drives", "--image", e01});
        EXPECT_NE(listed.out.find("card.E01 (Image - 128.00 MB)"), std::string::npos) << listed.out;
    }

    // Split into pieces of a size that is no whole number of sectors.
    const std::string base = (dir / "split.").string();
    ASSERT_EQ(runShell("split -b 10000123 -d -a 3 --numeric-suffixes=1 " + shellQuote(card) + " " +
                       shellQuote(base))
                  .exitCode,
              0);
    const std::string first = base + "001";
    EXPECT_EQ(imageKindOf(first).form, ImageForm::SplitRaw);
    {
        auto source = openSectorSource(first);
        ASSERT_TRUE(source) << source.error().message;
        expectSameBytes(**source, bytes);
    }
    EXPECT_EQ(basicSave(first, dir / "from-split"), want);
    // A piece cut short ends the medium there.
    {
        auto source = openSectorSource(first);
        ASSERT_TRUE(source);
        fs::resize_file(base + "003", 5000);
        auto now = (*source)->currentSizeBytes();
        ASSERT_TRUE(now);
        EXPECT_EQ(*now, 2 * 10000123ull + 5000);
    }
    // A missing piece is named.
    fs::rename(base + "002", base + "x");
    auto gap = openSectorSource(first);
    ASSERT_FALSE(gap);
    EXPECT_NE(gap.error().message.find("missing its segment " + base + "002"), std::string::npos)
        << gap.error().message;
}

TEST(ImageSources, VirtualMachineDisksAreNamedWithHowToConvertThem) {
    test::TempDir dir;
    struct Case {
        const char* file;
        std::string head;
        const char* named;
    };
    const std::vector<Case> cases = {
        {"vm.qcow2", std::string("QFI\xfb\0\0\0\3", 8), "QEMU qcow2 disk image"},
        {"vm.vmdk", "KDMV", "VMware VMDK disk image"},
        {"vm.vhdx", "vhdxfile", "Hyper-V VHDX disk image"},
        {"vm.vhd", "conectix", "dynamic VHD disk image"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir / c.file;
        {
            std::ofstream f(p, std::ios::binary);
            f << c.head;
        }
        fs::resize_file(p, 1 << 20);
        auto opened = openSectorSource(p.string());
        ASSERT_FALSE(opened) << c.file;
        EXPECT_NE(opened.error().message.find(c.named), std::string::npos) << opened.error().message;
        EXPECT_NE(opened.error().message.find("qemu-img convert -O raw"), std::string::npos);
        // The command line says the same and fails.
        const auto run = test::runCli({"basic", p.string(), "--out", (dir / "out").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace pellorin
