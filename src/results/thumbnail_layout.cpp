// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/thumbnail_layout.h"

#include <algorithm>

namespace pellorin {

// For example, 3000 x 2000 gives 115*2000 = 230000, which is not above 80*3000 = 240000, so the
// width bounds the fit: drawWidth 115, drawHeight 2000*115/3000 = 76, offsetY (240000-230000)/6000
// = 1.
ThumbnailFit fitThumbnail(std::uint32_t width, std::uint32_t height) {
    ThumbnailFit fit;
    // Only 0 x 0 is a placeholder. Its draw sizes and offsets stay 0.
    if (width == 0 && height == 0) {
        fit.placeholder = true;
        return fit;
    }
    // Exact integer arithmetic: 80 / 3000 * 3000 must give 80, not 79.999.
    const std::uint64_t w = width, h = height;
    const std::uint64_t cw = kThumbnailWidth, ch = kThumbnailHeight;
    // 115 / W is the larger ratio when 115 * H > 80 * W (a zero width makes it infinite).
    const bool heightBound = width == 0 || (height != 0 && cw * h > ch * w);
    if (heightBound) {
        fit.drawHeight = kThumbnailHeight;
        fit.drawWidth = static_cast<int>(w * ch / h);
        // (115 - W * 80 / H) / 2, truncated.
        fit.offsetX = static_cast<int>((cw * h - ch * w) / (2 * h));
    } else {
        fit.drawWidth = kThumbnailWidth;
        fit.drawHeight = static_cast<int>(h * cw / w);
        fit.offsetY = static_cast<int>((ch * w - cw * h) / (2 * w));
    }
    return fit;
}

// Index 0 restarts the grid at the top left. An index of 2000 or more asks the panel to clear
// first and restarts at item 0. added_ is not reset, so the scroll every fourth thumbnail keeps
// its rhythm across clears.
ThumbnailSlot ThumbnailGrid::add(std::uint64_t index) {
    ThumbnailSlot slot;
    if (index == 0) {
        column_ = 0;
        row_ = 0;
    }
    if (index >= kMaxThumbnails) {
        slot.clearFirst = true;
        index = 0;
        column_ = 0;
        row_ = 0;
    }
    slot.itemIndex = index;
    ++added_;
    if (added_ % 4 == 0) slot.scrollToBottom = true;
    // The wrap happens when the next thumbnail arrives. A full row moves the cursor down only when
    // a sixth cell is placed.
    if (column_ > kThumbnailsPerRow - 1) {
        ++row_;
        column_ = 0;
        slot.scrollToBottom = true;
    }
    slot.column = column_;
    slot.row = row_;
    slot.x = columnX(column_);
    slot.y = rowY(row_);
    ++column_;
    return slot;
}

// For example, at dpi 144, row 1 gives (35+150)*144/96 = 277 after integer truncation.
int ThumbnailGrid::rowY(std::uint64_t row) const {
    return static_cast<int>((35 + 150 * row) * static_cast<std::uint64_t>(dpi_) / 96);
}

// For example, at dpi 96 with viewWidth 600 and cell 115: room is 485 and span is 635, so f is
// about 0.764. The pitch becomes max(119, 114.6) = 119 and the margin clamp(485-476, 0, 26.7) = 9,
// so column 4 starts at 485 and ends at 600.
int ThumbnailGrid::columnX(int column, int viewWidth, int cellWidth) const {
    const double scale = static_cast<double>(dpi_) / 96.0;
    const double margin = 35 * scale, pitch = 150 * scale;
    const int cell = std::max(0, cellWidth);
    const int c = std::max(0, column);
    // The room for the cells' left edges, against what five columns at the full pitch take.
    const double room = viewWidth - cell;
    const double span = margin + pitch * (kThumbnailsPerRow - 1);
    if (viewWidth <= 0 || room >= span) return static_cast<int>(margin + pitch * c);
    // Margin and pitch shrink together; the pitch keeps the cell and a few pixels between cells.
    constexpr int kMinGap = 4;
    const double f = std::max(0.0, room / span);
    const double shrunkPitch = std::max<double>(cell + kMinGap, pitch * f);
    const double shrunkMargin =
        std::clamp(room - shrunkPitch * (kThumbnailsPerRow - 1), 0.0, margin * f);
    return static_cast<int>(shrunkMargin + shrunkPitch * c);
}

namespace {

std::string withSlash(std::string_view folder) {
    std::string s(folder);
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}

// The folder suffix of a carved name's base: from its first "_" on, unless the "_" stands
// first.
std::string_view baseSuffix(std::string_view base) {
    // For example, "a_b_c" gives "_b_c", while "_a" or a name without "_" gives no suffix.
    auto us = base.find('_');
    if (us == std::string_view::npos || us == 0) return {};
    return base.substr(us);
}

}  // namespace

// For example, destination "/out" and name "GNDR5.jpg" give "/out/Pellorin/Photo
// Search/General/jpg/GNDR5.jpg". Other prefixes add no search folder.
std::string thumbnailFilePath(std::string_view destination, std::string_view name) {
    std::string path = withSlash(destination);
    if (name.substr(0, 4) == "GNDR")
        path += "Pellorin/Photo Search/General/";
    else if (name.substr(0, 4) == "THDR")
        path += "Pellorin/Photo Search/Omitted/";
    // The split is at the first dot, so "x.tar.gz" takes the type folder "tar.gz".
    auto dot = name.find('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    path += ext;
    path += baseSuffix(base);
    path += '/';
    path += name;
    return path;
}

std::string foundFilePath(std::string_view destination, std::string_view kind,
                          std::uint64_t rowNumber, std::uint64_t generalFound,
                          std::string_view name) {
    // Row number 0 also falls under General/, since it is not above generalFound.
    std::string path = withSlash(destination) + "Pellorin/" + std::string(kind);
    path += rowNumber <= generalFound ? " Search/General/" : " Search/Omitted/";
    // Unlike thumbnailFilePath, the split is at the last dot, so "x.tar.gz" takes the type folder
    // "gz".
    auto dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    if (dot != std::string_view::npos) path += name.substr(dot + 1);
    path += baseSuffix(base);
    path += '/';
    path += name;
    return path;
}

}  // namespace pellorin
