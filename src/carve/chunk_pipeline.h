// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads a sector range in 256 KiB chunks on a thread of its own, so the next chunks are read
// while the scanner works on the current one. Read failures go through the medium-removed
// rules on the reading thread: unreadable sectors come as zeros (listed in the chunk), and the
// areas the reader skipped ahead over follow the range as chunks of their own, so a chunk
// that does not continue the one before starts a new stretch of the medium.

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
    std::vector<SectorSpan> zeroed;  // sectors of the chunk written as zeros (unreadable)

    // True when any sector overlapping bytes [from, to) of the chunk was written as zeros.
    bool zeroedIn(std::size_t from, std::size_t to) const;
};

class ChunkPipeline {
  public:
    // Reads [range.start, range.end) from `reader`; `overlap` is the spare room kept after each
    // chunk for the scanner; `depth` chunks may be read ahead.
    ChunkPipeline(JobContext& job, SectorReader& reader, MediumReadPolicy& policy,
                  SectorRange range, std::size_t overlap, std::size_t depth = 6);
    ~ChunkPipeline();
    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // The next chunk in order, or nullptr when the range is done or the search was cancelled.
    Chunk* next();
    // Gives a chunk's buffer back for reading.
    void release(Chunk* chunk);

  private:
    void run();
    // Waits for a free chunk; nullptr when the scanner is gone.
    Chunk* takeFree();
    void queue(Chunk* chunk);

    JobContext& job_;
    SectorReader& reader_;
    MediumReadPolicy& policy_;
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
