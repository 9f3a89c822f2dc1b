// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the Basic Search over an image held in memory (so tests can damage it first) and saves
// from it; checks saved files against an image's expected/ folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_error_log.h"
#include "save/listing.h"
#include "save/save_engine.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/memory_source.h"
#include "support/scripted.h"
#include "support/test_images.h"

namespace pellorin::test {

inline constexpr const char* kMemoryImage = "mem:image";

struct SearchedImage {
    std::shared_ptr<MemoryOpener> opener = std::make_shared<MemoryOpener>();
    std::unique_ptr<Session> session;
    RecordingReporter reporter;
    ScriptedDecisions decisions;
    BasicSearchOutcome outcome;

    std::vector<std::uint8_t>& bytes() { return opener->bytes(kMemoryImage); }

    // Loads `bytes` and searches the volume at [start, start + sectors) as `kind`.
    void search(std::vector<std::uint8_t> image, const std::string& kind, std::uint64_t start = 0,
                std::uint64_t sectors = 0, std::stop_source stop = {}) {
        opener->add(kMemoryImage, std::move(image));
        rerun(kind, start, sectors, std::move(stop));
    }
    void rerun(const std::string& kind, std::uint64_t start = 0, std::uint64_t sectors = 0,
               std::stop_source stop = {}) {
        session = std::make_unique<Session>(
            opener, std::make_shared<FileErrorLog>(std::filesystem::temp_directory_path() /
                                                   "pellorin-test-error-log.txt"));
        session->selection.drivePath = kMemoryImage;
        session->selection.fsKind = parseFsKind(kind);
        if (sectors == 0) sectors = bytes().size() / 512 - start;
        session->selection.range = {start, start + sectors};
        JobContext job = session->makeJob(reporter, decisions, stop);
        auto r = runBasicSearch(*session, job);
        ASSERT_TRUE(r.ok()) << r.error().message;
        outcome = *r;
    }

    // Saves the given tree paths (all of "Root" when empty) into `dest`.
    SaveCounters save(const std::string& dest, const std::vector<std::string>& paths = {},
                      bool* destinationFull = nullptr) {
        ResultTree& tree = session->tree;
        if (paths.empty()) {
            tree.setChecked(tree.ensureRootItem(), true);
        } else {
            for (const auto& p : paths) {
                TreeItemId it = tree.findByPath(p);
                EXPECT_NE(it, kNoTreeItem) << p;
                tree.setChecked(it, true);
            }
        }
        JobContext job = session->makeJob(reporter, decisions);
        SaveOptions options;
        options.destination = dest;
        options.readBlockBytes = 8192;  // small blocks exercise the block loop
        SaveJob saveJob(*session, job, options);
        auto r = saveJob.run(selectionFromChecks(tree));
        EXPECT_TRUE(r.ok());
        if (destinationFull) *destinationFull = saveJob.destinationFull();
        // Uncheck for the next save.
        tree.setChecked(tree.ensureRootItem(), false);
        return r.ok() ? *r : SaveCounters{};
    }
};

inline std::vector<std::uint8_t> loadImage(const std::string& script,
                                           const std::vector<std::string>& args = {}) {
    return readFileBytes(imagePath(script, args));
}

// Where a manifest file was saved: deleting overwrites the first byte of a short name, so each
// path component may begin with '_' instead. Empty when not found.
inline std::filesystem::path savedPath(const std::filesystem::path& dest, const std::string& rel) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= rel.size()) {
        std::size_t slash = rel.find('/', pos);
        if (slash == std::string::npos) slash = rel.size();
        parts.push_back(rel.substr(pos, slash - pos));
        pos = slash + 1;
    }
    for (unsigned mask = 0; mask < (1u << parts.size()); ++mask) {
        std::filesystem::path p = dest;
        for (std::size_t i = 0; i < parts.size(); ++i)
            p /= (mask & (1u << i)) ? "_" + parts[i].substr(1) : parts[i];
        if (std::filesystem::exists(p)) return p;
    }
    return {};
}

// Every manifest file (except `skip` paths) was saved byte-exact under `dest`.
inline void expectSavedByteExact(const std::filesystem::path& imageFolder,
                                 const std::filesystem::path& dest,
                                 const std::vector<std::string>& skip = {}) {
    for (const ManifestEntry& e : readManifest(imageFolder)) {
        if (std::find(skip.begin(), skip.end(), e.path) != skip.end()) continue;
        const auto saved = savedPath(dest, e.path);
        ASSERT_FALSE(saved.empty()) << e.path << " was not saved";
        EXPECT_EQ(readFileBytes(saved), readFileBytes(imageFolder / "expected" / e.path))
            << e.path << " differs";
    }
}

}  // namespace pellorin::test
