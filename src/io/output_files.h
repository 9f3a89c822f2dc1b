// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where recovered data is written: carved files, saved files, recovery logs. Every engine that
// writes creates its folders and files through this interface, so tests can make the
// destination fill up, refuse a name or hold a read-only folder without root.
//
// A destination is a folder the user chose; it is taken as it stands when it is named
// (useDestination). Everything below it is created without following links: a link planted
// in the destination afterwards (a "DCIM" link to another folder, an "IMG_0001.JPG" link to a
// file elsewhere) is refused or replaced, never written through.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "support/bytes.h"
#include "support/entry_times.h"
#include "support/result.h"

namespace pellorin {

class OutputFile {
  public:
    virtual ~OutputFile() = default;
    // Appends all of `bytes`; a short write is an error (ENOSPC, EIO), never silently dropped.
    virtual Status write(ByteSpan bytes) = 0;
    // Writes all of `bytes` at `offset` of what was written so far (an area read again later).
    // Outputs that can only append refuse it.
    virtual Status writeAt(std::uint64_t offset, ByteSpan bytes) {
        (void)offset;
        (void)bytes;
        return makeError(ErrorKind::Unsupported, "this output can only append");
    }
    // Gives the file the modification and access times of `times` (a missing one is left as it
    // is) and, where the destination keeps one, the creation time. Called after the last write.
    virtual Status setTimes(const EntryTimes& times) {
        (void)times;
        return Status::success();
    }
    // Closes the file; a delayed write error shows up here.
    virtual Status close() = 0;
};

enum class CreateMode {
    Replace,  // whatever file or link has the name is removed first (never written through)
    New,      // fails with EEXIST when anything has the name
    Append,   // an existing regular file is appended to; a link is refused
};

class OutputFiles {
  public:
    virtual ~OutputFiles() = default;
    // Names a folder the user chose (it may itself be reached through links). Paths given to
    // the other calls must lie below a named destination.
    virtual Status useDestination(const std::filesystem::path& folder) = 0;
    // Creates `folder` and its parents below the destination; an existing folder is fine, a
    // link in its place is refused with ELOOP.
    virtual Status makeFolder(const std::filesystem::path& folder) = 0;
    // A new file open for writing. A refused name fails with ErrorKind::PermissionDenied and
    // errno EACCES or EPERM; a missing folder with ENOENT.
    virtual Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path& path,
                                                       CreateMode mode = CreateMode::Replace) = 0;
    // True when a file, folder or link has this name (a link is not followed).
    virtual bool exists(const std::filesystem::path& path) = 0;
    // Removes a file (a half-written one, a temporary); a missing file is fine.
    virtual Status remove(const std::filesystem::path& path) = 0;
    // Removes `folder` when it is empty; a folder that holds anything, or is missing, stays
    // as it is and is not an error.
    virtual Status removeEmptyFolder(const std::filesystem::path& folder) {
        (void)folder;
        return Status::success();
    }
    // Gives a folder below the destination the times of `times`, as OutputFile::setTimes. Called
    // once everything inside it is written: a file made in a folder changes its times.
    virtual Status setFolderTimes(const std::filesystem::path& folder, const EntryTimes& times) {
        (void)folder;
        (void)times;
        return Status::success();
    }
    // Renames `from` to `to`, both below the destination (a completed temporary file).
    virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Bytes the folder's file system still takes, when known.
    virtual std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) = 0;
};

// The real file system, below destinations opened with folder descriptors.
std::unique_ptr<OutputFiles> makeLocalOutputFiles();

}  // namespace pellorin
