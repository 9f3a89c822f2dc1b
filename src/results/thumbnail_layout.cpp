// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/thumbnail_layout.h"

namespace pellorin {

ThumbnailFit fitThumbnail(std::uint32_t width, std::uint32_t height) {
    ThumbnailFit fit;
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
    if (column_ > kThumbnailsPerRow - 1) {
        ++row_;
        column_ = 0;
        slot.scrollToBottom = true;
    }
    slot.x = static_cast<int>((35 + 150 * static_cast<std::uint64_t>(column_)) * dpi_ / 96);
    slot.y = static_cast<int>((35 + 150 * row_) * static_cast<std::uint64_t>(dpi_) / 96);
    ++column_;
    return slot;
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
    auto us = base.find('_');
    if (us == std::string_view::npos || us == 0) return {};
    return base.substr(us);
}

}  // namespace

std::string thumbnailFilePath(std::string_view destination, std::string_view name) {
    std::string path = withSlash(destination);
    if (name.substr(0, 4) == "GNDR")
        path += "Pellorin/Photo Search/General/";
    else if (name.substr(0, 4) == "THDR")
        path += "Pellorin/Photo Search/Omitted/";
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
    std::string path = withSlash(destination) + "Pellorin/" + std::string(kind);
    path += rowNumber <= generalFound ? " Search/General/" : " Search/Omitted/";
    auto dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    if (dot != std::string_view::npos) path += name.substr(dot + 1);
    path += baseSuffix(base);
    path += '/';
    path += name;
    return path;
}

}  // namespace pellorin
