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
