// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output seam on the local file system. Each destination is opened once as a folder
// descriptor; folders and files below it are made with mkdirat/openat relative to it, each
// folder opened O_DIRECTORY|O_NOFOLLOW and each new file O_EXCL|O_NOFOLLOW, so a link planted
// in the destination is never followed. Writes loop over short writes; close() is checked.

#include <string>
#include <vector>

#include "io/output_files.h"

namespace pellorin {

class PosixOutputFactory : public OutputFiles {
  public:
    PosixOutputFactory() = default;
    // Names `destination` at once (see useDestination); a failure shows at the first call.
    explicit PosixOutputFactory(const std::filesystem::path& destination);
    ~PosixOutputFactory() override;
    PosixOutputFactory(const PosixOutputFactory&) = delete;
    PosixOutputFactory& operator=(const PosixOutputFactory&) = delete;

    Status useDestination(const std::filesystem::path& folder) override;
    Status makeFolder(const std::filesystem::path& folder) override;
    Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path& path,
                                               CreateMode mode = CreateMode::Replace) override;
    bool exists(const std::filesystem::path& path) override;
    Status remove(const std::filesystem::path& path) override;
    Status removeEmptyFolder(const std::filesystem::path& folder) override;
    Status setFolderTimes(const std::filesystem::path& folder, const EntryTimes& times) override;
    Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path& folder) override;

  private:
    struct Root {
        std::filesystem::path path;  // lexically normal, absolute
        int fd = -1;
    };
    struct Place;
    // The folder `folder` opened below its destination (made when `make`), as an owned fd.
    Result<int> openFolder(const std::filesystem::path& folder, bool make);
    // The opened parent folder of `path` and the last name.
    Result<Place> placeOf(const std::filesystem::path& path);

    std::vector<Root> roots_;
    // The folder opened last (saves write many files into one folder): its path and fd.
    std::filesystem::path lastFolder_;
    int lastFd_ = -1;
    std::optional<Error> rootError_;
};

}  // namespace pellorin
