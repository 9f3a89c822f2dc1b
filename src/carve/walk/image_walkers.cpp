// SPDX-License-Identifier: GPL-3.0-or-later
// PNG, GIF and BMP: a chunk list to IEND, a block list to the trailer, a size field.

#include "carve/walk/structure_walker.h"

namespace pellorin {
namespace {

// PNG: the 8-byte signature, then chunks of length (big-endian, at most 2^31 - 1), type
// (four letters), data, CRC. IHDR (13 bytes) comes first; IEND (empty) is the last.
class PngWalker final : public StructureWalker {
  public:
    explicit PngWalker(std::uint64_t limit) : StructureWalker(limit) {
        trustWalk();
        want(16);
    }

  private:
    static constexpr std::uint32_t kMaxChunk = 0x7FFFFFFF;

    static bool letters(ByteSpan r, std::size_t at) {
        for (std::size_t i = at; i < at + 4; ++i) {
            const std::uint8_t c = r[i] & 0xDF;  // either case
            if (c < 'A' || c > 'Z') return false;
        }
        return true;
    }

    void onRecord(ByteSpan r) override {
        std::size_t at = 0;
        if (first_) {
            if (!bytesEqual(r, 0, "\x89PNG\r\n\x1a\n")) return fail();
            at = 8;
        }
        const std::uint32_t len = be32(r, at);
        if (len > kMaxChunk || !letters(r, at + 4)) return fail();
        if (first_) {
            if (len != 13 || !bytesEqual(r, at + 4, "IHDR")) return fail();
            first_ = false;
            confirm();
        }
        knownTo(pos() + len + 4);
        if (bytesEqual(r, at + 4, "IEND")) return len == 0 ? endAt(pos() + 4) : fail();
        want(8, std::uint64_t{len} + 4);
    }

    bool first_ = true;
};

// GIF: "GIF87a"/"GIF89a", the logical screen descriptor with an optional global colour table,
// then blocks: 0x21 extension (label, sub-blocks), 0x2C image (descriptor, optional local
// colour table, LZW code size, sub-blocks), 0x3B trailer. Sub-blocks are a size byte and
// that many bytes, ending with size 0.
class GifWalker final : public StructureWalker {
  public:
    explicit GifWalker(std::uint64_t limit) : StructureWalker(limit) {
        trustWalk();
        want(13);
    }

  private:
    enum class Step { Header, Block, Label, Image, CodeSize, SubBlock };

    static std::uint64_t colourTable(std::uint8_t flags) {
        return (flags & 0x80) ? 3u << ((flags & 7) + 1) : 0;
    }

    void onRecord(ByteSpan r) override {
        switch (step_) {
            case Step::Header:
                if (!bytesEqual(r, 0, "GIF87a") && !bytesEqual(r, 0, "GIF89a")) return fail();
                step_ = Step::Block;
                return want(1, colourTable(r[10]));
            case Step::Block:
                if (r[0] == 0x3B) return blocks_ ? endAt(pos()) : fail();
                ++blocks_;
                if (r[0] == 0x21) {
                    step_ = Step::Label;
                    return want(1);
                }
                if (r[0] == 0x2C) {
                    step_ = Step::Image;
                    return want(9);
                }
                return fail();
            case Step::Label:
                confirm();
                step_ = Step::SubBlock;
                return want(1);
            case Step::Image:
                confirm();
                step_ = Step::CodeSize;
                return want(1, colourTable(r[8]));
            case Step::CodeSize:
                if (r[0] < 1 || r[0] > 12) return fail();
                step_ = Step::SubBlock;
                return want(1);
            case Step::SubBlock:
                if (r[0] == 0) {
                    step_ = Step::Block;
                    return want(1);
                }
                return want(1, r[0]);
        }
    }

    Step step_ = Step::Header;
    int blocks_ = 0;
};

// BMP: "BM", the file size at 2, the pixel data offset at 10, the DIB header size at 14; the
// size is checked against the header (an uncompressed bitmap needs its rows).
class BmpWalker final : public StructureWalker {
  public:
    explicit BmpWalker(std::uint64_t limit) : StructureWalker(limit) { want(34); }

  private:
    void onRecord(ByteSpan r) override {
        if (!bytesEqual(r, 0, "BM")) return fail();
        const std::uint64_t size = le32(r, 2);
        const std::uint32_t dataAt = le32(r, 10);
        const std::uint32_t dib = le32(r, 14);
        if (dib != 12 && dib != 40 && dib != 52 && dib != 56 && dib != 64 && dib != 108 &&
            dib != 124)
            return fail();
        if (dataAt < 14 + dib || dataAt >= size) return fail();
        std::uint64_t width = 0, height = 0, planes = 0, bpp = 0, compression = 0;
        if (dib == 12) {
            width = le16(r, 18);
            height = le16(r, 20);
            planes = le16(r, 22);
            bpp = le16(r, 24);
        } else {
            const auto h = static_cast<std::int32_t>(le32(r, 22));
            width = le32(r, 18);
            height = static_cast<std::uint64_t>(h < 0 ? -static_cast<std::int64_t>(h) : h);
            planes = le16(r, 26);
            bpp = le16(r, 28);
            compression = le32(r, 30);
        }
        if (planes != 1 ||
            (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
            width == 0 || width > 1u << 20 || height > 1u << 20)
            return fail();
        // Uncompressed (BI_RGB, BI_BITFIELDS): the rows must fit in the size.
        if (compression == 0 || compression == 3) {
            const std::uint64_t row = (width * bpp + 31) / 32 * 4;
            if (size < dataAt + row * height) return fail();
        }
        confirm();
        endAt(size);
    }
};

}  // namespace

std::unique_ptr<StructureWalker> makePngWalker(std::uint64_t limit) {
    return std::make_unique<PngWalker>(limit);
}
std::unique_ptr<StructureWalker> makeGifWalker(std::uint64_t limit) {
    return std::make_unique<GifWalker>(limit);
}
std::unique_ptr<StructureWalker> makeBmpWalker(std::uint64_t limit) {
    return std::make_unique<BmpWalker>(limit);
}

}  // namespace pellorin
