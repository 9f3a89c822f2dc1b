// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output seam on the real file system, with faults a test chooses: folders in which no
// file may be created (a read-only folder), a destination that fills up after `spaceLeft`
// bytes, folders whose files' paths are too long (ENAMETOOLONG), and a count of the name
// look-ups the collision rules make.

#include <cerrno>
#include <set>
#include <string>

#include "platform/output_file.h"

namespace pellorin::test {

class FaultyOutput : public OutputFiles {
  public:
    std::set<std::string> readOnlyFolders;           // folder names, e.g. "100CAMRA"
    std::set<std::filesystem::path> tooLongFolders;  // whole paths of folders
    std::uint64_t spaceLeft = UINT64_MAX;
    std::uint64_t existsCalls = 0;
    std::uint64_t removed = 0;

    Status useDestination(const std::filesystem::path& f) override {
        return real_.useDestination(f);
    }
    Status makeFolder(const std::filesystem::path& f) override { return real_.makeFolder(f); }
    Result<std::unique_ptr<OutputFile>> create(const std::filesystem::path& path,
                                               CreateMode mode) override {
        if (readOnlyFolders.count(path.parent_path().filename().string()))
            return errnoError(EACCES, "cannot create " + path.string());
        if (tooLongFolders.count(path.parent_path()))
            return errnoError(ENAMETOOLONG, "cannot create " + path.string());
        auto inner = real_.create(path, mode);
        if (!inner) return inner.error();
        return std::unique_ptr<OutputFile>(new Limited(std::move(inner.value()), spaceLeft));
    }
    bool exists(const std::filesystem::path& p) override {
        ++existsCalls;
        return real_.exists(p);
    }
    Status remove(const std::filesystem::path& p) override {
        ++removed;
        return real_.remove(p);
    }
    Status rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
        return real_.rename(a, b);
    }
    std::optional<std::uint64_t> freeBytes(const std::filesystem::path&) override {
        return std::nullopt;  // the fill-up shows while writing, as on a real card reader
    }

  private:
    class Limited : public OutputFile {
      public:
        Limited(std::unique_ptr<OutputFile> inner, std::uint64_t& left)
            : inner_(std::move(inner)), left_(left) {}
        Status write(ByteSpan b) override {
            if (b.size() > left_) {
                (void)inner_->write(b.first(static_cast<std::size_t>(left_)));
                left_ = 0;
                return errnoError(ENOSPC, "cannot write");
            }
            left_ -= b.size();
            return inner_->write(b);
        }
        Status writeAt(std::uint64_t offset, ByteSpan b) override {
            return inner_->writeAt(offset, b);
        }
        Status close() override { return inner_->close(); }

      private:
        std::unique_ptr<OutputFile> inner_;
        std::uint64_t& left_;
    };
    PosixOutputFactory real_;
};

}  // namespace pellorin::test
