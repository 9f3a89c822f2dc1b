// SPDX-License-Identifier: GPL-3.0-or-later
// The NTFS Basic Search over a synthetic volume of 100,000 MFT records (one folder per 50
// files, a fifth of everything deleted) read from the page cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../tests/fs/ntfs_volume_builder.h"
#include "bench_util.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/decisions.h"
#include "support/text.h"

namespace pellorin {
namespace {

constexpr std::uint64_t kRecords = 100000;
constexpr std::uint32_t kSpc = 8;
constexpr std::uint64_t kMftCluster = 16;
// MFT (~98 MiB) plus room around it.
constexpr std::uint64_t kVolumeSectors = (kMftCluster * kSpc) + kRecords * 2 + 65536;

// The file is reused only when its size is kVolumeSectors × 512: (16 × 8 + 200000 + 65536) × 512 =
// 136,019,968 bytes.
std::string syntheticVolume() {
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    const std::string path =
        std::string(dir && *dir ? dir : "/var/tmp") + "/pellorin-bench-ntfs-100k-v2.img";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 &&
        static_cast<std::uint64_t>(st.st_size) == kVolumeSectors * 512)
        return path;
    ntfstest::VolumeBuilder v(kVolumeSectors, kSpc, kMftCluster, kRecords);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    // The builder's base image goes at offset 0, and the record loop then overwrites single
    // records in place.
    const auto base = v.build();
    bool ok = ::pwrite(fd, base.data(), base.size(), 0) == static_cast<ssize_t>(base.size());
    // Holds the parent record for the files that follow; it starts at 5 and moves to each new
    // folder record.
    std::uint64_t folder = 5;
    // Records from 24 up to kRecords − 1 are written, and the loop stops at the first failed
    // write.
    for (std::uint64_t n = 24; n < kRecords && ok; ++n) {
        // Every fifth record is marked deleted: records 25, 30 and 35, for example.
        const bool deleted = n % 5 == 0;
        std::vector<std::uint8_t> rec;
        // Every 51st record is a folder; because 51 is a multiple of 3, n % 3 == 0 holds for every
        // folder, so each folder's parent is 5, and the records after it are files inside it.
        if (n % 51 == 0) {
            ntfstest::RecordBuilder r(deleted ? 2 : 3);
            r.addFileName(n % 3 == 0 ? 5 : folder, u"Folder " + utf8ToUtf16(std::to_string(n)), 1);
            rec = r.build();
            folder = n;
        } else {
            ntfstest::RecordBuilder r(deleted ? 0 : 1);
            // The name ends in the last digit of n, so n = 57 gives IMG_7.JPG, and many files
            // share a name.
            r.addFileName(folder, u"IMG_" + std::u16string(1, u'0' + n % 10) + u".JPG", 1);
            std::vector<std::uint8_t> runs;
            ntfstest::addRun(runs, 4, static_cast<std::int64_t>(1000 + n % 5000), 1, 2);
            r.addNonResident(0x80, runs, 16000, 0, 3);
            rec = r.build();
        }
        // Each record is written at the offset that the builder gives for number n.
        ok = ::pwrite(fd, rec.data(), rec.size(), static_cast<off_t>(v.recordOffset(n))) ==
             static_cast<ssize_t>(rec.size());
    }
    ::close(fd);
    // An empty string tells the benchmark the volume could not be written; the descriptor has been
    // closed in either case.
    return ok ? path : std::string();
}

void BM_NtfsBasicSearch100kRecords(benchmark::State& state) {
    const std::string path = syntheticVolume();
    if (path.empty()) {
        state.SkipWithError("cannot write the synthetic volume");
        return;
    }
    bench::warmPageCache(path);
    JobReporter reporter;
    NonInteractiveDecisions decisions;
    std::uint64_t folders = 0, files = 0;
    for (auto _ : state) {
        // A new session per iteration, so nodes and stores begin empty each time.
        Session session;
        session.selection.drivePath = path;
        session.selection.fsKind = FsKind::Ntfs;
        session.selection.range = {0, kVolumeSectors};
        JobContext job = session.makeJob(reporter, decisions);
        auto out = runBasicSearch(session, job);
        if (!out || !out->paramsFound) {
            state.SkipWithError("search failed");
            return;
        }
        // Folders are counted from the session's nodes and files from the rows of the NtfsDeep
        // store; only the last iteration's values reach the counters.
        folders = session.nodes.size();
        files = session.stores.get(StoreId::NtfsDeep).rowCount();
    }
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["files"] = static_cast<double>(files);
    // One item per record and 1024 bytes per record: 102,400,000 bytes per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRecords));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * 1024));
}
BENCHMARK(BM_NtfsBasicSearch100kRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellorin
