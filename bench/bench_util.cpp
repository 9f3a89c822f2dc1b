// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <vector>

namespace pellorin::bench {

// The file is reused only when it already exists with exactly `bytes`; a file of any other size is
// truncated and written again in full.
std::string scratchImage(const std::string& name, std::uint64_t bytes) {
    const char* dir = std::getenv("PELLORIN_BENCH_DIR");
    std::string path = std::string(dir && *dir ? dir : "/var/tmp") + "/pellorin-bench-" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) == bytes)
        return path;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    // A fixed seed makes every rebuild produce the same content.
    std::mt19937_64 rng(42);
    // 1 << 17 words of 8 bytes make a 1 MiB block, which is refilled with new numbers before each
    // write.
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t done = 0; done < bytes;) {
        for (auto& w : block) w = rng();
        // The last write is clipped to what remains: for 1.5 MiB the second write is 512 KiB.
        std::size_t n = std::min<std::uint64_t>(block.size() * 8, bytes - done);
        // A short write counts as a failure, and the descriptor is closed before the throw.
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += n;
    }
    ::close(fd);
    return path;
}

void warmPageCache(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened is left unread, with no error.
    if (fd < 0) return;
    std::vector<char> buf(1 << 20);
    // Reads 1 MiB at a time and discards it, stopping at end of file or on a read error.
    while (::read(fd, buf.data(), buf.size()) > 0) {
    }
    ::close(fd);
}

std::optional<SectorReader> openWarmScratchImage(benchmark::State& state, SourceOpener& opener,
                                                 const std::string& name, std::uint64_t bytes) {
    const std::string path = scratchImage(name, bytes);
    warmPageCache(path);
    auto reader = SectorReader::open(opener, path);
    // On failure the benchmark is skipped with the reader's own error message, and the caller gets
    // an empty optional.
    if (!reader) {
        state.SkipWithError(reader.error().message.c_str());
        return std::nullopt;
    }
    return std::move(reader.value());
}

}  // namespace pellorin::bench
