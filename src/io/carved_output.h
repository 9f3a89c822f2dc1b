#pragma once
// Where carved files are written. The pass creates folders and files through this interface so
// tests can make the destination fill up or refuse a name.

#include <filesystem>
#include <memory>

#include "support/bytes.h"
#include "support/result.h"

namespace pellorin {

class CarvedOutput {
  public:
    virtual ~CarvedOutput() = default;
    // Appends all of `bytes`; a short write is an error (ENOSPC, EIO), never silently dropped.
    virtual Status write(ByteSpan bytes) = 0;
    // Closes the file; a delayed write error shows up here.
    virtual Status close() = 0;
};

class CarvedOutputFactory {
  public:
    virtual ~CarvedOutputFactory() = default;
    // Creates `folder` and its parents; an existing folder is fine.
    virtual Status makeFolder(const std::filesystem::path& folder) = 0;
    // Replaces any file at `path` with a new empty one open for writing. A refused name fails
    // with ErrorKind::PermissionDenied and errno EACCES or EPERM.
    virtual Result<std::unique_ptr<CarvedOutput>> create(const std::filesystem::path& path) = 0;
};

}  // namespace pellorin
