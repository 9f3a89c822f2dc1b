// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/scripted.h"

namespace pellorin::test {

namespace {
// Pops the next scripted answer, or returns the fallback once the script runs out, so unscripted
// questions get a default answer.
template <class T>
T next(std::deque<T>& q, T fallback) {
    if (q.empty()) return fallback;
    T v = q.front();
    q.pop_front();
    return v;
}
}  // namespace

// Each question is logged in asked in call order, so a test can check which questions were posed
// and when.
MediumRemovedAnswer ScriptedDecisions::mediumRemoved(const std::string& path) {
    asked.push_back("medium:" + path);
    return next(mediumAnswers, MediumRemovedAnswer{});
}
CollisionAnswer ScriptedDecisions::nameCollision(const std::string& existing, const std::string&) {
    asked.push_back("collision:" + existing);
    return next(collisionAnswers, CollisionAnswer{});
}
LongPathAnswer ScriptedDecisions::longPath(const std::string& path) {
    asked.push_back("longpath:" + path);
    return next(longPathAnswers, LongPathAnswer{});
}
// An unscripted confirm answers false.
bool ScriptedDecisions::confirm(const Question& question) {
    asked.push_back("confirm:" + question.text);
    questionIds.push_back(question.id);
    return next(confirmAnswers, false);
}

}  // namespace pellorin::test
