// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_medium.h"

#include "log/log_texts.h"
#include "support/text.h"

namespace pellorin {

// Matches the medium a log names against the volumes and disks attached now, comparing identity
// texts: "name|sectors" for volumes and "description|number" for disks. matchVolume and matchDisk
// first look for an exact identity, then fall back to the first entry with the same sector count
// or description. That fallback is reported as Moved, with a question for the user, and holdsLog
// can veto any candidate, its refusal being recorded. checkMedium picks the list by the saved
// form, asks through Decisions on a Moved match, and returns a pointer into the list it was given.
std::string volumeIdentity(std::string_view name, std::uint64_t sectors) {
    return std::string(name) + "|" + std::to_string(sectors);
}

// Splitting at the last bar lets a name that contains '|' keep it: "a|b|512" gives "a|b" and
// "512".
std::pair<std::string, std::string> splitIdentity(std::string_view identity) {
    const auto bar = identity.rfind('|');
    if (bar == std::string_view::npos) return {std::string(identity), std::string()};
    return {std::string(identity.substr(0, bar)), std::string(identity.substr(bar + 1))};
}

namespace {

// Whether `medium` may be taken; a refusal is noted in `m`.
bool holds(const HoldsLogFn& holdsLog, const AttachedMedium& medium, MediumMatch& m) {
    // Without a callback, every candidate is taken.
    if (!holdsLog || holdsLog(medium)) return true;
    // The flag stays set even if a later candidate is taken; checkMedium reads it only when the
    // match is Absent.
    m.refused = true;
    return false;
}

}  // namespace

MediumMatch matchVolume(const LogMedium& saved, const std::vector<AttachedMedium>& volumes,
                        const HoldsLogFn& holdsLog) {
    MediumMatch m;
    // The identity field of a logical medium holds the bare volume name, so the full key is
    // rebuilt here with the saved sector count.
    const std::string key = volumeIdentity(saved.identity, saved.sectorCount);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // A refused exact match does not end the search: a later volume with the same key, or the
        // size fallback, may still be taken.
        if (volumes[i].identity == key && holds(holdsLog, volumes[i], m)) {
            m.kind = MediumMatchKind::Same;
            m.index = i;
            return m;
        }
    }
    const std::string sectors = std::to_string(saved.sectorCount);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        // Only the count after the last bar is compared; the name may differ entirely.
        auto [name, count] = splitIdentity(volumes[i].identity);
        if (count != sectors || !holds(holdsLog, volumes[i], m)) continue;
        m.kind = MediumMatchKind::Moved;
        m.index = i;
        m.question = logtext::volumeMovedQuestion(saved.identity, name);
        return m;
    }
    return m;
}

MediumMatch matchDisk(const LogMedium& saved, const std::vector<AttachedMedium>& disks,
                      const HoldsLogFn& holdsLog) {
    MediumMatch m;
    // Both sides are trimmed, so whitespace around an identity does not prevent an exact match.
    const std::string wanted = trim(saved.identity);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (trim(disks[i].identity) == wanted && holds(holdsLog, disks[i], m)) {
            m.kind = MediumMatchKind::Same;
            m.index = i;
            return m;
        }
    }
    // The fallback ignores the disk number: any disk with the same trimmed description is offered
    // as moved.
    const std::string savedDescription = trim(splitIdentity(saved.identity).first);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const std::string description = splitIdentity(disks[i].identity).first;
        if (trim(description) != savedDescription || !holds(holdsLog, disks[i], m)) continue;
        m.kind = MediumMatchKind::Moved;
        m.index = i;
        m.question = logtext::diskMovedQuestion(savedDescription, disks[i].devicePath);
        return m;
    }
    return m;
}

// Always reports Moved with index 0 and does not check the named medium. The question names the
// user's medium by its volume name or its device path.
MediumMatch namedMediumMatch(const LogMedium& saved, const AttachedMedium& named) {
    MediumMatch m;
    m.kind = MediumMatchKind::Moved;
    if (saved.form == LogMediumForm::Logical) {
        m.question =
            logtext::volumeMovedQuestion(saved.identity, splitIdentity(named.identity).first);
    } else {
        m.question =
            logtext::diskMovedQuestion(trim(splitIdentity(saved.identity).first), named.devicePath);
    }
    return m;
}

bool isLoggedMedium(const LogMedium& saved, const NamedMedium& named) {
    if (saved.form == LogMediumForm::Logical) return named.sectors == saved.sectorCount;
    // Disks are logged as "description|number"; an image (or a device that told nothing) is
    // described by its absolute path, which says nothing about the medium once it is moved.
    const std::string savedDescription = trim(splitIdentity(saved.identity).first);
    // A description that starts with '/' is taken to be an image's absolute path, and is treated
    // as unknown.
    const bool savedKnown = !savedDescription.empty() && savedDescription.front() != '/';
    const bool namedKnown = !named.description.empty();
    // A known description against an unknown one is a mismatch. Two unknowns are accepted, since
    // nothing can tell them apart.
    if (savedKnown != namedKnown) return false;
    return !savedKnown || savedDescription == trim(named.description);
}

MediumCheck checkMedium(const LogMedium& saved, const std::vector<AttachedMedium>& volumes,
                        const std::vector<AttachedMedium>& disks, Decisions& decisions,
                        const HoldsLogFn& holdsLog) {
    const bool logical = saved.form == LogMediumForm::Logical;
    const auto& list = logical ? volumes : disks;
    const MediumMatch match =
        logical ? matchVolume(saved, list, holdsLog) : matchDisk(saved, list, holdsLog);
    MediumCheck check;
    switch (match.kind) {
        case MediumMatchKind::Absent:
            // Absent after a refusal means that a medium matched by identity, size or description
            // but failed holdsLog, so it is reported as Different.
            check.outcome =
                match.refused ? MediumCheckOutcome::Different : MediumCheckOutcome::Absent;
            break;
        case MediumMatchKind::Same:
            check.outcome = MediumCheckOutcome::Accepted;
            // The pointer aims into `list`, so the caller must keep that vector alive and
            // unchanged while using it.
            check.medium = &list[match.index];
            break;
        case MediumMatchKind::Moved:
            // moved is set whether or not the user accepts.
            check.moved = true;
            if (decisions.confirm({QuestionId::MediumMoved, match.question})) {
                check.outcome = MediumCheckOutcome::Accepted;
                check.medium = &list[match.index];
            } else {
                check.outcome = MediumCheckOutcome::Declined;
            }
            break;
    }
    return check;
}

}  // namespace pellorin
