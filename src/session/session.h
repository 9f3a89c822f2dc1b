// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The search state of one window or CLI run, with the platform's opener and error log as
// defaults. The front ends and the job-level entry points (basic_search.h, deep_search.h) take
// a Session; the engines below take the SearchState it is.

#include <memory>

#include "results/search_state.h"

namespace pellorin {

// One Session per search window (or per CLI run); there is no process-wide mutable state.
class Session : public SearchState {
  public:
    // `opener` defaults to the platform's read-only file and device opener; `errorLog` to the
    // user's state folder.
    explicit Session(std::shared_ptr<SourceOpener> opener = nullptr,
                     std::shared_ptr<ErrorLog> errorLog = nullptr);
};

}  // namespace pellorin
