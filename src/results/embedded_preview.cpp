// SPDX-License-Identifier: GPL-3.0-or-later
#include "results/embedded_preview.h"

#include <algorithm>

#include "support/tiff_ifd.h"

namespace pellorin {

namespace {

// Panasonic RW2 keeps its full-size JPEG under a tag of its own.
constexpr std::uint16_t kRw2JpgFromRaw = 0x002E;
// Compression 6 (old-style JPEG) and 7 (JPEG); photometric 32803 (CFA) and 34892 (linear raw)
// mark sensor data, which is lossless JPEG no picture decoder shows.
constexpr std::uint32_t kOldJpeg = 6, kJpeg = 7;
constexpr std::uint32_t kCfa = 32803, kLinearRaw = 34892;
constexpr std::size_t kMaxIfds = 32;
constexpr std::size_t kMaxEntries = 1024;
constexpr std::size_t kMaxSubIfds = 8;
constexpr std::uint64_t kMinJpeg = 128;  // smaller is no picture

class Tiff {
  public:
    Tiff(ByteSpan head, std::size_t base, bool bigEndian, std::uint64_t fileSize,
         std::vector<EmbeddedJpeg>& out)
        : head_(head),
          base_(base),
          fields_(head, bigEndian, base),
          fileSize_(fileSize),
          out_(out) {}

    void walk(std::uint32_t firstIfd) {
        std::vector<std::uint32_t> pending{firstIfd};
        bool first = true;
        while (!pending.empty() && visits_.size() < kMaxIfds) {
            std::uint32_t ifd = pending.back();
            pending.pop_back();
            // The IFD0 chain is followed through its next-IFD links, SubIFDs are queued.
            while (ifd != 0 && visits_.visit(ifd) == IfdVisits::Visit::New) {
                ifd = readIfd(ifd, first, pending);
                first = false;
            }
        }
    }

  private:
    void add(std::uint64_t offset, std::uint64_t length) {
        const std::uint64_t at = base_ + static_cast<std::uint64_t>(offset);
        if (length < kMinJpeg || at > fileSize_ || length > fileSize_ - at) return;
        // Where the start lies in the head, it must be a JPEG start marker (FF D8).
        if (fitsIn(head_.size(), at, 2) && (head_[at] != 0xFF || head_[at + 1] != 0xD8)) return;
        for (const auto& e : out_)
            if (e.offset == at) return;
        out_.push_back({at, length});
    }

    // Reads one IFD; returns the next IFD's offset (0: none).
    std::uint32_t readIfd(std::uint32_t ifd, bool isFirst, std::vector<std::uint32_t>& pending) {
        const auto count = fields_.u16(ifd);
        if (!count || *count > kMaxEntries) return 0;
        std::optional<std::uint32_t> jpegOffset, jpegLength, stripOffset, stripLength;
        std::optional<std::uint32_t> compression, photometric, subfile;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const auto e = fields_.entry(TiffFields::entryOffset(ifd, i));
            if (!e) break;
            const std::uint32_t n = e->count;
            switch (e->tag) {
                case kTiffTagNewSubfileType:
                    subfile = e->firstValue;
                    break;
                case kTiffTagCompression:
                    compression = e->firstValue;
                    break;
                case kTiffTagPhotometric:
                    photometric = e->firstValue;
                    break;
                case kTiffTagJpegOffset:
                    jpegOffset = e->firstValue;
                    break;
                case kTiffTagJpegLength:
                    jpegLength = e->firstValue;
                    break;
                // Only a picture kept in one strip is one JPEG.
                case kTiffTagStripOffsets:
                    if (n == 1) stripOffset = e->firstValue;
                    break;
                case kTiffTagStripByteCounts:
                    if (n == 1) stripLength = e->firstValue;
                    break;
                case kRw2JpgFromRaw:
                    if (n > 4) add(e->field, n);
                    break;
                case kTiffTagSubIfds: {
                    if (n == 1) {
                        pending.push_back(e->firstValue);
                    } else {
                        for (std::uint32_t k = 0; k < n && k < kMaxSubIfds; ++k)
                            if (auto v = fields_.u32(std::uint64_t{e->field} + 4ULL * k))
                                pending.push_back(*v);
                    }
                    break;
                }
                default:
                    break;
            }
        }
        if (jpegOffset && jpegLength) add(*jpegOffset, *jpegLength);
        const bool jpegStrip = compression && (*compression == kOldJpeg || *compression == kJpeg);
        const bool sensorData = photometric && (*photometric == kCfa || *photometric == kLinearRaw);
        const bool reduced = subfile && (*subfile & 1) != 0;
        if (stripOffset && stripLength && jpegStrip && !sensorData && (reduced || isFirst))
            add(*stripOffset, *stripLength);
        return fields_.nextIfd(ifd, *count).value_or(0);
    }

    ByteSpan head_;
    std::size_t base_;
    TiffFields fields_;
    std::uint64_t fileSize_;
    std::vector<EmbeddedJpeg>& out_;
    IfdVisits visits_{kMaxIfds};
};

// A TIFF header at `base`: "II" or "MM" with 42, ORF's "IIRO"/"IIRS"/"MMOR", RW2's "IIU\0".
void walkTiff(ByteSpan head, std::size_t base, std::uint64_t fileSize,
              std::vector<EmbeddedJpeg>& out) {
    const auto h = readTiffHeader(head, base);
    if (!h) return;
    if (h->magic != 42 && h->magic != 0x4F52 && h->magic != 0x5352 && h->magic != 0x0055) return;
    Tiff(head, base, h->bigEndian, fileSize, out).walk(h->firstIfd);
}

// The Multi-Picture index of a JPEG (CIPA DC-007): APP2 holding "MPF\0" and a TIFF header whose
// first IFD lists every image of the file as 16-byte entries (attribute, size, offset from the
// TIFF header; the first entry is the primary image at offset 0). Cameras put a VGA or Full HD
// preview there, after the primary image's end.
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::size_t kMpEntrySize = 16;
constexpr std::uint32_t kMaxMpEntries = 16;
constexpr std::uint32_t kMpTypeMask = 0x00FFFFFF;
constexpr std::uint32_t kMpLargeThumbnailVga = 0x010001, kMpLargeThumbnailFullHd = 0x010002;

void walkMpf(ByteSpan segment, std::size_t base, std::uint64_t fileSize,
             std::vector<EmbeddedJpeg>& out) {
    const auto h = readTiffHeader(segment, base);
    if (!h || h->magic != 42) return;
    const TiffFields fields(segment, h->bigEndian, base);
    const auto count = fields.u16(h->firstIfd);
    if (!count || *count > kMaxEntries) return;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto e = fields.entry(TiffFields::entryOffset(h->firstIfd, i));
        if (!e) return;
        if (e->tag != kMpEntryTag || e->byteSize() < kMpEntrySize || e->isInline()) continue;
        const std::uint32_t images = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(e->byteSize() / kMpEntrySize), kMaxMpEntries);
        for (std::uint32_t k = 1; k < images; ++k) {
            const std::uint64_t at = std::uint64_t{e->field} + kMpEntrySize * k;
            const auto attribute = fields.u32(at);
            const auto size = fields.u32(at + 4);
            const auto offset = fields.u32(at + 8);
            if (!attribute || !size || !offset || *offset == 0) break;
            const std::uint32_t type = *attribute & kMpTypeMask;
            if (type != kMpLargeThumbnailVga && type != kMpLargeThumbnailFullHd) continue;
            const std::uint64_t start = base + std::uint64_t{*offset};
            if (*size < kMinJpeg || start > fileSize || *size > fileSize - start) continue;
            // Past the head the start marker is checked by whoever reads the bytes.
            if (fitsIn(segment.size(), start, 2) &&
                (segment[start] != 0xFF || segment[start + 1] != 0xD8))
                continue;
            if (std::none_of(out.begin(), out.end(),
                             [&](const EmbeddedJpeg& j) { return j.offset == start; }))
                out.push_back({start, *size});
        }
        return;
    }
}

// The Exif segment of a JPEG: APP1 holding "Exif\0\0" and a TIFF header, before the scan.
void walkJpeg(ByteSpan head, std::uint64_t fileSize, std::vector<EmbeddedJpeg>& out) {
    std::size_t at = 2;
    for (int segments = 0; segments < 64 && fitsIn(head.size(), at, 4); ++segments) {
        if (head[at] != 0xFF) return;
        const std::uint8_t marker = head[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) return;  // the scan begins: no more metadata
        const std::uint16_t length = be16(head, at + 2);
        if (length < 2) return;
        static constexpr std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (marker == 0xE1 && length >= 8 + 6 && fitsIn(head.size(), at + 4, 6) &&
            std::equal(kExif, kExif + 6, head.begin() + static_cast<std::ptrdiff_t>(at + 4)))
            walkTiff(head.first(std::min(head.size(), at + 2 + length)), at + 10, fileSize, out);
        static constexpr std::uint8_t kMpf[4] = {'M', 'P', 'F', 0};
        // The MPF offsets reach past the segment (the previews follow the primary image), so
        // the whole head is handed on.
        if (marker == 0xE2 && length >= 8 + 4 && fitsIn(head.size(), at + 4, 4) &&
            std::equal(kMpf, kMpf + 4, head.begin() + static_cast<std::ptrdiff_t>(at + 4)))
            walkMpf(head, at + 8, fileSize, out);
        at += 2 + static_cast<std::size_t>(length);
    }
}

}  // namespace

std::vector<EmbeddedJpeg> findEmbeddedJpegs(ByteSpan head, std::uint64_t fileSize) {
    std::vector<EmbeddedJpeg> out;
    if (head.size() > fileSize) head = head.first(static_cast<std::size_t>(fileSize));
    if (head.size() >= 4 && head[0] == 0xFF && head[1] == 0xD8)
        walkJpeg(head, fileSize, out);
    else
        walkTiff(head, 0, fileSize, out);
    std::stable_sort(out.begin(), out.end(), [](const EmbeddedJpeg& a, const EmbeddedJpeg& b) {
        return a.length < b.length;
    });
    return out;
}

}  // namespace pellorin
