#pragma once
// In-memory sectors for tests, with reads that can be made to fail or vanish.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/sector_source.h"

namespace pellorin::test {

class MemorySource : public SectorSource {
public:
    MemorySource(std::string path, std::shared_ptr<std::vector<std::uint8_t>> bytes)
        : path_(std::move(path)), bytes_(std::move(bytes)) {}

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return bytes_->size(); }
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override;

    // Called before every read with the byte offset; return false to fail that read.
    std::function<bool(std::uint64_t)> allowRead;
    int readCount = 0;

private:
    std::string path_;
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
};

// Opens MemorySources by path; `failOpens` makes the next N opens fail.
class MemoryOpener : public SourceOpener {
public:
    void add(const std::string& path, std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t>& bytes(const std::string& path) { return *images_.at(path); }
    Result<std::unique_ptr<SectorSource>> open(const std::string& drivePath) override;

    // Applied to every source this opener creates.
    std::function<bool(std::uint64_t)> allowRead;
    int failOpens = 0;
    int openCount = 0;

private:
    std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> images_;
};

}  // namespace pellorin::test
