#include "search/engine_hooks.h"

namespace pellorin::gui {

const ScanEngine& EngineHooks::scanFor(SearchMode mode) const {
    static const ScanEngine kNone;
    switch (mode) {
        case SearchMode::Basic: return basic;
        case SearchMode::Deep: return deep;
        case SearchMode::Photo: return photo;
        case SearchMode::Video: return video;
        case SearchMode::Raw: return raw;
        case SearchMode::None: break;
    }
    return kNone;
}

EngineHooks defaultEngineHooks() {
    // The scan engines join here as they become part of the build.
    return EngineHooks{};
}

}  // namespace pellorin::gui
