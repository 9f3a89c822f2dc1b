#include "carve/chunk_pipeline.h"

#include <algorithm>

namespace pellorin {

ChunkPipeline::ChunkPipeline(JobContext& job, SourceOpener& opener, SectorReader& reader,
                             MediumRemovedPolicy& policy, SectorRange range, std::size_t overlap,
                             std::size_t depth)
    : job_(job), opener_(opener), reader_(reader), policy_(policy), range_(range) {
    depth = std::max<std::size_t>(depth, 3);
    chunks_.resize(depth);
    for (std::size_t i = 0; i < depth; ++i) {
        const std::size_t capacity = kChunkBytes + overlap;
        buffers_.push_back(std::make_unique<std::uint8_t[]>(capacity));
        chunks_[i].capacity = capacity;
        chunks_[i].data = buffers_.back().get();
        free_.push_back(&chunks_[i]);
    }
    thread_ = std::thread([this] { run(); });
}

ChunkPipeline::~ChunkPipeline() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void ChunkPipeline::run() {
    for (std::uint64_t s = range_.start; s < range_.end; s += kChunkSectors) {
        Chunk* chunk = nullptr;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return quit_ || !free_.empty(); });
            if (quit_) break;
            chunk = free_.front();
            free_.pop_front();
        }
        if (job_.stopRequested()) break;
        // The last chunk stops at the range end.
        const std::uint64_t sectors = std::min<std::uint64_t>(kChunkSectors, range_.end - s);
        MutableByteSpan span(chunk->data, static_cast<std::size_t>(sectors) * kSectorSize);
        std::size_t got = 0;
        auto outcome = policy_.readChunk(job_, opener_, reader_, s, range_.end, span, got);
        if (outcome == MediumRemovedPolicy::Outcome::Cancelled) break;
        chunk->sector = s;
        chunk->bytesRead = outcome == MediumRemovedPolicy::Outcome::Read ? got : 0;
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(chunk);
        }
        cv_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    cv_.notify_all();
}

Chunk* ChunkPipeline::next() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !ready_.empty() || finished_; });
    if (ready_.empty()) return nullptr;
    Chunk* c = ready_.front();
    ready_.pop_front();
    return c;
}

void ChunkPipeline::release(Chunk* chunk) {
    if (!chunk) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(chunk);
    }
    cv_.notify_all();
}

}  // namespace pellorin
