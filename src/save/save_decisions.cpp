// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/save_decisions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/output_names.h"
#include "support/text.h"

namespace pellorin {

namespace fs = std::filesystem;

namespace {

// lstat does not follow links, so a link, even a dangling one, counts as taken.
bool pathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Trailing slashes are dropped except for a lone "/", so "/a/b//" gives "b" and "/" gives "". A
// path with no slash is returned whole.
std::string lastComponent(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const auto slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

// An empty folder becomes "/".
std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

void SaveDecisionState::resetForNewJob() {
    collisionAnswer = 0;
    collisionAnswered = false;
    longPathApplyAll = false;
    longPathIgnoreAll = false;
    longPathBase.clear();
    nextSuffix.clear();
}

Status ChooseDestination(const std::string& folder) {
    // A folder name made only of whitespace is rejected before anything is created.
    if (trim(folder).empty()) return makeError(ErrorKind::InvalidArgument, kInvalidDestination);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // When ec is clear but the path is not a directory, the reason given is "not a folder".
    if (ec || !fs::is_directory(folder, ec))
        return makeError(ErrorKind::Io,
                         std::string(kInvalidDestination) + " (" + folder + ": " +
                             (ec ? ec.message() : "not a folder") + ")",
                         ec.value());
    // The probe proves that folders can be made here; a probe left over from an earlier
    // check does not block.
    const std::string probe = withSlash(folder) + "ddsave";
    // EEXIST counts as success, and the rmdir result is ignored. A leftover empty probe folder is
    // therefore removed, and anything else of that name stays.
    if (::mkdir(probe.c_str(), 0755) != 0 && errno != EEXIST) {
        const int err = errno;
        return makeError(
            ErrorKind::Io,
            std::string(kInvalidDestination) + " (" + folder + ": " + std::strerror(err) + ")",
            err);
    }
    ::rmdir(probe.c_str());
    return Status::success();
}

std::string renamedPath(const std::string& path, SaveDecisionState* state) {
    const auto slash = path.rfind('/');
    // The folder part keeps its trailing slash. nextSuffix is keyed by the whole original path.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto taken = [&](const std::string& p) {
        return state && state->exists ? state->exists(p) : pathExists(p);
    };
    unsigned long long n = 0;
    // After "a.jpg" resolves to suffix 3, the next call for "a.jpg" starts at 3. Once that file is
    // written, 3 is taken and the search moves on to 4.
    if (state)
        if (auto it = state->nextSuffix.find(path); it != state->nextSuffix.end()) n = it->second;
    for (;; ++n) {
        std::string candidate = folder + suffixedName(name, n);
        if (taken(candidate)) continue;
        // Names are only added during a save: the next search may start here.
        if (state) state->nextSuffix[path] = n;
        return candidate;
    }
}

std::string ResolveCollision(const std::string& path, SaveDecisionState& state,
                             Decisions& decisions, bool& stopRequested) {
    // When the name is free, the path is returned unchanged, with no question and no change to the
    // state.
    if (!(state.exists ? state.exists(path) : pathExists(path))) return path;
    using C = CollisionAnswerCode;
    const auto answer = static_cast<C>(state.collisionAnswer);
    // A stored answer without "All" (Overwrite, Skip or Rename) falls through, and the question is
    // asked again.
    if (state.collisionAnswered) {
        if (answer == C::SkipAll) return {};
        if (answer == C::RenameAll) return renamedPath(path, &state);
        if (answer == C::OverwriteAll) return path;
    }
    // The proposed name is found before asking, so the question can show it. This also advances
    // nextSuffix.
    const std::string proposed = renamedPath(path, &state);
    const CollisionAnswer a = decisions.nameCollision(path, proposed);
    C code = C::Skip;
    switch (a.choice) {
        case CollisionChoice::Overwrite:
            code = a.applyToAll ? C::OverwriteAll : C::Overwrite;
            break;
        case CollisionChoice::Skip:
            code = a.applyToAll ? C::SkipAll : C::Skip;
            break;
        case CollisionChoice::Rename:
            code = a.applyToAll ? C::RenameAll : C::Rename;
            break;
        case CollisionChoice::Cancel:
            // Cancel is stored as SkipAll, so later collisions in this job are skipped without a
            // question. stopRequested tells the caller to stop.
            code = C::SkipAll;
            stopRequested = true;
            break;
    }
    state.collisionAnswer = static_cast<int>(code);
    state.collisionAnswered = true;
    switch (code) {
        case C::Skip:
        case C::SkipAll:
            return {};
        case C::Rename:
        case C::RenameAll:
            return proposed;
        default:
            return path;
    }
}

LongPathOutcome DecideLongPath(const std::string& folder, SaveDecisionState& state,
                               Decisions& decisions) {
    LongPathOutcome out;
    // Once the apply-all flag is set, no question is asked, and the stored base or ignore-all is
    // reused.
    if (!state.longPathApplyAll) {
        const LongPathAnswer a = decisions.longPath(folder);
        switch (a.choice) {
            case LongPathChoice::Ignore:
                // An Ignore without forAllNext leaves the state as it was, so the next long path
                // asks again.
                if (a.forAllNext) state.longPathApplyAll = state.longPathIgnoreAll = true;
                return out;
            case LongPathChoice::MoveToMiscellaneous:
                state.longPathBase = withSlash(state.destination) + "PXT_Miscellaneous/";
                break;
            case LongPathChoice::BrowseAnotherPath:
                // An empty browsed folder ignores only this item and changes no state.
                if (trim(a.browsedFolder).empty()) return out;
                state.longPathBase = withSlash(a.browsedFolder);
                break;
        }
        // Any choice other than Ignore clears an earlier ignore-all.
        state.longPathIgnoreAll = false;
        if (a.forAllNext) state.longPathApplyAll = true;
    }
    if (state.longPathIgnoreAll || state.longPathBase.empty()) return out;
    out.ignore = false;
    // For example, base "/dest/PXT_Miscellaneous/" and folder "/dest/a/deep/name/" give
    // "/dest/PXT_Miscellaneous/name".
    out.placedFolder = state.longPathBase + lastComponent(folder);
    return out;
}

bool isLongPathError(int err) {
    // ENOENT is counted too, so a missing parent folder also leads to the long-path question.
    return err == ENAMETOOLONG || err == ENOENT;
}

}  // namespace pellorin
