// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes one block of the image on its own thread while the next one is read, so that copying
// takes the time of the slower of reading and writing, not of both together. One write is in
// flight at a time; its bytes stay the caller's and must not change until finish() returns.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "io/image_output.h"

namespace pellorin {

class WriteBehind {
  public:
    explicit WriteBehind(ImageOutput& output);
    ~WriteBehind();  // waits for the write in flight
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    struct Written {
        std::uint64_t offset = 0;
        std::size_t size = 0;
        Status status;
    };
    // Starts writing `bytes` at `offset`. A write still in flight is finished first; call
    // finish() before to learn how it went.
    void start(std::uint64_t offset, ByteSpan bytes);
    // Waits for the write started last and tells how it went; nothing when none was started
    // since the last call.
    std::optional<Written> finish();

  private:
    void run(std::stop_token stop);

    ImageOutput& output_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::optional<std::pair<std::uint64_t, ByteSpan>> pending_;  // started, not yet written
    std::optional<Written> done_;                                // written, not yet finished
    std::jthread thread_;  // last: joined before anything it uses goes
};

}  // namespace pellorin
