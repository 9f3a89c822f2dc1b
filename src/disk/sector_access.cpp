// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/sector_access.h"

#include <algorithm>
#include <cstring>

namespace pellorin {

std::optional<std::uint64_t> sectorToByteOffset(std::uint64_t sector) {
    // Refuses any sector whose byte offset would exceed 64 bits, rather than letting the shift
    // silently wrap.
    if (sector > (UINT64_MAX >> kSectorShift)) return std::nullopt;
    return sector << kSectorShift;
}

namespace {

Result<std::size_t> readChecked(SectorSource& source, const SectorAccessState* access,
                                std::uint64_t sector, MutableByteSpan buffer) {
    // The mode check runs first, so a non-native mode fails every read before its range or offset
    // is looked at.
    if (access && access->readerMode != 'N')
        return makeError(ErrorKind::Unsupported, std::string("sector reader mode '") +
                                                     access->readerMode +
                                                     "' is not available on this platform");
    auto offset = sectorToByteOffset(sector);
    if (!offset)
        return makeError(ErrorKind::OutOfRange,
                         "sector " + std::to_string(sector) + " is beyond any addressable medium");
    // The bound test is on the starting byte only: a read that starts at or before rangeLimitBytes
    // passes however far it then extends.
    if (access && access->refuses(*offset))
        return makeError(ErrorKind::OutOfRange,
                         "sector " + std::to_string(sector) + " lies past the selected range");
    auto got = source.readAt(*offset, buffer);
    if (!got) {
        // A failed read leaves the whole buffer zeroed, so callers that ignore the error still see
        // no stale bytes.
        std::fill(buffer.begin(), buffer.end(), 0);
        return got.error();
    }
    // The source's count is clamped to the buffer's size, and everything after it is zero-filled,
    // which covers short reads at the end of a medium.
    std::size_t n = std::min(*got, buffer.size());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
    return n;
}

}  // namespace

Result<std::size_t> readSectors(SourceOpener& opener, const SectorAccessState& access,
                                const std::string& drivePath, std::uint64_t first,
                                std::uint32_t count, MutableByteSpan buffer) {
    // Computed in size_t from a 32-bit count, so the size check below compares against the full
    // request.
    std::size_t want = std::size_t{count} * kSectorSize;
    if (buffer.size() < want)
        return makeError(ErrorKind::InvalidArgument, "buffer of " + std::to_string(buffer.size()) +
                                                         " bytes is smaller than " +
                                                         std::to_string(count) + " sectors");
    auto source = opener.open(drivePath);
    if (!source) return source.error();
    // Only the first count * 512 bytes are passed on; any extra room in the buffer is left
    // untouched.
    return readChecked(**source, &access, first, buffer.first(want));
}

bool ReadSectors(SourceOpener& opener, const SectorAccessState& access, std::uint32_t count,
                 const std::string& drivePath, std::uint64_t first, MutableByteSpan buffer) {
    auto r = readSectors(opener, access, drivePath, first, count, buffer);
    // Success means at least one byte arrived; a short read still counts.
    return r.ok() && *r > 0;
}

Result<SectorReader> SectorReader::open(SourceOpener& opener, const std::string& drivePath,
                                        const SectorAccessState* access) {
    auto source = opener.open(drivePath);
    if (!source) return source.error();
    return SectorReader(std::move(source.value()), access);
}

Result<std::size_t> SectorReader::read(std::uint64_t sector, MutableByteSpan buffer) {
    // With a null access_, readChecked skips both the mode check and the range check.
    return readChecked(*source_, access_, sector, buffer);
}

bool SectorReader::readFull(std::uint64_t sector, MutableByteSpan buffer) {
    auto r = read(sector, buffer);
    // Only a read that fills the entire buffer counts; a short read at the medium's end returns
    // false even though the tail was zero-filled.
    return r.ok() && *r == buffer.size();
}

}  // namespace pellorin
