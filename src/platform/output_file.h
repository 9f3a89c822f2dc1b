#pragma once
// Carved files on the local file system: open(O_CREAT|O_TRUNC) after removing an old file of
// the same path, write() in a loop that reports short writes, close() checked.

#include "carve/carved_output.h"

namespace pellorin {

class PosixOutputFactory : public CarvedOutputFactory {
  public:
    Status makeFolder(const std::filesystem::path& folder) override;
    Result<std::unique_ptr<CarvedOutput>> create(const std::filesystem::path& path) override;
};

}  // namespace pellorin
