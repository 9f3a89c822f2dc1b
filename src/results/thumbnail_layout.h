// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rules of the thumbnail panel of Photo Search, free of any image library: how a picture
// is fitted into its 115 x 80 cell image, where the cell sits in the grid, when the panel is
// cleared, and which file a double click opens.

#include <cstdint>
#include <string>
#include <string_view>

namespace pellorin {

inline constexpr int kThumbnailWidth = 115;
inline constexpr int kThumbnailHeight = 80;
inline constexpr int kThumbnailsPerRow = 5;
inline constexpr std::uint64_t kMaxThumbnails = 2000;
inline constexpr const char* kClearingPreviewTitle = "Clearing current preview window...";
inline constexpr const char* kClearingPreviewText =
    "To maintain the speed of recovery, thumbnails preview window is cleared after every 2000 "
    "thumbnails.";

// Where a picture of `width` x `height` is drawn inside the 115 x 80 white canvas: scaled by
// min(115 / W, 80 / H), sizes truncated, centred on the axis with room to spare.
struct ThumbnailFit {
    bool placeholder = false;  // both sizes 0: not a readable picture
    int drawWidth = 0;
    int drawHeight = 0;
    int offsetX = 0;
    int offsetY = 0;
};
ThumbnailFit fitThumbnail(std::uint32_t width, std::uint32_t height);

// What the panel does for one added thumbnail.
struct ThumbnailSlot {
    bool clearFirst = false;      // the panel held 2000 thumbnails: clear it, then add
    std::uint64_t itemIndex = 0;  // the item (and image) number in the panel
    int column = 0;               // 0 to 4
    std::uint64_t row = 0;
    int x = 0;  // top-left item position in pixels, in a view wide enough for five columns
    int y = 0;
    bool scrollToBottom = false;
};

// The placement state of the panel: five cells of 150 x 150 units per row, the first at
// (35, 35), scaled by dpi / 96.
class ThumbnailGrid {
  public:
    explicit ThumbnailGrid(int dpi = 96) : dpi_(dpi) {}

    // `AddThumbnail` for item `index` (the number of items the panel holds now).
    ThumbnailSlot add(std::uint64_t index);

    int rowY(std::uint64_t row) const;
    // The left edge of `column` in a view `viewWidth` pixels wide whose cells are `cellWidth`
    // wide. Where five columns at the full pitch do not fit, margin and pitch shrink (down to
    // the cell width and a small gap) so that the fifth column is not cut off; 0 for
    // `viewWidth`: as wide as needed.
    int columnX(int column, int viewWidth = 0, int cellWidth = kThumbnailWidth) const;

  private:
    int dpi_;
    int column_ = 0;
    std::uint64_t row_ = 0;
    std::uint64_t added_ = 0;  // for the scroll every fourth thumbnail
};

// The file a double click on the thumbnail labelled `name` opens: under `destination`,
// Pellorin/Photo Search/General/ for "GNDR" names, .../Omitted/ for "THDR" names, then the
// type folder (extension + folder suffix) and the name.
std::string thumbnailFilePath(std::string_view destination, std::string_view name);

// The file a found-file row of Video or Raw Search opens: row numbers (from 1) up to
// `generalFound` lie in General/, later ones in Omitted/.
std::string foundFilePath(std::string_view destination, std::string_view kind,
                          std::uint64_t rowNumber, std::uint64_t generalFound,
                          std::string_view name);

}  // namespace pellorin
