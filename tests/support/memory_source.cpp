#include "support/memory_source.h"

#include <algorithm>
#include <cstring>

namespace pellorin::test {

Result<std::size_t> MemorySource::readAt(std::uint64_t offset, MutableByteSpan out) {
    ++readCount;
    if (allowRead && !allowRead(offset))
        return makeError(ErrorKind::Io, "injected read failure at " + std::to_string(offset), 5);
    if (offset >= bytes_->size()) return std::size_t{0};
    std::size_t n = std::min<std::uint64_t>(out.size(), bytes_->size() - offset);
    std::memcpy(out.data(), bytes_->data() + offset, n);
    return n;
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
    auto it = images_.find(drivePath);
    if (it == images_.end()) return makeError(ErrorKind::NotFound, "no test image " + drivePath);
    auto src = std::make_unique<MemorySource>(drivePath, it->second);
    src->allowRead = allowRead;
    return std::unique_ptr<SectorSource>(std::move(src));
}

}  // namespace pellorin::test
