// SPDX-License-Identifier: GPL-3.0-or-later
#include "search/carve_events.h"

#include "carve/carve_outcome_notes.h"

namespace pellorin::gui {

// Gathers each file the carving engine reports closed, converted to Qt strings, into a
// mutex-guarded pending list and asks CoalescedDelivery to run deliver later. deliver takes the
// whole list in one swap and emits it through closed.
GuiCarveListener::GuiCarveListener(QObject* parent)
    : QObject(parent), delivery_(this, [this] { deliver(); }) {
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
    f.note = QString::fromStdString(carvedFileNote(file));
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(f));
    }
    delivery_.post();
}

void GuiCarveListener::deliver() {
    QList<ClosedFile> batch;
    {
        std::lock_guard lock(mutex_);
        // The swap keeps the lock short. Files closed after it start the next batch.
        batch.swap(pending_);
    }
    if (!batch.isEmpty()) emit closed(batch);
}

}  // namespace pellorin::gui
