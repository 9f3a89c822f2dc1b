#include "search/mode_dialogs.h"

namespace pellorin::gui {

CSearchDialog* makeSearchDialog(SearchMode mode, SearchEnvironment env, QWidget* parent) {
    switch (mode) {
        case SearchMode::Basic:
            return new CBasicSearch(std::move(env), parent);
        case SearchMode::Deep:
            return new CDeepSearch(std::move(env), parent);
        case SearchMode::Photo:
            return new CRawSearch(std::move(env), parent);
        case SearchMode::Video:
            return new CSigDuplicate("Video", std::move(env), parent);
        case SearchMode::Raw:
            return new CSigDuplicate("Raw", std::move(env), parent);
        case SearchMode::None:
            break;
    }
    return nullptr;
}

}  // namespace pellorin::gui
