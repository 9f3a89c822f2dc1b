// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Questions an engine asks the user while a job runs. The job's thread waits for the answer:
// the CLI answers from its flags or the terminal, the GUI shows a modal dialog, tests script it.

#include <string>

namespace pellorin {

// The medium stopped answering during a search.
enum class MediumRemovedAction { CancelSearching, RetryAndContinue };
struct MediumRemovedAnswer {
    MediumRemovedAction action = MediumRemovedAction::CancelSearching;
    bool applyUntilDone = false;  // "Apply this action until the searching completes"
};

// A file of the same name already exists in the destination.
enum class CollisionChoice { Overwrite, Rename, Skip, Cancel };
struct CollisionAnswer {
    CollisionChoice choice = CollisionChoice::Skip;
    bool applyToAll = false;  // "Apply the answer to all the files"
};

// A destination path is too long for the file system.
enum class LongPathChoice { Ignore, MoveToMiscellaneous, BrowseAnotherPath };
struct LongPathAnswer {
    LongPathChoice choice = LongPathChoice::Ignore;
    bool forAllNext = false;    // "Do this for all next conflicts."
    std::string browsedFolder;  // for BrowseAnotherPath: the folder the user picked
};

// The Yes/No questions of the engines. A front end that treats one of them specially goes by
// its id; `text` is what the user reads.
enum class QuestionId {
    Other,
    SwitchToDeepMode,   // a log of a Deep Search met by the Basic Search's loader
    SwitchToBasicMode,  // a log of a Basic Search met by the Deep Search's loader
    MediumMoved,        // the logged medium is attached elsewhere, or another one was named
};
struct Question {
    QuestionId id = QuestionId::Other;
    std::string text;
};

class Decisions {
  public:
    virtual ~Decisions() = default;

    // `drivePath` is the source that failed.
    virtual MediumRemovedAnswer mediumRemoved(const std::string& drivePath) = 0;
    // `existingPath` exists; `proposedRename` is what "Rename" would write instead.
    virtual CollisionAnswer nameCollision(const std::string& existingPath,
                                          const std::string& proposedRename) = 0;
    // `path` could not be created because it is too long or its folder is missing.
    virtual LongPathAnswer longPath(const std::string& path) = 0;
    // A Yes/No question with No as the default (moved medium, mode switch, ...).
    virtual bool confirm(const Question& question) = 0;
};

// Answers every question without asking: cancel on a removed medium, skip on collisions,
// ignore long paths, No to questions. The safe choice for unattended runs.
class NonInteractiveDecisions : public Decisions {
  public:
    MediumRemovedAnswer mediumRemoved(const std::string&) override { return {}; }
    CollisionAnswer nameCollision(const std::string&, const std::string&) override { return {}; }
    LongPathAnswer longPath(const std::string&) override { return {}; }
    bool confirm(const Question&) override { return false; }
};

}  // namespace pellorin
