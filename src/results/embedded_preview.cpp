#include "results/embedded_preview.h"

#include <algorithm>
#include <set>

namespace pellorin {

namespace {

// TIFF tags that lead to pictures.
constexpr std::uint16_t kNewSubfileType = 0x00FE;
constexpr std::uint16_t kCompression = 0x0103;
constexpr std::uint16_t kPhotometric = 0x0106;
constexpr std::uint16_t kStripOffsets = 0x0111;
constexpr std::uint16_t kStripByteCounts = 0x0117;
constexpr std::uint16_t kSubIfds = 0x014A;
constexpr std::uint16_t kJpegOffset = 0x0201;
constexpr std::uint16_t kJpegLength = 0x0202;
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
        : head_(head), base_(base), be_(bigEndian), fileSize_(fileSize), out_(out) {}

    void walk(std::uint32_t firstIfd) {
        std::vector<std::uint32_t> pending{firstIfd};
        bool first = true;
        while (!pending.empty() && seen_.size() < kMaxIfds) {
            std::uint32_t ifd = pending.back();
            pending.pop_back();
            // The IFD0 chain is followed through its next-IFD links, SubIFDs are queued.
            while (ifd != 0 && seen_.size() < kMaxIfds && seen_.insert(ifd).second) {
                ifd = readIfd(ifd, first, pending);
                first = false;
            }
        }
    }

  private:
    std::optional<std::uint16_t> u16(std::uint64_t off) const {
        if (!fitsIn(head_.size(), base_ + off, 2)) return std::nullopt;
        return be_ ? be16(head_, base_ + off) : le16(head_, base_ + off);
    }
    std::optional<std::uint32_t> u32(std::uint64_t off) const {
        if (!fitsIn(head_.size(), base_ + off, 4)) return std::nullopt;
        return be_ ? be32(head_, base_ + off) : le32(head_, base_ + off);
    }
    // The first value of an entry at `entry`: a SHORT in the first two bytes of its field, a
    // LONG (or IFD) in all four.
    std::optional<std::uint32_t> value(std::uint64_t entry) const {
        const auto type = u16(entry + 2);
        if (!type) return std::nullopt;
        if (*type == 3) return u16(entry + 8);
        return u32(entry + 8);
    }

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
        const auto count = u16(ifd);
        if (!count || *count > kMaxEntries) return 0;
        std::optional<std::uint32_t> jpegOffset, jpegLength, stripOffset, stripLength;
        std::optional<std::uint32_t> compression, photometric, subfile;
        for (std::uint32_t i = 0; i < *count; ++i) {
            const std::uint64_t e = static_cast<std::uint64_t>(ifd) + 2 + 12ULL * i;
            const auto tag = u16(e);
            const auto n = u32(e + 4);
            if (!tag || !n) break;
            switch (*tag) {
                case kNewSubfileType:
                    subfile = value(e);
                    break;
                case kCompression:
                    compression = value(e);
                    break;
                case kPhotometric:
                    photometric = value(e);
                    break;
                case kJpegOffset:
                    jpegOffset = value(e);
                    break;
                case kJpegLength:
                    jpegLength = value(e);
                    break;
                // Only a picture kept in one strip is one JPEG.
                case kStripOffsets:
                    if (*n == 1) stripOffset = value(e);
                    break;
                case kStripByteCounts:
                    if (*n == 1) stripLength = value(e);
                    break;
                case kRw2JpgFromRaw:
                    if (auto at = u32(e + 8); at && *n > 4) add(*at, *n);
                    break;
                case kSubIfds: {
                    if (*n == 1) {
                        if (auto v = value(e)) pending.push_back(*v);
                    } else if (auto list = u32(e + 8)) {
                        for (std::uint32_t k = 0; k < *n && k < kMaxSubIfds; ++k)
                            if (auto v = u32(static_cast<std::uint64_t>(*list) + 4ULL * k))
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
        return u32(static_cast<std::uint64_t>(ifd) + 2 + 12ULL * *count).value_or(0);
    }

    ByteSpan head_;
    std::size_t base_;
    bool be_;
    std::uint64_t fileSize_;
    std::vector<EmbeddedJpeg>& out_;
    std::set<std::uint32_t> seen_;
};

// A TIFF header at `base`: "II" or "MM" with 42, ORF's "IIRO"/"IIRS"/"MMOR", RW2's "IIU\0".
void walkTiff(ByteSpan head, std::size_t base, std::uint64_t fileSize,
              std::vector<EmbeddedJpeg>& out) {
    if (!fitsIn(head.size(), base, 8)) return;
    const std::uint8_t b0 = head[base], b1 = head[base + 1];
    bool bigEndian;
    if (b0 == 'I' && b1 == 'I')
        bigEndian = false;
    else if (b0 == 'M' && b1 == 'M')
        bigEndian = true;
    else
        return;
    const std::uint16_t magic = bigEndian ? be16(head, base + 2) : le16(head, base + 2);
    if (magic != 42 && magic != 0x4F52 && magic != 0x5352 && magic != 0x0055) return;
    const std::uint32_t first = bigEndian ? be32(head, base + 4) : le32(head, base + 4);
    Tiff(head, base, bigEndian, fileSize, out).walk(first);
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
