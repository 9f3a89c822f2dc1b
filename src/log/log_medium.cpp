// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_medium.h"

#include "log/log_texts.h"
#include "support/text.h"

namespace pellorin {

std::string volumeIdentity(std::string_view name, std::uint64_t sectors) {
    return std::string(name) + "|" + std::to_string(sectors);
}

std::pair<std::string, std::string> splitIdentity(std::string_view identity) {
    const auto bar = identity.rfind('|');
    if (bar == std::string_view::npos) return {std::string(identity), std::string()};
    return {std::string(identity.substr(0, bar)), std::string(identity.substr(bar + 1))};
}

MediumMatch matchVolume(const LogMedium& saved, const std::vector<AttachedMedium>& volumes) {
    MediumMatch m;
    const std::string key = volumeIdentity(saved.identity, saved.sectorCount);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (volumes[i].identity == key) {
            m.kind = MediumMatchKind::Same;
            m.index = i;
            return m;
        }
    }
    const std::string sectors = std::to_string(saved.sectorCount);
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        auto [name, count] = splitIdentity(volumes[i].identity);
        if (count != sectors) continue;
        m.kind = MediumMatchKind::Moved;
        m.index = i;
        // Drive letters are two characters; Linux names are whole device or mount names, so
        // the question names them in full.
        m.question = logtext::volumeMovedQuestion(saved.identity, name);
        return m;
    }
    return m;
}

MediumMatch matchDisk(const LogMedium& saved, const std::vector<AttachedMedium>& disks) {
    MediumMatch m;
    const std::string wanted = trim(saved.identity);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        if (trim(disks[i].identity) == wanted) {
            m.kind = MediumMatchKind::Same;
            m.index = i;
            return m;
        }
    }
    auto [savedDescription, savedNumber] = splitIdentity(saved.identity);
    savedDescription = trim(savedDescription);
    for (std::size_t i = 0; i < disks.size(); ++i) {
        auto [description, number] = splitIdentity(disks[i].identity);
        if (trim(description) != savedDescription) continue;
        m.kind = MediumMatchKind::Moved;
        m.index = i;
        m.question = logtext::diskMovedQuestion(trim(savedNumber), trim(number));
        return m;
    }
    return m;
}

MediumMatch namedMediumMatch(const LogMedium& saved, const AttachedMedium& named) {
    MediumMatch m;
    m.kind = MediumMatchKind::Moved;
    auto [name, number] = splitIdentity(named.identity);
    if (saved.form == LogMediumForm::Logical) {
        m.question = logtext::volumeMovedQuestion(saved.identity, name);
    } else {
        m.question =
            logtext::diskMovedQuestion(trim(splitIdentity(saved.identity).second), trim(number));
    }
    return m;
}

bool isLoggedMedium(const LogMedium& saved, const NamedMedium& named) {
    if (saved.form == LogMediumForm::Logical) return named.sectors == saved.sectorCount;
    // Disks are logged as "description|number"; an image (or a device that told nothing) is
    // described by its absolute path, which says nothing about the medium once it is moved.
    const std::string savedDescription = trim(splitIdentity(saved.identity).first);
    const bool savedKnown = !savedDescription.empty() && savedDescription.front() != '/';
    const bool namedKnown = !named.description.empty();
    if (savedKnown != namedKnown) return false;
    return !savedKnown || savedDescription == trim(named.description);
}

MediumCheck checkMedium(const LogMedium& saved, const std::vector<AttachedMedium>& volumes,
                        const std::vector<AttachedMedium>& disks, Decisions& decisions) {
    const bool logical = saved.form == LogMediumForm::Logical;
    const auto& list = logical ? volumes : disks;
    const MediumMatch match = logical ? matchVolume(saved, list) : matchDisk(saved, list);
    MediumCheck check;
    switch (match.kind) {
        case MediumMatchKind::Absent:
            check.outcome = MediumCheckOutcome::Absent;
            break;
        case MediumMatchKind::Same:
            check.outcome = MediumCheckOutcome::Accepted;
            check.medium = &list[match.index];
            break;
        case MediumMatchKind::Moved:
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
