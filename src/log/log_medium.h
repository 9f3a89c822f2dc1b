// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the medium a log was saved from among the media attached now. Linux device names
// move between plug-ins, so a volume of the same size or a disk of the same description under
// another name is offered to the user instead of being refused outright.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_format.h"
#include "support/decisions.h"

namespace pellorin {

// An attached volume or disk as the loader compares it: its identity text ("name|sectors" for
// a volume, "description|number" for a disk) and the path to read it through.
struct AttachedMedium {
    std::string identity;
    std::string devicePath;
};

// The identity text of a volume: its name, "|", its sector count in decimal.
std::string volumeIdentity(std::string_view name, std::uint64_t sectors);

// Splits an identity at its last "|" into the part before and the part after; without a "|"
// the whole text is the first part.
std::pair<std::string, std::string> splitIdentity(std::string_view identity);

enum class MediumMatchKind {
    Same,    // attached with the identity the log names
    Moved,   // attached under another name or number: ask before following it
    Absent,  // nothing attached matches
};

struct MediumMatch {
    MediumMatchKind kind = MediumMatchKind::Absent;
    std::size_t index = 0;  // into the attached list, for Same and Moved
    std::string question;   // for Moved: the question to put to the user
    bool refused = false;   // Absent: a medium matched by name or size but failed `holdsLog`
};

// Whether an attached medium holds what the log indexes (checkLoggedFileSystem); a medium that
// does not is never taken, however well its name or size matches.
using HoldsLogFn = std::function<bool(const AttachedMedium&)>;

// Logical form: the volume whose identity is "name|sectors", else the first volume of the same
// sector count.
MediumMatch matchVolume(const LogMedium& saved, const std::vector<AttachedMedium>& volumes,
                        const HoldsLogFn& holdsLog = {});
// Physical form: the disk whose identity equals the saved one (both trimmed), else the first
// disk whose description (before the last "|") equals the saved description.
MediumMatch matchDisk(const LogMedium& saved, const std::vector<AttachedMedium>& disks,
                      const HoldsLogFn& holdsLog = {});

// The moved-medium question for a medium the user named in place of the saved one.
MediumMatch namedMediumMatch(const LogMedium& saved, const AttachedMedium& named);

// A medium the user named as the one a log was saved from, with what is known of it.
struct NamedMedium {
    AttachedMedium medium;
    std::uint64_t sectors = 0;
    std::string description;  // "model serial" of a device; empty when it tells none
};

// Whether the named medium is the logged one: a volume of the logged size; a disk whose
// description equals the logged one where both are known (a disk logged under an image's path
// has none). A different medium is read only after the user says so.
bool isLoggedMedium(const LogMedium& saved, const NamedMedium& named);

enum class MediumCheckOutcome {
    Accepted,
    Declined,
    Absent,
    Different,  // attached under the logged name or size, but it holds another file system
};

struct MediumCheck {
    MediumCheckOutcome outcome = MediumCheckOutcome::Absent;
    const AttachedMedium* medium = nullptr;  // the medium to read, when Accepted
    bool moved = false;
};

// Matches the saved medium in the list for its form and asks through `decisions` when it moved.
MediumCheck checkMedium(const LogMedium& saved, const std::vector<AttachedMedium>& volumes,
                        const std::vector<AttachedMedium>& disks, Decisions& decisions,
                        const HoldsLogFn& holdsLog = {});

}  // namespace pellorin
