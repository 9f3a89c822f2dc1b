// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Carved files as the dialogs see them: the carving engine tells its listener of every file it
// closes, on the worker; GuiCarveListener hands each one to the GUI thread as a signal.

#include <QMetaType>
#include <QObject>
#include <QString>

#include "carve/carve_engine.h"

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
    void fileClosed(const CarvedFile& file) override;

  signals:
    // Queued onto the thread of this object (the GUI thread).
    void closed(const pellorin::gui::ClosedFile& file);
};

}  // namespace pellorin::gui

Q_DECLARE_METATYPE(pellorin::gui::ClosedFile)
