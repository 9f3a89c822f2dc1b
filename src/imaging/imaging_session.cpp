// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/imaging_session.h"

#include <ctime>
#include <filesystem>

#include "disk/format_size.h"
#include "platform/image_file.h"
#include "platform/same_device.h"
#include "support/iso_time.h"
#include "support/text.h"

namespace pellorin {

namespace {

namespace fs = std::filesystem;

// These prefixes are both written by sourceIdentityComments and matched by checkMapIdentity, so a
// change to one side changes the other. A map whose lines carry neither prefix is judged by its
// extent alone.
constexpr std::string_view kSizeLine = "Source size: ";
constexpr std::string_view kSerialLine = "Source serial: ";

// The path is made absolute first, so a bare name such as "disk.img" yields the current directory
// instead of an empty parent. The device and free-space checks need a real folder.
std::string folderOf(const std::string& path) {
    const fs::path parent = fs::absolute(fs::path(path)).parent_path();
    return parent.string();
}

// Only leading spaces are removed. This lets a comment line read back with a space before "Source
// size: " still match its prefix.
std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

// Every refusal is InvalidArgument, as prepareImaging promises. NoSpace is built separately.
Error refuse(const std::string& why) {
    return makeError(ErrorKind::InvalidArgument, why);
}

// Sectors [first, first + count) of a source, read as a medium of their own.
class SourceWindow : public SectorSource {
  public:
    // Offset and size are in bytes. prepareImaging has already checked that the window lies inside
    // the base.
    SourceWindow(std::unique_ptr<SectorSource> base, std::uint64_t offset, std::uint64_t size)
        : base_(std::move(base)), offset_(offset), size_(size) {}
    const std::string& path() const override { return base_->path(); }
    std::uint64_t sizeBytes() const override { return size_; }
    // Offsets are relative to the window. A read crossing the window's end is shortened: with size
    // 4096, offset 3584 and a 1024-byte buffer, 512 bytes are read from the base at offset_ +
    // 3584. A read at or past the end returns 0 bytes.
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override {
        if (offset >= size_) return std::size_t{0};
        const auto len =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
        return base_->readAt(offset_ + offset, out.first(len));
    }
    // The window keeps its full size while the base still reaches its end, and otherwise reports
    // 0. A base that shrank below the window therefore looks gone, not partly present. Errors from
    // the base pass through.
    Result<std::uint64_t> currentSizeBytes() override {
        auto now = base_->currentSizeBytes();
        if (!now) return now.error();
        return *now >= offset_ + size_ ? size_ : std::uint64_t{0};
    }

  private:
    std::unique_ptr<SectorSource> base_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

}  // namespace

// The source name is escaped so that a control character in it cannot break the mapfile's lines.
// The start time is taken at each call.
std::vector<std::string> sourceIdentityComments(const std::string& source, std::uint64_t sizeBytes,
                                                const std::string& serial) {
    std::vector<std::string> lines{
        std::string("Mapfile. Created by Pellorin version ") + PELLORIN_VERSION,
        "Start time:   " + isoLocalTime(std::time(nullptr)),
        "Source: " + escapeControlCharacters(source),
        std::string(kSizeLine) + std::to_string(sizeBytes),
    };
    // With no serial there is no serial line, so a later resume is checked by size alone.
    if (!serial.empty()) lines.push_back(std::string(kSerialLine) + serial);
    return lines;
}

Status checkMapIdentity(const DdrescueMapText& map, std::uint64_t sizeBytes,
                        const std::string& serial) {
    // Every comment line is checked, so every size line and every serial line in the map must
    // agree with this medium. The size is compared as decimal text.
    for (const auto& raw : map.comments) {
        const std::string c = trimmed(raw);
        if (c.starts_with(kSizeLine)) {
            const std::string value = c.substr(kSizeLine.size());
            if (value != std::to_string(sizeBytes))
                return refuse("the map belongs to a medium of " + escapeControlCharacters(value) +
                              " bytes; this one has " + std::to_string(sizeBytes) +
                              ": it is another medium");
        } else if (c.starts_with(kSerialLine)) {
            const std::string value = c.substr(kSerialLine.size());
            // A mismatch is refused only when this device reports a serial. A device reporting
            // none accepts whatever serial the map recorded.
            if (!serial.empty() && value != serial)
                return refuse("the map belongs to the medium with serial " +
                              escapeControlCharacters(value) + "; this one has serial " + serial +
                              ": it is another medium");
        }
    }
    // Only the last block's end is tested here. fromMapfile later rejects any single block that
    // runs past the end.
    if (!map.blocks.empty() && map.blocks.back().end() > sizeBytes)
        return refuse("the map covers " + std::to_string(map.blocks.back().end()) +
                      " bytes, more than this medium's " + std::to_string(sizeBytes));
    return Status::success();
}

// Path checks come before the source is opened. The map is read after opening, because its
// identity check needs the size and serial. The space check follows, and the image file is opened
// last, so a refused request creates nothing.
Result<PreparedImaging> prepareImaging(const ImagingRequest& request, SourceOpener& opener) {
    if (request.source.empty() || request.image.empty())
        return refuse("a source and an image file are needed");
    PreparedImaging out;
    // With no map given, the map is "IMAGE.map" beside the image.
    out.mapPath = request.map.empty() ? request.image + ".map" : request.map;
    const std::string& image = request.image;
    const std::string& mapPath = out.mapPath;

    // The comparison is lexical, on absolute normalised paths, so "dir/../img" equals "img". Links
    // are handled by sameFile and the symlink refusal below.
    if (fs::absolute(image).lexically_normal() == fs::absolute(mapPath).lexically_normal())
        return refuse("the image and the map must be two files");
    for (const std::string* p : {&image, &mapPath}) {
        // Either test is enough to refuse, so a path that does not exist yet is still caught by
        // the lexical match.
        if (sameFile(*p, request.source) ||
            fs::absolute(*p).lexically_normal() == fs::absolute(request.source).lexically_normal())
            return refuse(escapeControlCharacters(*p) + " is the source itself");
        if (destinationOnSource(request.source, folderOf(*p)))
            return refuse(destinationOnSourceRefusal(folderOf(*p), request.source));
        // The error_code overloads do not throw. A path that cannot be examined reads as neither a
        // link nor existing, and passes these two checks.
        std::error_code ec;
        if (fs::is_symlink(*p, ec))
            return refuse(escapeControlCharacters(*p) + " is a symbolic link");
        // A missing path is accepted and created later. A directory or device node is refused.
        if (fs::exists(*p, ec) && !fs::is_regular_file(*p, ec))
            return refuse(escapeControlCharacters(*p) + " is not a regular file");
    }

    auto opened = opener.open(request.source);
    if (!opened) return opened.error();
    out.source = std::move(opened.value());
    if (request.sectorCount > 0) {
        const std::uint64_t whole = out.source->totalSectors();
        // The check subtracts instead of adding, so large values cannot wrap: with 1000 sectors,
        // first 900 and count 200, 200 > 100 is refused.
        if (request.firstSector >= whole || request.sectorCount > whole - request.firstSector)
            return refuse("sectors " + std::to_string(request.firstSector) + " to " +
                          std::to_string(request.firstSector + request.sectorCount) +
                          " run past the end of " + escapeControlCharacters(request.source));
        // From here on the source is the window. Its size is in bytes, and sizeBytes below is the
        // window's size, not the disk's.
        out.source =
            std::make_unique<SourceWindow>(std::move(out.source), request.firstSector * kSectorSize,
                                           request.sectorCount * kSectorSize);
    }
    const std::uint64_t size = out.source->sizeBytes();
    if (size == 0) return refuse(escapeControlCharacters(request.source) + " is empty (0 bytes)");
    const std::string serial = deviceSerial(request.source);
    out.comments = sourceIdentityComments(request.source, size, serial);
    // This line is written but not checked by checkMapIdentity, so a map of another range of the
    // same disk is judged by size and serial only.
    if (request.sectorCount > 0)
        out.comments.push_back("Source sectors: " + std::to_string(request.firstSector) + " to " +
                               std::to_string(request.firstSector + request.sectorCount));

    std::error_code ec;
    const bool haveImage = fs::exists(image, ec);
    const bool haveMap = fs::exists(mapPath, ec);
    if (haveMap) {
        auto text = readDdrescueMapFile(mapPath);
        if (!text) return text.error();
        auto parsed = parseDdrescueMapText(*text);
        if (!parsed) return parsed.error().withContext(mapPath);
        if (Status s = checkMapIdentity(*parsed, size, serial); !s)
            return s.error().withContext(mapPath);
        auto map = RescueMap::fromMapfile(*parsed, size);
        if (!map) return map.error().withContext(mapPath);
        // An image missing while the map claims rescued bytes is refused. A fresh zero-filled
        // image paired with that map would mark zeros as rescued.
        if (!haveImage && map->bytesWith(kFinished) > 0)
            return refuse("the map " + escapeControlCharacters(mapPath) + " says " +
                          std::to_string(map->bytesWith(kFinished)) + " bytes were rescued into " +
                          escapeControlCharacters(image) + ", which is missing");
        out.map = std::move(map.value());
        out.resumed = true;
    } else {
        // A non-empty image without a map is refused so it is not overwritten. An empty file is
        // accepted and a new all-non-tried map is used.
        if (haveImage && fs::file_size(image, ec) > 0)
            return refuse(escapeControlCharacters(image) +
                          " exists and has no map beside it; name another image file, or the "
                          "map it was made with");
        out.map = RescueMap(size);
    }

    const std::uint64_t taken = allocatedBytesOf(image);
    // Only the bytes not yet allocated to the image are needed, floored at 0. An 8 GB medium with
    // 3 GB already allocated needs 5 GB. When free space cannot be learnt the check is skipped.
    const std::uint64_t need = size - std::min(size, taken);
    if (const auto free = freeBytesAt(folderOf(image)); free && *free < need)
        return makeError(ErrorKind::NoSpace, "the image needs " + trimmed(FormatSize(need)) + " (" +
                                                 std::to_string(need) +
                                                 " bytes) more on its drive, which has " +
                                                 trimmed(FormatSize(*free)) + " free");

    auto file = PosixImageFile::open(image, mapPath, size);
    if (!file) return file.error();
    out.output = std::move(file.value());
    return out;
}

}  // namespace pellorin
