#pragma once
// Reads a sector range in 256 KiB chunks on a thread of its own, so the next chunks are read
// while the scanner works on the current one. Read failures go through the medium-removed
// rules on the reading thread; the scanner only ever sees chunks in order.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "disk/medium_removed.h"
#include "disk/sector_access.h"
#include "support/job.h"

namespace pellorin {

struct Chunk {
    std::uint64_t sector = 0;   // first sector of the chunk
    std::size_t bytesRead = 0;  // bytes that hold data read from the medium
    std::size_t capacity = 0;   // chunk bytes plus room for the next chunk's first bytes
    std::uint8_t* data = nullptr;
};

class ChunkPipeline {
  public:
    // Reads [range.start, range.end) from `reader`; `overlap` is the spare room kept after each
    // chunk for the scanner; `depth` chunks may be read ahead.
    ChunkPipeline(JobContext& job, SourceOpener& opener, SectorReader& reader,
                  MediumRemovedPolicy& policy, SectorRange range, std::size_t overlap,
                  std::size_t depth = 6);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // The next chunk in order, or nullptr when the range is done or the search was cancelled.
    Chunk* next();
    // Gives a chunk's buffer back for reading.
    void release(Chunk* chunk);

  private:
    void run();

    JobContext& job_;
    SourceOpener& opener_;
    SectorReader& reader_;
    MediumRemovedPolicy& policy_;
    SectorRange range_;

    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    std::vector<Chunk> chunks_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Chunk*> free_;
    std::deque<Chunk*> ready_;
    bool finished_ = false;  // the reader has queued its last chunk
    bool quit_ = false;      // the scanner is gone
    std::thread thread_;
};

}  // namespace pellorin
