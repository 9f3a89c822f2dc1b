// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Generated test images. Each tests/images/NAME.sh builds a folder with image.img (and for
// content checks expected/ and manifest.txt); the folder is cached in the build tree under a
// hash of the script, so an image is made once and remade only when its script changes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pellorin::test {

// The folder of a generated image; fails the current test (ADD_FAILURE) and returns an empty
// path when the script fails. `args` are passed to the script after the output folder.
std::filesystem::path imageDir(const std::string& script,
                               const std::vector<std::string>& args = {});
// imageDir(...) / "image.img".
std::string imagePath(const std::string& script, const std::vector<std::string>& args = {});

struct ManifestEntry {
    bool deleted = false;
    std::string path;  // relative, '/'-separated
    std::uint64_t size = 0;
};
std::vector<ManifestEntry> readManifest(const std::filesystem::path& dir);

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);

// Runs the pellorin CLI binary with `args`; captures stdout and stderr.
struct CliRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};
CliRun runCli(const std::vector<std::string>& args);

// Runs a shell command; returns its exit status and stdout.
CliRun runShell(const std::string& command);

// A fresh empty folder under the system temp dir, removed by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// A copy of `image` in `dir` to change, as sparse as the original (a large generated disk takes
// no more room than its data); fails the current test and returns an empty path when the copy
// cannot be made.
std::filesystem::path sparseCopy(const std::filesystem::path& image, const TempDir& dir,
                                 const std::string& name = "copy.img");

// Shell-quotes one argument.
std::string shellQuote(const std::string& s);

}  // namespace pellorin::test
