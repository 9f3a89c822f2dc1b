// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the command line answers the engines' questions: from its flags, or by asking on the
// terminal when one is attached and the flags say "ask".

#include <iosfwd>
#include <optional>

#include "support/decisions.h"

namespace pellorin::cli {

enum class CollisionPolicy { Ask, Overwrite, Skip, Rename };

// Parses "ask|overwrite|skip|rename"; nothing when unknown.
std::optional<CollisionPolicy> parseCollisionPolicy(const std::string& text);
// The value of a command's --collisions option (Ask when absent); throws UsageError when it is
// not one of the four.
CollisionPolicy collisionPolicyOption(const std::optional<std::string>& value);

class CliDecisions : public Decisions {
  public:
    // Without a terminal the questions get their unattended answers: cancel a search whose
    // medium vanished, the collision policy (Ask becomes Rename, which loses nothing), long
    // paths moved under PXT_Miscellaneous, No to questions.
    CliDecisions(std::istream& in, std::ostream& err, bool interactive,
                 CollisionPolicy collisions = CollisionPolicy::Ask)
        : in_(in), err_(err), interactive_(interactive), collisions_(collisions) {}

    MediumRemovedAnswer mediumRemoved(const std::string& drivePath) override;
    CollisionAnswer nameCollision(const std::string& existingPath,
                                  const std::string& proposedRename) override;
    LongPathAnswer longPath(const std::string& path) override;
    bool confirm(const Question& question) override;

  private:
    // Shows `prompt` and reads one line; empty on end of input.
    std::string ask(const std::string& prompt);

    std::istream& in_;
    std::ostream& err_;
    bool interactive_;
    CollisionPolicy collisions_;
};

}  // namespace pellorin::cli
