// SPDX-License-Identifier: GPL-3.0-or-later
// The input is the start of a carved file: the first byte picks the format's walker and how
// the rest is cut into feeds (the carving pass feeds chunk by chunk). Every walker must reach a
// verdict without a fault, and an end it names must lie inside the limit. JPEG inputs also go
// through the Exif name reader, the fragment search and the motion-photo XMP reader.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "carve/exif_name.h"
#include "carve/fragment_search.h"
#include "carve/jpeg_decode_check.h"
#include "carve/walk/jpeg_trailers.h"
#include "carve/walk/structure_walker.h"

namespace {

using namespace pellorin;

constexpr const char* kTypes[] = {"jpg", "png", "gif", "bmp", "tif", "nef", "mp4", "avi", "pdf",
                                  "zip", "ts",  "mts", "x3f", "mrw", "raf", "doc", "crw"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t pick = data[0] % (sizeof kTypes / sizeof *kTypes);
    const std::size_t piece = 1 + data[1] % 64 * 37;
    const std::uint64_t limit = 1 << 16;
    data += 2;
    size -= 2;
    auto walker = makeStructureWalker(kTypes[pick], limit, pick == 11 ? 5 : 1);
    if (!walker) abort();
    for (std::size_t i = 0; i < size; i += piece) {
        const std::size_t n = size - i < piece ? size - i : piece;
        walker->feed(ByteSpan(data + i, n));
    }
    walker->finish();
    if (walker->verdict() == WalkVerdict::Walking) abort();
    if (walker->verdict() == WalkVerdict::Ended && walker->end() > limit) abort();
    if (pick == 0) {
        // A JPEG start: its Exif name, and the fragment search over the bytes as the medium
        // after it (few decodes, so a run stays fast); a pair it names lies inside the bytes.
        (void)exifPhotoName(ByteSpan(data, size));
        (void)motionVideoFromXmp(std::string_view(reinterpret_cast<const char*>(data), size));
        JpegDecodeCheck check;
        FragmentSearchLimits bounds;
        bounds.maxDecodes = 4;
        const std::uint64_t cluster = 512u << (piece % 4);
        if (auto f =
                findBifragment(ByteSpan(data, size), walker->fed(), cluster, limit, check, bounds))
            if (f->secondStart < f->firstLength || f->secondStart + f->secondLength > size) abort();
    }
    return 0;
}
