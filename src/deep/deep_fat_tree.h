// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last steps of the Deep Search's FAT path: the directories of each found file system are
// filtered into the Dir List, placed in the result tree under their parents (keyed by the file
// system, fsKey = low 32 bits of "Cluster0Start") and named from their parents' entries.

#include <cstdint>
#include <functional>

#include "deep/deep_records.h"
#include "results/records.h"
#include "support/job.h"

namespace pellorin {

class SearchState;
class SectorReader;

inline constexpr const char* kDeepFilterStatus = "Filter search results";
inline constexpr const char* kDeepAnalyzingFsStatus = "Analyzing file system...";
inline constexpr const char* kDeepArrangingStatus = "Arranging recoverd data";

// The FAT reader's parameter set for a found file system.
FsParams deepFsParams(const DeepFileSystem& fs);

// Makes the file system with this fsKey the session's current one (session.fsParams), so that
// listing and saving a folder of the Deep result read it with its own geometry. False when no
// "File System" row has the key.
bool selectDeepFileSystem(SearchState& session, std::uint32_t fsKey);

// Resolves a node's fsKey to the parameters of its file system, for ListContext::paramsForKey
// and SaveOptions::paramsForKey: with it, folders of several found file systems list and save
// in one tree. Taken from the "File System" store as it is now.
std::function<const FsParams*(std::uint32_t fsKey)> deepParamsResolver(const SearchState& session);

// Filters and places the directories of every row of the "File System" store, one file system
// after the other. DIR rows that no file system claimed are not placed.
void buildDeepFatTree(SearchState& session, JobContext& job, SectorReader& reader);

}  // namespace pellorin
