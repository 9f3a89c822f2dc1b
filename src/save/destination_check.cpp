// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/destination_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pellorin {

namespace fs = std::filesystem;

namespace {

// Whether files can be made in the existing folder `folder`.
DestinationCheck writable(const std::string& folder) {
    // A failing statvfs is not reported. The access test below then decides.
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0)
        return {DestinationState::ReadOnlyFileSystem, {}};
    // Both write and search permission are needed to create entries in a folder. access checks
    // them for the real user ID.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) return {};
    // errno is saved at once, so the comparisons and strerror below all see the value from access.
    const int err = errno;
    if (err == EROFS) return {DestinationState::ReadOnlyFileSystem, {}};
    if (err == EACCES || err == EPERM) return {DestinationState::PermissionDenied, {}};
    return {DestinationState::Unusable, std::strerror(err)};
}

}  // namespace

// An existing writable folder gives Ready. A missing path gives the result for its nearest
// existing ancestor, with Ready turned into Missing.
DestinationCheck checkDestinationFolder(const std::string& folder) {
    if (folder.empty()) return {DestinationState::Unusable, "no folder was given"};
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return {DestinationState::NotAFolder, {}};
        return writable(folder);
    }
    // EACCES here means search permission is denied on some element of the path.
    if (errno == EACCES) return {DestinationState::PermissionDenied, {}};
    // ENOTDIR counts as missing, so the walk reaches the file in the path. For example,
    // "/home/u/notes.txt/out" stops at notes.txt and gives NotAFolder.
    if (errno != ENOENT && errno != ENOTDIR)
        return {DestinationState::Unusable, std::strerror(errno)};
    // Missing: it can be made when its nearest existing parent takes new folders. The walk
    // ends at the root, at most one step per path element.
    fs::path parent = fs::path(folder).lexically_normal().parent_path();
    // A relative single name such as "out" has an empty parent, so the loop does not run. The
    // result is Missing with no writability test.
    for (int steps = 0; steps < 4096 && !parent.empty(); ++steps) {
        if (::stat(parent.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return {DestinationState::NotAFolder, {}};
            DestinationCheck c = writable(parent.string());
            if (c.state == DestinationState::Ready) c.state = DestinationState::Missing;
            return c;
        }
        // The parent of the root is the root itself ("/" gives "/"), so this test ends the walk
        // there.
        if (parent == parent.parent_path()) break;
        parent = parent.parent_path();
    }
    return {DestinationState::Missing, {}};
}

// Ready and Missing have nothing to explain and give an empty string.
std::string destinationProblemText(const DestinationCheck& check, const std::string& folder) {
    switch (check.state) {
        case DestinationState::NotAFolder:
            return "\"" + folder +
                   "\" is a file, not a folder. Please choose a folder for the recovered data.";
        case DestinationState::PermissionDenied:
            return "You are not allowed to write in \"" + folder +
                   "\" (permission denied). Please choose a folder of your own on another drive, "
                   "for example in your home folder or on an external disk.";
        case DestinationState::ReadOnlyFileSystem:
            return "\"" + folder +
                   "\" lies on a read-only file system (a write-protected card or disk, or a "
                   "disc), so nothing can be saved there. Please choose a folder on another, "
                   "writable drive.";
        case DestinationState::Unusable:
            return "The recovered data cannot be saved in \"" + folder + "\" (" + check.detail +
                   "). Please choose another folder.";
        case DestinationState::Ready:
        case DestinationState::Missing:
            break;
    }
    return {};
}

std::string createDestinationQuestion(const std::string& folder) {
    return "The folder \"" + folder + "\" does not exist yet.\n\nDo you want to create it?";
}

}  // namespace pellorin
