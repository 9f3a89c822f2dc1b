// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carved files as the dialogs see them: the carving engine tells its listener of every file it
// closes, on the worker; GuiCarveListener hands them to the GUI thread in batches
// (CoalescedDelivery), so the views are laid out once for each batch, not for each file.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <mutex>

#include "carve/carve_engine.h"
#include "widgets/coalesced_delivery.h"

namespace pellorin::gui {

struct ClosedFile {
    QString extension;  // without dot
    QString name;
    QString path;
    quint64 startSector = 0;
    quint64 bytes = 0;
    bool thorough = false;
    QString note;  // why the file may not be whole; empty when it is
};

class GuiCarveListener : public QObject, public CarveListener {
    Q_OBJECT
  public:
    explicit GuiCarveListener(QObject* parent = nullptr);
    // Any thread.
    void fileClosed(const CarvedFile& file) override;
    // GUI thread: the files not yet delivered are delivered now (the search has ended).
    void flush() { delivery_.flush(); }

  signals:
    // On the thread of this object (the GUI thread): the files closed since the last batch, in
    // the order they closed.
    void closed(const QList<pellorin::gui::ClosedFile>& files);

  private:
    void deliver();

    std::mutex mutex_;
    QList<ClosedFile> pending_;
    CoalescedDelivery delivery_;
};

}  // namespace pellorin::gui

Q_DECLARE_METATYPE(pellorin::gui::ClosedFile)
