// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop program remembers between runs: the last destination folder, the sizes of
// its windows and "Show Logical Drives". An INI file in the XDG config folder
// ($XDG_CONFIG_HOME/Pellorin/pellorin-gui.conf, ~/.config when unset); values read back are
// checked, since the file is the user's to edit.

#include <QSize>
#include <QString>

class QWidget;

namespace pellorin::gui {

class GuiSettings {
  public:
    explicit GuiSettings(QString file = defaultFile());
    static QString defaultFile();
    const QString& file() const { return file_; }

    // The folder last chosen for recovered files; empty when none was, or it is gone.
    QString lastDestination() const;
    void setLastDestination(const QString& folder);

    bool showLogicalDrives() const;
    void setShowLogicalDrives(bool on);

    // The size `window` was last left at; an invalid size when unknown or not believable.
    QSize windowSize(const QString& window) const;
    void setWindowSize(const QString& window, QSize size);

  private:
    QString file_;
};

// Gives `widget` the size it was last left at under `window`, and records its size each time
// it is hidden (closed, or a dialog's done()).
void keepWindowSize(QWidget* widget, const GuiSettings& settings, const QString& window);

}  // namespace pellorin::gui
