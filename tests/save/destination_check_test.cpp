// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/destination_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pellorin {
namespace {

namespace fs = std::filesystem;

TEST(DestinationCheck, ReadyMissingFilePermissionAndReadOnly) {
    // The folder name carries the process id so runs in separate processes do not share it;
    // remove_all first clears anything an earlier run with the same id left behind.
    const fs::path dir =
        fs::temp_directory_path() / ("pellorin-dest-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    EXPECT_EQ(checkDestinationFolder(dir.string()).state, DestinationState::Ready);
    // A path two levels below an existing folder reports Missing rather than an error, so the
    // check does not require the parent to exist yet.
    EXPECT_EQ(checkDestinationFolder((dir / "new" / "deeper").string()).state,
              DestinationState::Missing);
    std::ofstream(dir / "file") << "x";
    EXPECT_EQ(checkDestinationFolder((dir / "file").string()).state, DestinationState::NotAFolder);
    // A path that would pass through a regular file is NotAFolder as well, not Missing.
    EXPECT_EQ(checkDestinationFolder((dir / "file" / "below").string()).state,
              DestinationState::NotAFolder);

    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_EQ(checkDestinationFolder((dir / "locked").string()).state,
                  DestinationState::PermissionDenied);
        EXPECT_EQ(checkDestinationFolder((dir / "locked" / "sub").string()).state,
                  DestinationState::PermissionDenied);
    }
    // Owner permissions are restored before the final remove_all, leaving the locked folder like
    // the rest of the tree.
    fs::permissions(dir / "locked", fs::perms::owner_all);
    // No read-only mount is made here: the DestinationCheck is built by hand so only the message
    // text is tested.
    const DestinationCheck ro{DestinationState::ReadOnlyFileSystem, {}};
    EXPECT_NE(destinationProblemText(ro, "/media/card").find("read-only"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace pellorin
