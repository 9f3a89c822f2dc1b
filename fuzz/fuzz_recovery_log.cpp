// Feeds arbitrary bytes to the recovery log reader. A log comes from wherever the user found
// it, so any input must end in a clean refusal: no crash, no hang, no allocation beyond what
// the input holds. A log that is accepted must also write back to bytes that read the same way.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "log/log_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pellorin;
    auto decoded = decodeRecoveryLog(ByteSpan(data, size));
    if (!decoded.ok()) return 0;

    // One write normalises (names made line-safe, the root text, the sorted flag); from then on
    // reading and writing must be stable.
    const std::string once = encodeRecoveryLog(*decoded);
    auto again = decodeRecoveryLog(
        ByteSpan(reinterpret_cast<const std::uint8_t*>(once.data()), once.size()));
    if (!again.ok()) std::abort();
    if (encodeRecoveryLog(*again) != once) std::abort();
    return 0;
}
