// SPDX-License-Identifier: GPL-3.0-or-later
// Names, folder suffixes and the thumbnail panel's rules.

#include <gtest/gtest.h>

#include "carve/carve_naming.h"
#include "results/thumbnail_layout.h"

namespace pellorin {
namespace {

// The number is padded with zeros to five digits and never cut: 2^32 keeps all ten digits. The
// extension gets exactly one dot whether or not it is passed with one, and the folder suffix sits
// between the number and that dot.
TEST(CarvedNames, NumbersHaveAtLeastFiveDigitsAndTheFolderSuffix) {
    EXPECT_EQ(MakeCarvedName("GNDR", ".jpg", "", 1), "GNDR00001.jpg");
    EXPECT_EQ(MakeCarvedName("THDR", "CR2", "", 12345), "THDR12345.CR2");
    EXPECT_EQ(MakeCarvedName("MP4", "MP4", "_001", 50001), "MP450001_001.MP4");
    // What each dialog shows as the numbered names' example is what its search writes.
    EXPECT_EQ(firstNumberedName(CarveKind::Photo), "GNDR00001.jpg");
    EXPECT_EQ(firstNumberedName(CarveKind::Video), "mp400001.mp4");
    EXPECT_EQ(firstNumberedName(CarveKind::Raw), "pdf00001.pdf");
    EXPECT_EQ(MakeCarvedName("GNDR", "jpg", "", 4294967296ull), "GNDR4294967296.jpg");
    EXPECT_EQ(folderSuffix("jpg_002"), "_002");
    EXPECT_EQ(folderSuffix("jpg"), "");
    // A suffix needs a name before its underscore, so a leading underscore yields none.
    EXPECT_EQ(folderSuffix("_jpg"), "");
    EXPECT_EQ(nextFolderName("jpg", "jpg"), "jpg_001");
    EXPECT_EQ(nextFolderName("jpg", "jpg_001"), "jpg_002");
    // Past 999 the counter widens to four digits rather than wrapping to jpg_000.
    EXPECT_EQ(nextFolderName("jpg", "jpg_999"), "jpg_1000");
}

TEST(CarvedNames, TheFile50001OfATypeOpensTheNextFolderAndCountsFromOne) {
    CarveTypeTable table;
    CarveTypeRow& row = table.add("jpg");
    row.count = 50000;
    // At 50000 files the row moves to the next folder and restarts at 1; the following call stays
    // in jpg_001 and counts on to 2.
    EXPECT_EQ(table.placeNextFile(row), "jpg_001");
    EXPECT_EQ(row.count, 1u);
    EXPECT_EQ(table.placeNextFile(row), "jpg_001");
    EXPECT_EQ(row.count, 2u);
    // Exact lookup: "tif" does not land in a "tiff" row listed before it.
    table.add("tiff");
    table.add("tif");
    EXPECT_EQ(table.find("tif")->extension, "tif");
    // Resetting brings the folder back to the bare extension with a zero count.
    table.resetFolders();
    EXPECT_EQ(row.folderName, "jpg");
    EXPECT_EQ(row.count, 0u);
}

TEST(Thumbnails, PicturesAreFittedInto115By80) {
    // Each picture is scaled to touch 115 x 80 and centred, with fractions dropped: 4000 x 3000
    // gives 80 * 4000 / 3000 = 106 wide and an offset of (115 - 106) / 2 = 4.
    auto wide = fitThumbnail(4000, 3000);
    EXPECT_EQ(wide.drawWidth, 106);
    EXPECT_EQ(wide.drawHeight, 80);
    EXPECT_EQ(wide.offsetX, 4);
    EXPECT_EQ(wide.offsetY, 0);
    auto tall = fitThumbnail(300, 600);
    EXPECT_EQ(tall.drawWidth, 40);
    EXPECT_EQ(tall.drawHeight, 80);
    EXPECT_EQ(tall.offsetX, 37);
    auto square = fitThumbnail(100, 100);
    EXPECT_EQ(square.drawWidth, 80);
    EXPECT_EQ(square.offsetX, 17);
    auto panorama = fitThumbnail(1150, 100);
    EXPECT_EQ(panorama.drawWidth, 115);
    EXPECT_EQ(panorama.drawHeight, 10);
    EXPECT_EQ(panorama.offsetX, 0);
    EXPECT_EQ(panorama.offsetY, 35);
    // Only a picture with no size at all gets the placeholder.
    EXPECT_TRUE(fitThumbnail(0, 0).placeholder);
    EXPECT_FALSE(fitThumbnail(0, 10).placeholder);
}

TEST(Thumbnails, FiveCellsPerRowAndTheThumbnail2001ClearsThePanel) {
    ThumbnailGrid grid;
    std::vector<ThumbnailSlot> slots;
    for (std::uint64_t i = 0; i < 7; ++i) slots.push_back(grid.add(i));
    EXPECT_EQ(slots[0].x, 35);
    EXPECT_EQ(slots[0].y, 35);
    EXPECT_EQ(slots[4].x, 35 + 4 * 150);
    EXPECT_EQ(slots[5].x, 35);
    // The sixth slot starts row two at 35 + 150.
    EXPECT_EQ(slots[5].y, 185);
    EXPECT_TRUE(slots[5].scrollToBottom);
    EXPECT_TRUE(slots[3].scrollToBottom);  // every fourth
    EXPECT_FALSE(slots[2].scrollToBottom);

    for (std::uint64_t i = 7; i < 2000; ++i) grid.add(i);
    // The 2001st thumbnail clears the panel and goes back to the top-left cell as item 0.
    auto slot = grid.add(2000);
    EXPECT_TRUE(slot.clearFirst);
    EXPECT_EQ(slot.itemIndex, 0u);
    EXPECT_EQ(slot.x, 35);
    EXPECT_EQ(slot.y, 35);

    // At 144 the margin and pitch become 52 and 225, 1.5 times 35 and 150 with fractions dropped.
    ThumbnailGrid hiDpi(144);
    EXPECT_EQ(hiDpi.add(0).x, 52);
    EXPECT_EQ(hiDpi.add(1).x, 277);

    // A view too narrow for the full pitch: the fifth cell ends inside it, the columns keep
    // their order and a gap, and a wide view keeps the full pitch.
    const int cell = 121;
    // Full pitch needs 35 + 600 + 121 = 756; at 625 = 5 * (121 + 4) or more the fifth cell still
    // fits, and width 0 is taken as full pitch.
    for (int width : {755, 600, 520, 1, 0, 2000}) {
        SCOPED_TRACE(width);
        for (int c = 1; c < kThumbnailsPerRow; ++c)
            EXPECT_GE(grid.columnX(c, width, cell) - grid.columnX(c - 1, width, cell), cell + 4);
        if (width >= 5 * (cell + 4)) {
            EXPECT_LE(grid.columnX(4, width, cell) + cell, width);
        }
        if (width == 0 || width >= 35 + 4 * 150 + cell) {
            EXPECT_EQ(grid.columnX(4, width, cell), 635);
        }
    }
    EXPECT_GE(grid.columnX(0, 755, cell), 30);  // just too narrow: nearly the full margin
}

TEST(Thumbnails, DoubleClickAndFoundFilePaths) {
    EXPECT_EQ(thumbnailFilePath("/media/out", "GNDR00001.jpg"),
              "/media/out/Pellorin/Photo Search/General/jpg/GNDR00001.jpg");
    EXPECT_EQ(thumbnailFilePath("/media/out/", "THDR50001_001.CR2"),
              "/media/out/Pellorin/Photo Search/Omitted/CR2_001/THDR50001_001.CR2");
    // A name without a numbered-file prefix goes straight into a folder named after its extension.
    EXPECT_EQ(thumbnailFilePath("/media/out", "holiday.png"), "/media/out/png/holiday.png");
    EXPECT_EQ(foundFilePath("/d", "Video", 3, 3, "MP400003.MP4"),
              "/d/Pellorin/Video Search/General/MP4/MP400003.MP4");
    EXPECT_EQ(foundFilePath("/d/", "Raw", 4, 3, "PDF50002_001.PDF"),
              "/d/Pellorin/Raw Search/Omitted/PDF_001/PDF50002_001.PDF");
}

}  // namespace
}  // namespace pellorin
