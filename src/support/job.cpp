// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/job.h"

#include "support/error_log.h"

namespace pellorin {

void JobContext::reportFailure(const StepId& step, const std::string& detail) {
    ErrorReport report = makeErrorReport(step, mode_, detail);
    if (errorLog_) errorLog_->append(report);
    try {
        reporter_.errorReported(report);
    } catch (...) {
        // The reporting path never stops the program.
    }
}

}  // namespace pellorin
