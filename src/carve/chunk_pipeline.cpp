// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/chunk_pipeline.h"

#include <algorithm>

namespace pellorin {

bool Chunk::zeroedIn(std::size_t from, std::size_t to) const {
    if (to <= from) return false;
    // Byte offsets become absolute sectors: a rounds down and b rounds up, so a sector only partly
    // inside [from, to) still counts; with 512-byte sectors, bytes [100, 600) of a chunk at sector
    // 1000 give sectors [1000, 1002).
    const std::uint64_t a = sector + from / kSectorSize;
    const std::uint64_t b = sector + (to + kSectorSize - 1) / kSectorSize;
    for (const auto& z : zeroed)
        if (z.first < b && z.end() > a) return true;
    return false;
}

ChunkPipeline::ChunkPipeline(JobContext& job, SectorReader& reader, MediumReadPolicy& policy,
                             SectorRange range, std::size_t overlap, std::size_t depth)
    : job_(job), reader_(reader), policy_(policy), range_(range) {
    // At least three chunks are kept, whatever depth is asked for.
    depth = std::max<std::size_t>(depth, 3);
    chunks_.resize(depth);
    for (std::size_t i = 0; i < depth; ++i) {
        // The reader fills at most kChunkBytes; the extra overlap bytes stay free for the scanner.
        const std::size_t capacity = kChunkBytes + overlap;
        buffers_.push_back(std::make_unique<std::uint8_t[]>(capacity));
        chunks_[i].capacity = capacity;
        chunks_[i].data = buffers_.back().get();
        free_.push_back(&chunks_[i]);
    }
    // The thread starts only after every chunk is built and on the free list, because run() takes
    // chunks from that list at once.
    thread_ = std::thread([this] { run(); });
}

ChunkPipeline::~ChunkPipeline() {
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the lock, so a reader blocked in takeFree wakes, gets nullptr and
        // ends run(); join then also waits out any read still in progress.
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

Chunk* ChunkPipeline::takeFree() {
    std::unique_lock lock(mutex_);
    // One condition variable serves the free, ready, quit and finished waits, which is why every
    // change is followed by notify_all.
    cv_.wait(lock, [&] { return quit_ || !free_.empty(); });
    if (quit_) return nullptr;
    Chunk* chunk = free_.front();
    free_.pop_front();
    return chunk;
}

void ChunkPipeline::queue(Chunk* chunk) {
    {
        std::lock_guard lock(mutex_);
        ready_.push_back(chunk);
    }
    cv_.notify_all();
}

void ChunkPipeline::run() {
    bool cancelled = false;
    for (std::uint64_t s = range_.start; s < range_.end; s += kChunkSectors) {
        Chunk* chunk = takeFree();
        // A stop request is checked before each chunk is read, not during the read.
        if (!chunk || job_.stopRequested()) {
            cancelled = true;
            break;
        }
        // The last chunk stops at the range end.
        const std::uint64_t sectors = std::min<std::uint64_t>(kChunkSectors, range_.end - s);
        MutableByteSpan span(chunk->data, static_cast<std::size_t>(sectors) * kSectorSize);
        const auto outcome = policy_.read(reader_, s, span, range_.end);
        if (outcome.cancelled) {
            // A chunk whose read was cancelled goes back to the free list rather than to the
            // scanner.
            release(chunk);
            cancelled = true;
            break;
        }
        chunk->sector = s;
        chunk->bytesRead = outcome.bytes;
        // The zeroed list is always reassigned, so spans from the buffer's earlier use never carry
        // over into an undamaged chunk.
        chunk->zeroed = outcome.damaged() ? policy_.zeroFilled().rangesIn(s, sectors)
                                          : std::vector<SectorSpan>{};
        queue(chunk);
    }
    // The areas passed over come last, each a stretch of its own.
    if (!cancelled) {
        // Skipped areas are read only after the whole range is done and only when nothing was
        // cancelled; each stretch handed back is copied into a chunk of its own.
        policy_.revisitSkipped(reader_, kChunkSectors, [&](std::uint64_t s, ByteSpan bytes) {
            Chunk* chunk = takeFree();
            // A null chunk means the scanner is gone, and that stretch is dropped.
            if (!chunk) return;
            std::copy(bytes.begin(), bytes.end(), chunk->data);
            chunk->sector = s;
            chunk->bytesRead = bytes.size();
            chunk->zeroed = policy_.zeroFilled().rangesIn(s, bytes.size() / kSectorSize);
            queue(chunk);
        });
    }
    {
        std::lock_guard lock(mutex_);
        // finished_ is set only after the last queue, so next() still hands out every queued chunk
        // before it returns nullptr.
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
    // A null chunk is ignored, so a caller can release whatever next() returned without checking
    // it.
    if (!chunk) return;
    {
        std::lock_guard lock(mutex_);
        free_.push_back(chunk);
    }
    cv_.notify_all();
}

}  // namespace pellorin
