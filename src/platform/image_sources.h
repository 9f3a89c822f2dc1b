// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Disk images that are not one plain file: Expert Witness (E01) sets read through libewf, and
// raw images split into numbered pieces (card.001, card.002, ...). Formats of virtual machines
// are recognised only to be refused with the way to convert them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/sector_source.h"

namespace pellorin {

enum class ImageFormat { Raw, Ewf, Vmdk, Vhd, Vhdx, Qcow2, Vdi };

// The format a file's first bytes (`head`, at least 512 if the file has them) and last 512 bytes
// (`tail`, the VHD footer) show. Raw for anything else.
ImageFormat imageFormatOf(ByteSpan head, ByteSpan tail);
// "VMDK", "VHD", ... for the error text.
const char* imageFormatName(ImageFormat format);
// The refusal for a format that is not read: names it and how to make a raw image of it.
std::string unsupportedImageText(const std::string& path, ImageFormat format);

// The pieces of a split raw image when `path` names its first one ("card.001" with a
// "card.002" beside it): every piece in order. Nothing when `path` is no such first piece. A
// missing piece between two present ones is an error naming it.
Result<std::optional<std::vector<std::string>>> splitRawPieces(const std::string& path);
// Pieces are looked for up to this number.
inline constexpr int kMaxSplitPieces = 9999;

// One source over the pieces, end to end; each piece's size taken when opened. An empty piece
// before the last is refused: it would shift every later byte.
Result<std::unique_ptr<SectorSource>> openSplitRaw(const std::string& path,
                                                   const std::vector<std::string>& pieces);

// An E01 set (with its .E02 ... pieces found by libewf) as one source of its media bytes.
Result<std::unique_ptr<SectorSource>> openEwf(const std::string& path);

// A regular file as the source it is: an E01 set, the first piece of a split raw image, a raw
// image; an error for the formats refused. The caller has checked that `path` is a regular
// file.
Result<std::unique_ptr<SectorSource>> openImageFile(const std::string& path);

}  // namespace pellorin
