#include "search/carve_events.h"

namespace pellorin::gui {

GuiCarveListener::GuiCarveListener(QObject* parent) : QObject(parent) {
    qRegisterMetaType<ClosedFile>();
}

void GuiCarveListener::fileClosed(const CarvedFile& file) {
    ClosedFile f;
    f.extension = QString::fromStdString(file.extension);
    f.name = QString::fromStdString(file.name);
    f.path = QString::fromStdString(file.path.string());
    f.startSector = file.startSector;
    f.bytes = file.bytes;
    f.thorough = file.pass == CarvePassKind::Thorough;
    emit closed(f);
}

}  // namespace pellorin::gui
