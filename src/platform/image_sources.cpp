// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/image_sources.h"

#include <libewf.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "platform/file_source.h"
#include "support/text.h"

namespace pellorin {

namespace {

constexpr std::size_t kProbeBytes = 512;

// The probe starts at byte 0 of `s`, so only a magic at the very start of the buffer matches.
bool startsWithBytes(ByteSpan s, std::string_view magic) {
    return bytesEqual(s, 0, magic);
}

// ---- split raw images -------------------------------------------------------------------

bool isRegularFile(const std::string& path, std::uint64_t* size = nullptr) {
    // stat follows links, so a link to a regular file counts as one and `size` is its target's
    // size.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

// Presents numbered pieces as one image. Each piece keeps the size taken when it was opened, and
// `start` values rise in piece order, which the binary search in readAt relies on.
class SplitRawSource : public SectorSource {
  public:
    struct Piece {
        std::unique_ptr<FileSectorSource> source;
        std::uint64_t start = 0;  // byte offset of the piece in the whole image
    };

    SplitRawSource(std::string path, std::vector<Piece> pieces, std::uint64_t size)
        : path_(std::move(path)), pieces_(std::move(pieces)), size_(size) {}

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }

    // A read may cross pieces: each turn finds the piece holding the current position, reads what
    // is left of it, and moves on. With pieces of 100 and 100 bytes (starts 0 and 100), a read of
    // 80 bytes at 150 takes 50 bytes from the second piece at its offset 50, then stops because
    // 200 is the end.
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        std::size_t done = 0;
        while (done < out.size() && offset + done < size_) {
            const std::uint64_t pos = offset + done;
            // The last piece starting at or before pos.
            auto it = std::upper_bound(
                pieces_.begin(), pieces_.end(), pos,
                [](std::uint64_t p, const Piece& piece) { return p < piece.start; });
            // openSplitRaw gives the first piece start 0, so no position falls before it unless
            // there are no pieces, and then size_ is 0 and the loop never runs.
            if (it == pieces_.begin()) break;
            --it;
            const std::uint64_t inPiece = pos - it->start;
            // `pos` is below the image size, and each piece's opened size ends where the next
            // starts, so `inPiece` is below this piece's size and `left` is never zero here.
            const std::uint64_t left = it->source->sizeBytes() - inPiece;
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, out.size() - done));
            auto n = it->source->readAt(inPiece, out.subspan(done, want));
            if (!n) return n.error();
            done += *n;
            // A piece shorter now than when opened: the image ends here.
            if (*n < want) break;
        }
        return done;
    }

    // Adds the pieces' opened sizes until one has shrunk, and stops there, since nothing past a
    // shortened piece lines up any more. With pieces of 100 and 100 where the second now holds 40,
    // the result is 140. A piece that grew still counts only its opened size.
    Result<std::uint64_t> currentSizeBytes() override {
        // A piece truncated or removed since opening shortens what can be read.
        std::uint64_t total = 0;
        for (const Piece& p : pieces_) {
            auto now = p.source->currentSizeBytes();
            if (!now) return now.error();
            if (*now < p.source->sizeBytes()) return total + *now;
            total += p.source->sizeBytes();
        }
        return total;
    }

  private:
    std::string path_;
    std::vector<Piece> pieces_;
    std::uint64_t size_;
};

// ---- E01 --------------------------------------------------------------------------------

std::string ewfErrorText(libewf_error_t* error) {
    // A null error gives the generic text without calling libewf.
    if (!error) return "unknown error";
    char text[512] = {};
    // One byte is held back so the text stays zero-terminated even when libewf fills the buffer.
    const int n = libewf_error_sprint(error, text, sizeof text - 1);
    // The error is freed here, so each caller passes its error to this function once and must not
    // free it again.
    libewf_error_free(&error);
    if (n <= 0) return "unknown error";
    // libewf prints its call chain one line per level; the last line names the cause.
    std::string all = trim(text);
    const auto nl = all.find_last_of('\n');
    return nl == std::string::npos ? all : trim(all.substr(nl + 1));
}

// Owns one libewf handle opened on every segment of the set. The destructor closes and frees it,
// which is why copying is deleted.
class EwfSource : public SectorSource {
  public:
    EwfSource(std::string path, libewf_handle_t* handle, std::uint64_t size)
        : path_(std::move(path)), handle_(handle), size_(size) {}
    ~EwfSource() override {
        libewf_handle_close(handle_, nullptr);
        libewf_handle_free(&handle_, nullptr);
    }
    EwfSource(const EwfSource&) = delete;
    EwfSource& operator=(const EwfSource&) = delete;

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return size_; }

    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        // A read at or past the media end returns 0 bytes. Otherwise the request is clamped so
        // libewf is never asked for bytes past the end.
        if (offset >= size_) return std::size_t{0};
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
        // One handle keeps one read position and chunk cache: reads take turns.
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t done = 0;
        while (done < want) {
            libewf_error_t* error = nullptr;
            const ssize_t n =
                libewf_handle_read_random(handle_, out.data() + done, want - done,
                                          static_cast<off64_t>(offset + done), &error);
            if (n < 0)
                return makeError(ErrorKind::Io, "read error in the E01 image " + path_ +
                                                    " at byte " + std::to_string(offset + done) +
                                                    ": " + ewfErrorText(error));
            // libewf returning 0 ends the read early, and the short count is returned as it is.
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        // libewf hands out zeros for chunks it cannot read (a damaged or missing segment) and
        // counts them as checksum errors: those bytes are unreadable, not blank.
        std::uint32_t errors = 0;
        // The handle counts checksum errors over its whole life, so only a rise since the last
        // read is new. The stored count is raised first, so each bad chunk is reported once, by
        // the read that first met it.
        if (libewf_handle_get_number_of_checksum_errors(handle_, &errors, nullptr) == 1 &&
            errors > checksumErrors_) {
            checksumErrors_ = errors;
            return makeError(ErrorKind::Io, "the E01 image " + path_ +
                                                " cannot give the bytes at " +
                                                std::to_string(offset) +
                                                ": its segment there is damaged or missing");
        }
        return done;
    }

  private:
    // The handle's checksum error count as of the last reported read; it starts at 0 for a fresh
    // handle.
    std::uint32_t checksumErrors_ = 0;
    std::string path_;
    libewf_handle_t* handle_;
    std::uint64_t size_;
    std::mutex mutex_;
};

}  // namespace

// The checks run in order and the first match wins. A 512-byte dynamic VHD header that also held
// the VDI signature at 64 would count as VDI. A head too short for a magic simply fails that
// check.
ImageFormat imageFormatOf(ByteSpan head, ByteSpan tail) {
    // E01 segment files: "EVF" 09 0D 0A FF 00; the EWF2 (Ex01) files "EVF2" 0D 0A 81 00.
    if (startsWithBytes(head, "EVF\x09\x0d\x0a\xff") || startsWithBytes(head, "EVF2\r\n\x81"))
        return ImageFormat::Ewf;
    if (startsWithBytes(head, "KDMV") || startsWithBytes(head, "# Disk DescriptorFile"))
        return ImageFormat::Vmdk;
    if (startsWithBytes(head, "vhdxfile")) return ImageFormat::Vhdx;
    if (startsWithBytes(head, "QFI\xfb")) return ImageFormat::Qcow2;
    // VDI: a text banner, then the signature 0xBEDA107F at byte 64.
    if (fitsIn(head.size(), 64, 4) && le32(head, 64) == 0xBEDA107Fu) return ImageFormat::Vdi;
    // VHD: the footer in the last 512 bytes (a dynamic VHD repeats it at the start).
    if (startsWithBytes(head, "conectix") || startsWithBytes(tail, "conectix"))
        return ImageFormat::Vhd;
    return ImageFormat::Raw;
}

const char* imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Raw:
            return "raw";
        case ImageFormat::Ewf:
            return "E01";
        case ImageFormat::Vmdk:
            return "VMDK";
        case ImageFormat::Vhd:
            return "VHD";
        case ImageFormat::Vhdx:
            return "VHDX";
        case ImageFormat::Qcow2:
            return "qcow2";
        case ImageFormat::Vdi:
            return "VDI";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

std::string unsupportedImageText(const std::string& path, ImageFormat format) {
    return path + " is a " + imageFormatName(format) +
           " virtual disk, which is not read directly; convert it to a raw image first: "
           "qemu-img convert -O raw " +
           path + " OUT.img";
}

// Only a name ending in ".001" with something before it can start a split image. "card.001" gives
// the base "card", and pieces are then looked for as card.002, card.003, and so on.
Result<std::optional<std::vector<std::string>>> splitRawPieces(const std::string& path) {
    constexpr std::string_view kFirst = ".001";
    if (path.size() <= kFirst.size() || path.compare(path.size() - 4, 4, kFirst) != 0)
        return std::optional<std::vector<std::string>>();
    const std::string base = path.substr(0, path.size() - 4);
    // "%03d" pads to three digits, so piece 1000 and up have four: card.1000.
    auto pieceName = [&](int n) { return base + format(".%03d", n); };
    std::vector<std::string> pieces{path};
    int n = 2;
    // Collection stops at the first number with no regular file. `n` is then the first missing
    // number.
    for (; n <= kMaxSplitPieces && isRegularFile(pieceName(n)); ++n) pieces.push_back(pieceName(n));
    // A later piece after a missing one: the image has a hole and cannot be read as one.
    for (int later = n + 1; later <= std::min(n + 8, kMaxSplitPieces); ++later)
        if (isRegularFile(pieceName(later)))
            return makeError(ErrorKind::NotFound, "the split image " + path + " lacks its piece " +
                                                      pieceName(n) + " (" + pieceName(later) +
                                                      " is there)");
    // A lone ".001" file with no ".002" beside it is an ordinary raw image.
    if (pieces.size() == 1) return std::optional<std::vector<std::string>>();  // a plain file
    return std::optional<std::vector<std::string>>(std::move(pieces));
}

// Pieces are opened in the given order, and each one's start is the sum of the sizes before it.
// With sizes 100, 0 (last) the starts are 0 and 100 and the total is 100. An empty last piece adds
// nothing, so it is allowed.
Result<std::unique_ptr<SectorSource>> openSplitRaw(const std::string& path,
                                                   const std::vector<std::string>& pieces) {
    std::vector<SplitRawSource::Piece> opened;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto source = FileSectorSource::open(pieces[i]);
        if (!source) return source.error();
        const std::uint64_t size = (*source)->sizeBytes();
        if (size == 0 && i + 1 < pieces.size())
            return makeError(ErrorKind::Corrupt, "the piece " + pieces[i] + " of the split image " +
                                                     path + " is empty");
        // This is the same as `total + size` overflowing 64 bits, checked without doing the
        // overflowing addition.
        if (size > ~std::uint64_t{0} - total)
            return makeError(ErrorKind::Corrupt, "the split image " + path + " is too large");
        opened.push_back({std::move(source.value()), total});
        total += size;
    }
    return std::unique_ptr<SectorSource>(
        std::make_unique<SplitRawSource>(path, std::move(opened), total));
}

// The handle is freed on every failure path. The glob list is freed as soon as open has used it,
// and on success the handle passes to the EwfSource, which closes and frees it.
Result<std::unique_ptr<SectorSource>> openEwf(const std::string& path) {
    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    // The segments are found by the EWF naming (.E01, .E02, ...); a file renamed away from it
    // is read alone, as the one segment it most often is.
    const bool globbed = libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names,
                                     &count, &error) == 1 &&
                         count > 0;
    // A failed or empty glob falls back to opening `path` alone. Its error and any partial name
    // list are dropped so they are not freed twice later.
    if (!globbed) {
        libewf_error_free(&error);
        if (names) libewf_glob_free(names, count, nullptr);
        names = nullptr;
        count = 0;
    }
    std::string single = path;
    // libewf_handle_open takes non-const names, so the path is copied into a local string.
    // `singleNames` points into that string and is valid until the function returns.
    char* singleNames[] = {single.data()};
    libewf_handle_t* handle = nullptr;
    if (libewf_handle_initialize(&handle, &error) != 1) {
        if (names) libewf_glob_free(names, count, nullptr);
        return makeError(ErrorKind::Io,
                         "cannot read the E01 image " + path + ": " + ewfErrorText(error));
    }
    const int openedOk = globbed
                             ? libewf_handle_open(handle, names, count, LIBEWF_OPEN_READ, &error)
                             : libewf_handle_open(handle, singleNames, 1, LIBEWF_OPEN_READ, &error);
    if (names) libewf_glob_free(names, count, nullptr);
    if (openedOk != 1) {
        const std::string why = ewfErrorText(error);
        // Open failed, so there is nothing to close: the handle is only freed.
        libewf_handle_free(&handle, nullptr);
        return makeError(ErrorKind::Corrupt,
                         "cannot open the E01 image " + path +
                             " (are all its segment files .E01, .E02, ... beside it?): " + why);
    }
    size64_t size = 0;
    if (libewf_handle_get_media_size(handle, &size, &error) != 1) {
        const std::string why = ewfErrorText(error);
        // Open succeeded here, so the handle is closed before it is freed.
        libewf_handle_close(handle, nullptr);
        libewf_handle_free(&handle, nullptr);
        return makeError(ErrorKind::Corrupt,
                         "the E01 image " + path + " gives no media size: " + why);
    }
    return std::unique_ptr<SectorSource>(
        std::make_unique<EwfSource>(path, handle, static_cast<std::uint64_t>(size)));
}

Result<std::unique_ptr<SectorSource>> openImageFile(const std::string& path) {
    auto raw = FileSectorSource::open(path);
    if (!raw) return raw.error();
    // Both buffers start at 512 bytes and are shrunk to what was actually read. A failed read
    // leaves them empty, and empty buffers match no magic.
    std::vector<std::uint8_t> head(kProbeBytes, 0), tail(kProbeBytes, 0);
    const std::uint64_t size = (*raw)->sizeBytes();
    // A file whose first or last sectors cannot be read (a failing card served as a file) is
    // no container format we know: it is read as a raw image, bad sectors and all.
    auto gotHead = (*raw)->readAt(0, head);
    head.resize(gotHead ? *gotHead : 0);
    // The tail is read only when the file has at least 512 bytes, so it never overlaps a short
    // file's head. Otherwise it is left empty.
    if (size >= kProbeBytes) {
        auto gotTail = (*raw)->readAt(size - kProbeBytes, tail);
        tail.resize(gotTail ? *gotTail : 0);
    } else {
        tail.clear();
    }
    const ImageFormat fmt = imageFormatOf(head, tail);
    // An E01 set is reopened through libewf; `raw` is dropped when this returns.
    if (fmt == ImageFormat::Ewf) return openEwf(path);
    if (fmt != ImageFormat::Raw)
        return makeError(ErrorKind::Unsupported, unsupportedImageText(path, fmt));
    // Split detection runs only when the first piece looks raw. Its error, a hole in the
    // numbering, is passed through unchanged.
    auto pieces = splitRawPieces(path);
    if (!pieces) return pieces.error();
    if (*pieces) return openSplitRaw(path, **pieces);
    // A plain raw image is served by the probe's own file source.
    return std::unique_ptr<SectorSource>(std::move(raw.value()));
}

}  // namespace pellorin
