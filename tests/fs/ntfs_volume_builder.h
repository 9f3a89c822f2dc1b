// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A synthetic NTFS volume in memory for tests and benchmarks: boot sector and its backup, an
// MFT of a chosen size in one run (or two), its mirror, the root directory, and whatever
// records the caller puts in.

#include <cstdint>
#include <cstring>
#include <vector>

#include "ntfs_record_builder.h"

namespace pellorin::ntfstest {

class VolumeBuilder {
  public:
    // `sectors` in the volume, `spc` sectors per cluster; the MFT of `mftRecords` 1024-byte
    // records starts at cluster `mftCluster`; the mirror sits at cluster 2. With `splitAt`,
    // the MFT is written as two fragments: records [0, splitAt) at mftCluster, the rest at
    // `secondCluster`.
    VolumeBuilder(std::uint64_t sectors, std::uint32_t spc, std::uint64_t mftCluster,
                  std::uint64_t mftRecords, std::uint64_t splitAt = 0,
                  std::uint64_t secondCluster = 0)
        : sectors_(sectors),
          spc_(spc),
          mftCluster_(mftCluster),
          records_(mftRecords),
          splitAt_(splitAt),
          secondCluster_(secondCluster) {}

    std::uint64_t clusterBytes() const { return std::uint64_t{spc_} * 512; }
    // Byte offset of record n in the image.
    std::uint64_t recordOffset(std::uint64_t n) const {
        if (splitAt_ && n >= splitAt_)
            return secondCluster_ * clusterBytes() + (n - splitAt_) * 1024;
        return mftCluster_ * clusterBytes() + n * 1024;
    }
    std::uint64_t recordSector(std::uint64_t n) const { return recordOffset(n) / 512; }

    void setRecord(std::uint64_t n, std::vector<std::uint8_t> onDisk) {
        extra_.push_back({n, std::move(onDisk)});
    }

    std::vector<std::uint8_t> bootSector() const {
        std::vector<std::uint8_t> b(512, 0);
        b[0] = 0xEB, b[1] = 0x52, b[2] = 0x90;
        std::memcpy(b.data() + 3, "NTFS    ", 8);
        put16(b, 0x0B, 512);
        b[0x0D] = static_cast<std::uint8_t>(spc_);
        put64(b, 0x28, sectors_ - 1);
        put64(b, 0x30, mftCluster_);
        put64(b, 0x38, 2);
        b[0x40] = 0xF6;
        b[0x44] = 0x01;
        b[510] = 0x55, b[511] = 0xAA;
        return b;
    }

    // The MFT's own record: its $DATA runs cover the MFT.
    std::vector<std::uint8_t> mftRecord() const {
        RecordBuilder r(1);
        r.addFileName(5, u"$MFT", 3);
        std::vector<std::uint8_t> runs;
        auto clustersFor = [&](std::uint64_t recs) {
            return (recs * 1024 + clusterBytes() - 1) / clusterBytes();
        };
        if (splitAt_) {
            addRun(runs, clustersFor(splitAt_), static_cast<std::int64_t>(mftCluster_), 4, 4);
            addRun(
                runs, clustersFor(records_ - splitAt_),
                static_cast<std::int64_t>(secondCluster_) - static_cast<std::int64_t>(mftCluster_),
                4, 4);
        } else {
            addRun(runs, clustersFor(records_), static_cast<std::int64_t>(mftCluster_), 4, 4);
        }
        r.addNonResident(0x80, runs, records_ * 1024, 0, clustersFor(records_) - 1);
        return r.build();
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> img(sectors_ * 512, 0);
        auto put = [&](std::uint64_t off, const std::vector<std::uint8_t>& bytes) {
            std::memcpy(img.data() + off, bytes.data(), bytes.size());
        };
        put(0, bootSector());
        put((sectors_ - 1) * 512, bootSector());
        const auto mft = mftRecord();
        put(recordOffset(0), mft);
        put(2 * clusterBytes(), mft);  // the mirror's copy of record 0
        RecordBuilder root(3);
        root.addFileName(5, u".", 3);
        put(recordOffset(5), root.build());
        for (const auto& [n, bytes] : extra_) put(recordOffset(n), bytes);
        return img;
    }

  private:
    struct Extra {
        std::uint64_t n;
        std::vector<std::uint8_t> bytes;
    };
    std::uint64_t sectors_;
    std::uint32_t spc_;
    std::uint64_t mftCluster_;
    std::uint64_t records_;
    std::uint64_t splitAt_;
    std::uint64_t secondCluster_;
    std::vector<Extra> extra_;
};

}  // namespace pellorin::ntfstest
