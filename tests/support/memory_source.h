// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// In-memory sectors for tests, with reads that can be made to fail or vanish. A FaultPlan
// injects the faults of a failing card: chosen sectors fail with EIO whenever a read touches
// them, and the medium can vanish after N reads (reads, size queries and opens then fail, as
// for a detached device) and come back after M more failed reads.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/sector_source.h"

namespace pellorin::test {

struct FaultPlan {
    std::set<std::uint64_t> badSectors;                 // a read touching one fails with EIO
    std::uint64_t vanishAfterReads = UINT64_MAX;        // reads that work before the medium is gone
    std::uint64_t returnAfterFailedReads = UINT64_MAX;  // failed reads before it is back
    bool gone = false;
    std::uint64_t reads = 0;
    std::uint64_t failedWhileGone = 0;

    void addBad(std::uint64_t first, std::uint64_t count = 1) {
        for (std::uint64_t s = first; s < first + count; ++s) badSectors.insert(s);
    }
};

class MemorySource : public SectorSource {
  public:
    MemorySource(std::string path, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                 std::shared_ptr<FaultPlan> faults = nullptr)
        : path_(std::move(path)), bytes_(std::move(bytes)), faults_(std::move(faults)) {}

    const std::string& path() const override { return path_; }
    std::uint64_t sizeBytes() const override { return bytes_->size(); }
    Result<std::size_t> readAt(std::uint64_t offset, MutableByteSpan out) override;
    Result<std::uint64_t> currentSizeBytes() override;

    // Called before every read with the byte offset; return false to fail that read.
    std::function<bool(std::uint64_t)> allowRead;
    int readCount = 0;

  private:
    std::string path_;
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::shared_ptr<FaultPlan> faults_;
};

// Opens MemorySources by path; `failOpens` makes the next N opens fail.
class MemoryOpener : public SourceOpener {
  public:
    void add(const std::string& path, std::vector<std::uint8_t> bytes);
    std::vector<std::uint8_t>& bytes(const std::string& path) { return *images_.at(path); }
    Result<std::unique_ptr<SectorSource>> open(const std::string& drivePath) override;

    // Applied to every source this opener creates.
    std::function<bool(std::uint64_t)> allowRead;
    // Shared by every source this opener creates; a gone medium also fails opens.
    std::shared_ptr<FaultPlan> faults = std::make_shared<FaultPlan>();
    int failOpens = 0;
    int openCount = 0;

  private:
    std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> images_;
};

}  // namespace pellorin::test
