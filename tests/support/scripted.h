// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scripted answers and a recording reporter for engine tests.

#include <deque>
#include <string>
#include <vector>

#include "support/decisions.h"
#include "support/job.h"

namespace pellorin::test {

class ScriptedDecisions : public Decisions {
  public:
    std::deque<MediumRemovedAnswer> mediumAnswers;
    std::deque<CollisionAnswer> collisionAnswers;
    std::deque<LongPathAnswer> longPathAnswers;
    std::deque<bool> confirmAnswers;
    std::vector<std::string> asked;       // every question, in order, prefixed with its kind
    std::vector<QuestionId> questionIds;  // the ids of the confirm questions, in order

    MediumRemovedAnswer mediumRemoved(const std::string& path) override;
    CollisionAnswer nameCollision(const std::string& existing, const std::string& rename) override;
    LongPathAnswer longPath(const std::string& path) override;
    bool confirm(const Question& question) override;
};

class RecordingReporter : public JobReporter {
  public:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progressCalls;
    std::vector<std::string> statuses;
    std::vector<std::string> notices;
    std::vector<ErrorReport> errors;

    void progress(std::uint64_t done, std::uint64_t total) override {
        progressCalls.emplace_back(done, total);
    }
    void status(const std::string& t) override { statuses.push_back(t); }
    void notice(const std::string& t) override { notices.push_back(t); }
    void errorReported(const ErrorReport& r) override { errors.push_back(r); }
};

}  // namespace pellorin::test
