// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Photo names from Exif: the date and time the picture was taken and the camera that took it,
// "2024-05-01_12-30-15_Canon-EOS-R6", read from the APP1 "Exif" segment of a JPEG.

#include <string>

#include "support/bytes.h"

namespace pellorin {

// The name (without extension) for the JPEG whose first bytes are `jpeg`: DateTimeOriginal of
// the Exif IFD (or IFD0's DateTime), then IFD0's Model, led by Make when the model does not
// already name it. Only letters, digits, '-' and '.' are kept; spaces become '-'. Empty when
// the bytes hold no readable date.
std::string exifPhotoName(ByteSpan jpeg);

}  // namespace pellorin
