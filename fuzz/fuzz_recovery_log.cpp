// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the recovery log reader. A log comes from wherever the user found
// it, so any input must end in a clean refusal: no crash, no hang, no allocation beyond what
// the input holds. A log that is accepted must also write back to bytes that read the same way,
// and must load into a session (the tree rebuilt through the result model) whose result saves
// as a readable log again.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "log/log_format.h"
#include "log/log_session.h"
#include "platform/file_error_log.h"
#include "session/session.h"
#include "support/error_log.h"

namespace {

pellorin::ByteSpan spanOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    auto decoded = decodeRecoveryLog(ByteSpan(data, size));
    if (!decoded.ok()) return 0;

    // One write normalises (names made line-safe, the root text, the sorted flag); from then on
    // reading and writing must be stable.
    const std::string once = encodeRecoveryLog(*decoded);
    auto again = decodeRecoveryLog(spanOf(once));
    if (!again.ok()) std::abort();
    if (encodeRecoveryLog(*again) != once) std::abort();

    // Loaded into a session: the error log goes nowhere, nothing is read from a medium.
    static Session session(nullptr, std::make_shared<FileErrorLog>("/dev/null"));
    restoreSession(*decoded, "/dev/null", session);
    LogSourceInfo source;
    source.sourceKind = decoded->header.sourceKind;
    source.volumeName = decoded->medium.identity;
    const std::string resaved = encodeRecoveryLog(recoveryLogFromSession(session, source));
    if (!decodeRecoveryLog(spanOf(resaved)).ok()) std::abort();
    return 0;
}
