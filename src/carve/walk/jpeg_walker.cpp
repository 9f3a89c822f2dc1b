// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG: SOI, then marker segments with 16-bit big-endian lengths, entropy-coded data after
// each SOS (0xFF is followed there by 0x00 stuffing, RST0-7, or the next marker), and EOI.
// Segments are skipped by their length, so the Exif thumbnail inside APP1 (a whole inner
// SOI...EOI) never ends the file; progressive images have a DHT/SOS after each scan. A
// Multi-Picture (APP2 "MPF") index names further images stored after the first EOI: each is
// walked as a JPEG of its own where the index says, and the file ends after the last one that
// is there. An index that points elsewhere (far past the image, or at no JPEG) claims nothing.

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "carve/walk/structure_walker.h"
#include "support/tiff_ifd.h"

namespace pellorin {
namespace {

constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kApp2 = 0xE2;
constexpr std::uint16_t kMpEntryTag = 0xB002;
constexpr std::size_t kMpEntryBytes = 16;
// Further images of a Multi-Picture file follow one another; a writer may pad between them, by
// far less than this.
constexpr std::uint64_t kMaxMpGap = 64 << 10;

bool isFrame(std::uint8_t m) {
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Markers that carry a length: frames, tables, DNL/DRI/DHP/EXP, APPn, COM, SOS.
bool hasLength(std::uint8_t m) {
    return (m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xDF) || (m >= 0xE0 && m <= 0xEF) ||
           m == 0xFE;
}

class JpegWalker final : public StructureWalker {
  public:
    explicit JpegWalker(std::uint64_t limit) : StructureWalker(limit) {
        trustWalk();
        want(2);
    }

  private:
    enum class Step { Soi, Marker, Fill, Length, Mpf, MpSoi };

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Soi:
                if (r[0] != 0xFF || r[1] != kSoi) return fail();
                step_ = Step::Marker;
                return want(2);
            case Step::MpSoi:
                // The next image of the index is not where it says: the file ends before.
                if (r[0] != 0xFF || r[1] != kSoi) return endAt(end_);
                inMpImage_ = true;
                sawFrame_ = sawScan_ = false;
                step_ = Step::Marker;
                return want(2);
            case Step::Marker:
                if (r[0] != 0xFF) return broke();
                if (r[1] == 0xFF) {
                    step_ = Step::Fill;
                    return want(1);
                }
                return onMarker(r[1]);
            case Step::Fill:
                if (r[0] == 0xFF) return want(1);
                return onMarker(r[0]);
            case Step::Length: {
                const std::uint16_t len = be16(r, 0);
                if (len < 2) return broke();
                const std::size_t body = len - 2u;
                ++segments_;
                if (marker_ == kSos) {
                    sawScan_ = true;
                    return scan(body);
                }
                if (marker_ == kApp2 && body >= 8 && mpImages_.empty() && !sawScan_ &&
                    !inMpImage_) {
                    step_ = Step::Mpf;
                    return want(body);
                }
                step_ = Step::Marker;
                return want(2, body);
            }
            case Step::Mpf:
                readMpf(r);
                step_ = Step::Marker;
                return want(2);
        }
    }

    void onMarker(std::uint8_t m) {
        if (m == kEoi) return sawScan_ ? imageEnd(pos()) : broke();
        if (!hasLength(m)) return broke();  // SOI again, RSTn outside a scan, reserved codes
        if (m == kSos && !sawFrame_) return broke();
        if (isFrame(m)) sawFrame_ = true;
        // The first segment parsed and a good marker after it: the bytes are a JPEG.
        if (segments_ >= 1) confirm();
        marker_ = m;
        step_ = Step::Length;
        want(2);
    }

    std::size_t onScan(const std::uint8_t* data, std::size_t size) override {
        std::size_t i = 0;
        if (pendingFf_) {
            pendingFf_ = false;
            // A run of fill bytes: the 0xFF at data[0] is the one that counts.
            if (data[0] != 0xFF) {
                const std::size_t used = follow(data[0], 1);
                if (used) return used;
                i = 1;
            }
        }
        while (i < size) {
            const void* hit = std::memchr(data + i, 0xFF, size - i);
            if (!hit) return size;
            const std::size_t j =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
            if (j + 1 == size) {
                pendingFf_ = true;
                return size;
            }
            const std::size_t used = follow(data[j + 1], j + 2);
            if (used) return used;
            i = data[j + 1] == 0xFF ? j + 1 : j + 2;
        }
        return size;
    }

    // The byte after a 0xFF in entropy-coded data, which ends `used` bytes into the current
    // scan buffer. Returns 0 to go on scanning, else the bytes used up to the marker.
    std::size_t follow(std::uint8_t b, std::size_t used) {
        if (b == 0x00 || (b >= 0xD0 && b <= 0xD7) || b == 0xFF) return 0;
        if (b == kEoi) {
            imageEnd(pos() + used);
            return used;
        }
        onMarker(b);
        return used;
    }

    // An image ends just before `at`. Where the index names a further image shortly after,
    // that one is walked next.
    void imageEnd(std::uint64_t at) {
        end_ = at;
        while (nextMp_ < mpImages_.size() && mpImages_[nextMp_] < at) ++nextMp_;
        if (nextMp_ < mpImages_.size()) {
            const std::uint64_t start = mpImages_[nextMp_++];
            if (start - at <= kMaxMpGap && start + 2 <= limit()) {
                step_ = Step::MpSoi;
                return want(2, start - at);
            }
        }
        endAt(at);
    }

    // The structure stops parsing: inside a further image of a Multi-Picture file the file
    // ends after the images before it.
    void broke() {
        if (inMpImage_) return endAt(end_);
        fail();
    }

    void onFinish() override {
        if (inMpImage_ || step_ == Step::MpSoi) return endAt(end_);
        fail();
    }

    // APP2 "MPF\0" + a TIFF header; IFD tag 0xB002 lists 16-byte entries: attributes, size,
    // offset from that TIFF header (0 for the first image).
    void readMpf(ByteSpan r) {
        if (!bytesEqual(r, 0, std::string_view("MPF\0", 4))) return;
        const std::uint64_t base = pos() - r.size() + 4;
        ByteSpan t = r.subspan(4);
        const auto header = readTiffHeader(t);
        if (!header) return;
        const TiffFields f(t, header->bigEndian);
        const std::uint32_t ifd = header->firstIfd;
        auto count = f.u16(ifd);
        if (!count) return;
        for (std::uint32_t e = 0; e < *count && e < 64; ++e) {
            const auto entry = f.entry(TiffFields::entryOffset(ifd, e));
            if (!entry) return;
            if (entry->tag != kMpEntryTag) continue;
            const std::uint64_t list = entry->field;
            for (std::uint32_t k = 0; k + 1 <= entry->count / kMpEntryBytes && k < 64; ++k) {
                auto size = f.u32(list + k * kMpEntryBytes + 4);
                auto where = f.u32(list + k * kMpEntryBytes + 8);
                if (!size || !where) break;
                if (*where != 0 && *size != 0) mpImages_.push_back(base + *where);
            }
            std::sort(mpImages_.begin(), mpImages_.end());
            return;
        }
    }

    Step step_ = Step::Soi;
    std::uint8_t marker_ = 0;
    int segments_ = 0;
    bool sawFrame_ = false;
    bool sawScan_ = false;
    bool pendingFf_ = false;
    bool inMpImage_ = false;
    std::vector<std::uint64_t> mpImages_;  // where the index's further images start
    std::size_t nextMp_ = 0;
    std::uint64_t end_ = 0;  // after the last whole image
};

}  // namespace

std::unique_ptr<StructureWalker> makeJpegWalker(std::uint64_t limit) {
    return std::make_unique<JpegWalker>(limit);
}

}  // namespace pellorin
