// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_decisions.h"

#include <istream>
#include <ostream>
#include <string>

#include "args.h"
#include "disk/medium_removed.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

// The match is exact and case-sensitive, so "Skip" or " skip" gives nothing.
std::optional<CollisionPolicy> parseCollisionPolicy(const std::string& text) {
    if (text == "ask") return CollisionPolicy::Ask;
    if (text == "overwrite") return CollisionPolicy::Overwrite;
    if (text == "skip") return CollisionPolicy::Skip;
    if (text == "rename") return CollisionPolicy::Rename;
    return std::nullopt;
}

// A missing --collisions option means Ask. Any other text that parseCollisionPolicy rejects stops
// the command with a usage error.
CollisionPolicy collisionPolicyOption(const std::optional<std::string>& value) {
    if (!value) return CollisionPolicy::Ask;
    auto p = parseCollisionPolicy(*value);
    if (!p) throw UsageError("--collisions takes ask, overwrite, skip or rename");
    return *p;
}

std::string CliDecisions::ask(const std::string& prompt) {
    // The prompt goes to the error stream and is flushed so that it shows before getline blocks.
    // The read line is trimmed, so " r " counts as "r". On end of input the empty string comes
    // back, and each caller treats that as its cancelling answer.
    err_ << escapeEachLine(prompt) << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return {};
    return trim(line);
}

MediumRemovedAnswer CliDecisions::mediumRemoved(const std::string& drivePath) {
    err_ << "\n"
         << kMediumRemovedTitle << " (" << escapeControlCharacters(drivePath) << ")\n"
         << kMediumRemovedText << "\n"
         << kMediumRemovedAdvice << "\n";
    // The notice is printed either way; only the choice depends on a terminal. An empty answer or
    // end of input cancels, and any unknown answer asks again. Only "a" sets the second field,
    // which means retry every time without asking.
    if (!interactive_) return {MediumRemovedAction::CancelSearching, false};
    for (;;) {
        std::string a = ask("[c] Cancel Searching, [r] Retry and Continue..., [a] retry always: ");
        if (a.empty() || a == "c") return {MediumRemovedAction::CancelSearching, false};
        if (a == "r") return {MediumRemovedAction::RetryAndContinue, false};
        if (a == "a") return {MediumRemovedAction::RetryAndContinue, true};
    }
}

CollisionAnswer CliDecisions::nameCollision(const std::string& existingPath,
                                            const std::string& proposedRename) {
    // A fixed policy answers at once with "for all" set, so no question is printed for any later
    // collision either.
    switch (collisions_) {
        case CollisionPolicy::Overwrite:
            return {CollisionChoice::Overwrite, true};
        case CollisionPolicy::Skip:
            return {CollisionChoice::Skip, true};
        case CollisionPolicy::Rename:
            return {CollisionChoice::Rename, true};
        case CollisionPolicy::Ask:
            break;
    }
    if (!interactive_) return {CollisionChoice::Rename, true};
    err_ << "There is already a file with the same name in destination path.\nFile : "
         << escapeControlCharacters(existingPath)
         << "\nNew File : " << escapeControlCharacters(proposedRename) << "\n";
    for (;;) {
        std::string a =
            ask("[o] Overwrite, [r] Rename, [s] Skip, [c] Cancel (upper case: for all files): ");
        if (a.empty()) return {CollisionChoice::Cancel, false};
        // A capital first letter means the choice applies to every later file. OR-ing with 0x20
        // lowercases an ASCII letter ('O', 0x4F, becomes 'o', 0x6F). Only the first character is
        // looked at, so "over" counts as 'o'. Anything else loops.
        bool all = a[0] >= 'A' && a[0] <= 'Z';
        char c = static_cast<char>(a[0] | 0x20);
        if (c == 'o') return {CollisionChoice::Overwrite, all};
        if (c == 'r') return {CollisionChoice::Rename, all};
        if (c == 's') return {CollisionChoice::Skip, all};
        if (c == 'c') return {CollisionChoice::Cancel, all};
    }
}

LongPathAnswer CliDecisions::longPath(const std::string& path) {
    if (!interactive_) return {LongPathChoice::MoveToMiscellaneous, true, {}};
    err_ << "Destination Path is too long.\n" << escapeControlCharacters(path) << "\n";
    for (;;) {
        std::string a =
            ask("[i] Ignore, [m] Move to PXT_Miscellaneous Folder, [b] Browse another Path "
                "(upper case: for all next conflicts): ");
        if (a.empty()) return {LongPathChoice::Ignore, false, {}};
        bool all = a[0] >= 'A' && a[0] <= 'Z';
        char c = static_cast<char>(a[0] | 0x20);
        if (c == 'i') return {LongPathChoice::Ignore, all, {}};
        if (c == 'm') return {LongPathChoice::MoveToMiscellaneous, all, {}};
        // An empty folder answer goes back to the main prompt instead of choosing anything. At end
        // of input, that next prompt is empty too and gives Ignore.
        if (c == 'b') {
            std::string folder = ask("Folder: ");
            if (!folder.empty()) return {LongPathChoice::BrowseAnotherPath, all, folder};
        }
    }
}

bool CliDecisions::confirm(const Question& q) {
    const std::string& question = q.text;
    if (!interactive_) {
        err_ << escapeEachLine(question) << " [answered No: no terminal]\n";
        return false;
    }
    std::string a = ask(question + " [y/N] ");
    // Only "y", "Y" and "yes" count as yes; "YES", an empty answer or end of input is No.
    return a == "y" || a == "Y" || a == "yes";
}

}  // namespace pellorin::cli
