// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers for the carving tests: in-memory disks with headers placed at chosen sectors,
// definition-file records as text, and a destination that can fill up or refuse names.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "carve/carve_engine.h"
#include "carve/signature_file.h"
#include "platform/output_file.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin::test {

// A definition-file record of six lines.
inline std::string record(const std::string& ext, std::uint64_t maxSize, const std::string& hex,
                          int offset, const std::string& desc = "test type") {
    // Builds one record as the definition file lays it out, with Reserved always 0. The Offset is
    // written unchanged; the pass tests treat offset 1 as the sector's first byte and offset 5 as
    // its byte 4.
    return "Extension: " + ext + "\nMaxSize: " + std::to_string(maxSize) + "\nSignature: " + hex +
           "\nOffset: " + std::to_string(offset) + "\nReserved: 0\nDescription: " + desc + "\n";
}

// Parses under the file name "test.dll" and keeps only the set, so any other part of the parse
// result is dropped. An empty text gives the empty set used by
// EmptySetReadsTheRangeAndFindsNothing.
inline SignatureSet setOf(const std::string& text) {
    return parseSignatureText(text, "test.dll").set;
}

// A disk of `sectors` sectors filled with a byte pattern that never looks like a header.
struct Disk {
    // Sectors are 512 bytes. Byte i is 0x20 + i % 61, so every byte lies in 0x20..0x5C and can
    // never equal 0xFF or 0xAB, the first bytes of the test headers. Because 61 does not divide
    // 512, the pattern is not aligned to sectors: byte 61 wraps back to 0x20.
    explicit Disk(std::uint64_t sectors) : bytes(sectors * 512) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(0x20 + i % 61);
    }
    // Writes at byte sector * 512 + at. The caller must keep that offset plus b.size() within the
    // disk.
    void put(std::uint64_t sector, std::size_t at, const std::vector<std::uint8_t>& b) {
        std::memcpy(bytes.data() + sector * 512 + at, b.data(), b.size());
    }
    void put(std::uint64_t sector, std::size_t at, const std::string& s) {
        put(sector, at, std::vector<std::uint8_t>(s.begin(), s.end()));
    }
    // Takes byte offsets, not sectors. For example, slice(10 * 512, 10 * 512) returns sectors 10
    // to 19.
    std::vector<std::uint8_t> slice(std::uint64_t from, std::uint64_t length) const {
        return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(from + length)};
    }
    std::vector<std::uint8_t> bytes;
};

// Keeps every closed file in the order the engine reports them, so tests can check names and start
// sectors by position.
class RecordingListener : public CarveListener {
  public:
    void fileClosed(const CarvedFile& f) override { files.push_back(f); }
    std::vector<CarvedFile> files;
};

// The real file system, except that chosen names are refused (EACCES) and writes fail with
// ENOSPC once `spaceLeft` bytes have been written.
class FlakyOutput : public CarvedOutputFactory {
  public:
    std::set<std::string> deniedNames;
    // One budget for all files: each Limited holds a reference to this member, so bytes written to
    // any output count against it.
    std::uint64_t spaceLeft = UINT64_MAX;
    // Holds only the names the real factory actually created. Refused names and failed creates are
    // left out.
    std::vector<std::string> created;

    Status useDestination(const std::filesystem::path& folder) override {
        return real_.useDestination(folder);
    }
    Status makeFolder(const std::filesystem::path& folder) override {
        return real_.makeFolder(folder);
    }
    Result<std::unique_ptr<CarvedOutput>> create(const std::filesystem::path& path,
                                                 CreateMode mode) override {
        // Refuses the name before the real factory runs, so nothing is made on disk.
        if (deniedNames.count(path.filename().string()))
            return errnoError(EACCES, "cannot create " + path.string());
        auto inner = real_.create(path, mode);
        if (!inner) return inner.error();
        created.push_back(path.filename().string());
        // The output holds a reference to spaceLeft, so this factory must outlive every output it
        // hands out.
        return std::unique_ptr<CarvedOutput>(new Limited(std::move(inner.value()), spaceLeft));
    }
    bool exists(const std::filesystem::path& path) override { return real_.exists(path); }
    Status remove(const std::filesystem::path& path) override { return real_.remove(path); }
    Status removeEmptyFolder(const std::filesystem::path& path) override {
        return real_.removeEmptyFolder(path);
    }
    Status rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real_.rename(a, b);
    }
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path& f) override {
        return real_.freeBytes(f);
    }

  private:
    class Limited : public CarvedOutput {
      public:
        Limited(std::unique_ptr<CarvedOutput> inner, std::uint64_t& left)
            : inner_(std::move(inner)), left_(left) {}
        // When a write would pass the budget, the part that fits is still written, the budget
        // drops to 0 and the call fails with ENOSPC. For example, with 1000 bytes left a 4096-byte
        // write stores 1000 bytes. After that, any non-empty write writes nothing and fails.
        Status write(ByteSpan b) override {
            if (b.size() > left_) {
                (void)inner_->write(b.first(static_cast<std::size_t>(left_)));
                left_ = 0;
                return errnoError(ENOSPC, "cannot write");
            }
            left_ -= b.size();
            return inner_->write(b);
        }
        Status close() override { return inner_->close(); }

      private:
        std::unique_ptr<CarvedOutput> inner_;
        std::uint64_t& left_;
    };
    // Every operation except create's name check and the write budget goes straight to the real
    // POSIX file system.
    PosixOutputFactory real_;
};

// One carving pass or search over an in-memory disk into a temporary folder.
struct CarveBench {
    TempDir dir;
    MemoryOpener opener;
    RecordingReporter reporter;
    ScriptedDecisions decisions;
    FlakyOutput output;
    RecordingListener listener;
    CarveTypeTable types;
    std::stop_source stop;
    // Members are built in declaration order, so reporter, decisions and stop already exist when
    // job takes them.
    JobContext job{reporter, decisions, stop};

    // The disk is registered under the name "disk", which settings() and runTypedSearchFor use as
    // the drive path. The status of useDestination is discarded.
    explicit CarveBench(const Disk& disk) {
        opener.add("disk", disk.bytes);
        (void)output.useDestination(dir.path());
    }

    CarveSettings settings(CarveKind kind = CarveKind::Photo) {
        CarveSettings s;
        s.kind = kind;
        s.drivePath = "disk";
        // The range is in sectors, from the first sector up to an end that is not included. A
        // Disk(64) gives {0, 64}.
        s.range = {0, opener.bytes("disk").size() / 512};
        s.searchRoot = dir.path();
        return s;
    }
    std::filesystem::path general() const { return dir.path() / "General"; }
    std::filesystem::path omitted() const { return dir.path() / "Omitted"; }
};

// Appends `v` in little-endian order, as the carved formats' headers store their fields.
inline void appendLe16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    // Only the low 16 bits are stored, low byte first: 0x1234 gives 34 12.
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// 0x11223344 gives 44 33 22 11.
inline void appendLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    appendLe16(b, v & 0xFFFF);
    appendLe16(b, v >> 16);
}

// A JPEG of `scanBytes` entropy-coded bytes (0xFF stuffed) that its walker ends at EOI.
inline std::vector<std::uint8_t> walkablePhoto(std::size_t scanBytes, std::uint32_t seed) {
    // The header segments are SOI plus APP0/JFIF (20 bytes), DQT (4 + 65), SOF0 for 16x16 with one
    // component (13), DHT (4 + 20) and SOS (10). That is 136 bytes before the scan, and each
    // length field counts its own two bytes. The whole file is 138 bytes plus scanBytes plus one
    // per stuffed 0xFF.
    std::vector<std::uint8_t> j{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                                0,    1,    1,    0,    0, 1,  0,   1,   0,   0};
    j.insert(j.end(), {0xFF, 0xDB, 0, 67});
    j.resize(j.size() + 65, 1);
    j.insert(j.end(), {0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0});
    j.insert(j.end(), {0xFF, 0xC4, 0, 22});
    j.resize(j.size() + 20, 2);
    j.insert(j.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
    for (std::size_t i = 0; i < scanBytes; ++i) {
        // A linear congruential step. Bits 16..23 give the byte, so the same seed always gives the
        // same photo.
        seed = seed * 1103515245 + 12345;
        const auto b = static_cast<std::uint8_t>(seed >> 16);
        j.push_back(b);
        // Stuffing a 0 after each 0xFF means no scan byte pair forms a marker, so the only marker
        // after SOS is the closing EOI.
        if (b == 0xFF) j.push_back(0);
    }
    j.insert(j.end(), {0xFF, 0xD9});
    return j;
}

// A real camera file from the test images' raw folder.
inline std::vector<std::uint8_t> rawSample(const std::string& name) {
    return readFileBytes(std::filesystem::path(PELLORIN_TEST_IMAGE_SCRIPTS) / "raw" / name);
}

inline std::vector<std::uint8_t> fileBytes(const std::filesystem::path& p) {
    return readFileBytes(p);
}

}  // namespace pellorin::test

#include "carve/carve_search.h"

namespace pellorin::test {

// Searches the whole in-memory disk into the bench folder. The 1 ms retryPause keeps retries after
// read failures quick.
inline Result<CarveOutcome> runTypedSearchFor(CarveBench& b, const SignatureFiles& files,
                                              const std::vector<TypeListRow>& types,
                                              CarveKind kind = CarveKind::Video) {
    CarveRequest r;
    r.kind = kind;
    r.drivePath = "disk";
    r.range = {0, b.opener.bytes("disk").size() / 512};
    r.destination = b.dir.path().string();
    r.retryPause = std::chrono::milliseconds(1);
    r.wholeSectors = true;  // bare headers stand for the files
    return runTypedSearch(b.job, b.opener, b.output, r, files, types, &b.listener);
}

}  // namespace pellorin::test
