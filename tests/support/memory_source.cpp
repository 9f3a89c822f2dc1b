// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/memory_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pellorin::test {

// f.reads grows only while the medium is present: with vanishAfterReads 2, the first two reads
// pass and the third marks the medium gone and fails.
Result<std::size_t> MemorySource::readAt(std::uint64_t offset, MutableByteSpan out) {
    ++readCount;
    if (faults_) {
        FaultPlan& f = *faults_;
        if (!f.gone && ++f.reads > f.vanishAfterReads) f.gone = true;
        if (f.gone) {
            // With returnAfterFailedReads 1, one read fails while the medium is gone. The next
            // read brings it back for good, since vanishAfterReads becomes UINT64_MAX, and goes on
            // to read.
            if (++f.failedWhileGone > f.returnAfterFailedReads) {
                f.gone = false;
                f.vanishAfterReads = UINT64_MAX;
            } else {
                return makeError(ErrorKind::Io, "injected: the medium is gone", EIO);
            }
        }
        // Touched sectors are [first, end): offset 1000 with 600 bytes gives 1 to 4, and the read
        // fails only if the lowest bad sector from 1 upward is below 4.
        const std::uint64_t first = offset / 512, end = (offset + out.size() + 511) / 512;
        auto bad = f.badSectors.lower_bound(first);
        if (bad != f.badSectors.end() && *bad < end)
            return makeError(ErrorKind::Io, "injected EIO at sector " + std::to_string(*bad), EIO);
    }
    if (allowRead && !allowRead(offset))
        return makeError(ErrorKind::Io, "injected read failure at " + std::to_string(offset), 5);
    // Past the end a read gives 0 bytes, not an error; at the tail it is cut short.
    if (offset >= bytes_->size()) return std::size_t{0};
    std::size_t n = std::min<std::uint64_t>(out.size(), bytes_->size() - offset);
    std::memcpy(out.data(), bytes_->data() + offset, n);
    return n;
}

Result<std::uint64_t> MemorySource::currentSizeBytes() {
    if (faults_ && faults_->gone) return makeError(ErrorKind::Io, "injected: no size", ENODEV);
    return sizeBytes();
}

void MemoryOpener::add(const std::string& path, std::vector<std::uint8_t> bytes) {
    images_[path] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
}

Result<std::unique_ptr<SectorSource>> MemoryOpener::open(const std::string& drivePath) {
    ++openCount;
    if (failOpens > 0) {
        --failOpens;
        return makeError(ErrorKind::Io, "injected open failure for " + drivePath, 6);
    }
    if (faults && faults->gone)
        return makeError(ErrorKind::Io, "injected: " + drivePath + " is gone", ENODEV);
    auto it = images_.find(drivePath);
    if (it == images_.end()) return makeError(ErrorKind::NotFound, "no test image " + drivePath);
    // The source shares the image vector and FaultPlan, so edits made through bytes() reach it.
    auto src = std::make_unique<MemorySource>(drivePath, it->second, faults);
    src->allowRead = allowRead;
    return std::unique_ptr<SectorSource>(std::move(src));
}

}  // namespace pellorin::test
