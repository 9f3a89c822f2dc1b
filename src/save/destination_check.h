// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What stands in the way of writing into a destination folder the user picked, in words the
// user can act on: a folder that does not exist yet (to be created after asking), a folder the
// user may not write in, a read-only file system. Carving writes its finds at once, so this is
// checked when the folder is chosen, before anything is scanned.

#include <string>

namespace pellorin {

enum class DestinationState {
    Ready,
    Missing,             // does not exist; its nearest existing parent allows creating it
    NotAFolder,          // a file has that name
    PermissionDenied,    // the user may not write there (or create it there)
    ReadOnlyFileSystem,  // mounted read-only (a write-protected card, a CD)
    Unusable,            // any other reason, in `detail`
};

struct DestinationCheck {
    DestinationState state = DestinationState::Ready;
    std::string detail;  // the system's reason, for Unusable
};

DestinationCheck checkDestinationFolder(const std::string& folder);

// The explanation shown for a state other than Ready and Missing.
std::string destinationProblemText(const DestinationCheck& check, const std::string& folder);

// The question asked before a missing destination is created.
std::string createDestinationQuestion(const std::string& folder);

}  // namespace pellorin
