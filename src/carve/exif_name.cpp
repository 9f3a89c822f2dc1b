// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/exif_name.h"

#include <cctype>
#include <optional>

#include "support/tiff_ifd.h"

namespace pellorin {
namespace {

// In TIFF, field type 2 means a NUL-terminated ASCII text.
constexpr std::uint16_t kTypeAscii = 2;
// These caps bound the loops and lengths on corrupt data: segments walked, IFD entries read and
// characters kept of a camera name.
constexpr int kMaxSegments = 64;
constexpr std::uint16_t kMaxIfdEntries = 512;
constexpr std::size_t kMaxCameraChars = 48;

class Tiff {
  public:
    explicit Tiff(ByteSpan t)
        : t_(t), header_(readTiffHeader(t)), f_(t, header_ && header_->bigEndian) {}
    // 42 is the TIFF identifier; firstIfd dereferences the header, so call it only after valid().
    bool valid() const { return header_ && header_->magic == 42; }
    std::uint32_t firstIfd() const { return header_->firstIfd; }
    // The entry of `tag` in the IFD at `ifd`, with its value field's offset.
    struct Entry {
        TiffEntry e;
        std::size_t value;
    };
    std::optional<Entry> find(std::uint32_t ifd, std::uint16_t tag) const {
        auto n = f_.u16(ifd);
        if (!n) return std::nullopt;
        // Entries are searched in order and the search stops at 512 even if the count says more;
        // an entry that cannot be read ends the search with nothing.
        for (std::uint16_t i = 0; i < *n && i < kMaxIfdEntries; ++i) {
            const std::uint64_t at = TiffFields::entryOffset(ifd, i);
            auto e = f_.entry(at);
            if (!e) return std::nullopt;
            // The value field starts 8 bytes into the 12-byte entry, after the tag (2), the type
            // (2) and the count (4).
            if (e->tag == tag) return Entry{*e, static_cast<std::size_t>(at + 8)};
        }
        return std::nullopt;
    }
    std::string ascii(std::uint32_t ifd, std::uint16_t tag) const {
        auto e = find(ifd, tag);
        // Only ASCII entries with a count from 1 to 256 are used; anything else gives an empty
        // text.
        if (!e || e->e.type != kTypeAscii || e->e.count == 0 || e->e.count > 256) return {};
        // Values short enough to be inline sit in the entry itself; otherwise the field is an
        // offset from the start of the TIFF data.
        const std::size_t at = e->e.isInline() ? e->value : e->e.field;
        if (!fitsIn(t_.size(), at, e->e.count)) return {};
        std::string s(reinterpret_cast<const char*>(t_.data() + at), e->e.count);
        if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
        return s;
    }

  private:
    ByteSpan t_;
    std::optional<TiffHeader> header_;
    TiffFields f_;
};

// "2024:05:01 12:30:15" -> "2024-05-01_12-30-15"; empty for anything else.
std::string dateName(const std::string& d) {
    // Only the first 19 characters are checked, so any trailing text is ignored.
    if (d.size() < 19) return {};
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u, 12u, 14u, 15u, 17u, 18u})
        if (!std::isdigit(static_cast<unsigned char>(d[i]))) return {};
    if (d[4] != ':' || d[7] != ':' || d[10] != ' ' || d[13] != ':' || d[16] != ':') return {};
    if (d.compare(0, 4, "0000") == 0) return {};  // a camera whose clock was never set
    return d.substr(0, 4) + "-" + d.substr(5, 2) + "-" + d.substr(8, 2) + "_" + d.substr(11, 2) +
           "-" + d.substr(14, 2) + "-" + d.substr(17, 2);
}

std::string cleanCamera(const std::string& s) {
    std::string out;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Letters, digits and dots are kept, and each run of spaces, dashes or underscores becomes
        // one dash, never at the start; "Acme  Optics" gives "Acme-Optics".
        if (std::isalnum(u) || c == '.') {
            out.push_back(c);
        } else if ((c == ' ' || c == '-' || c == '_') && !out.empty() && out.back() != '-') {
            out.push_back('-');
        }
        if (out.size() >= kMaxCameraChars) break;
    }
    while (!out.empty() && (out.back() == '-' || out.back() == '.')) out.pop_back();
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    return out;
}

std::string cameraName(const std::string& make, const std::string& model) {
    const std::string mk = cleanCamera(make);
    const std::string md = cleanCamera(model);
    // Without a model the maker stands alone, and it may be empty.
    if (md.empty()) return mk;
    // "Canon" + "Canon EOS R6", "NIKON CORPORATION" + "NIKON D850": the model names the maker.
    const std::string firstWord = mk.substr(0, mk.find('-'));
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The test is a case-insensitive prefix match; when the model does not start with the maker's
    // word, that word is put in front, so "Acme Optics" with "X100" gives "Acme-X100".
    if (firstWord.empty() || lower(md).rfind(lower(firstWord), 0) == 0) return md;
    return cleanCamera(firstWord + "-" + md);
}

}  // namespace

std::string exifPhotoName(ByteSpan j) {
    // The data must begin with the JPEG start marker FF D8.
    if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return {};
    std::size_t at = 2;
    for (int n = 0; n < kMaxSegments && fitsIn(j.size(), at, 4); ++n) {
        // A byte other than 0xFF where a marker should stand ends the walk with no name.
        if (j[at] != 0xFF) return {};
        const std::uint8_t m = j[at + 1];
        // The big-endian length counts its own two bytes but not the marker, which is why the next
        // segment starts at at + 2 + len.
        const std::uint16_t len = be16(j, at + 2);
        if (m == 0xDA || len < 2) return {};  // the scan: no Exif before it
        // The TIFF data follows the 4 marker and length bytes plus the 6-byte "Exif\0\0" header,
        // so it starts at at + 10 and runs len - 8 bytes.
        if (m == 0xE1 && len >= 8 && fitsIn(j.size(), at + 4, len - 2u) &&
            bytesEqual(j, at + 4, std::string_view("Exif\0\0", 6))) {
            const Tiff t(j.subspan(at + 10, len - 8u));
            if (!t.valid()) return {};
            const auto ifd0 = t.firstIfd();
            std::string when;
            if (auto e = t.find(ifd0, kTiffTagExifIfd); e)
                when = dateName(t.ascii(e->e.field, kTiffTagDateTimeOriginal));
            if (when.empty()) when = dateName(t.ascii(ifd0, kTiffTagDateTime));
            // Without a usable date there is no name, even when the camera is known.
            if (when.empty()) return {};
            const std::string camera =
                cameraName(t.ascii(ifd0, kTiffTagMake), t.ascii(ifd0, kTiffTagModel));
            // For example "2024-05-01_12-30-15_Acme-X100", or the date alone when no camera text
            // is left.
            return camera.empty() ? when : when + "_" + camera;
        }
        // Segments that are not Exif APP1 are skipped by their length.
        at += 2u + len;
    }
    return {};
}

}  // namespace pellorin
