// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the desktop program remembers between runs: the last destination folder, the sizes of
// its windows and "Show Logical Drives". An INI file in the XDG config folder
// ($XDG_CONFIG_HOME/Pellorin/pellorin-gui.conf, ~/.config when unset); values read back are
// checked, since the file is the user's to edit.

#include <QRect>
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
    // Records the size, and the size of the work area it was left on when known.
    void setWindowSize(const QString& window, QSize size, QSize workArea = {});
    // The size to give `window` on a screen whose work area is `area`: the size it was left
    // at, cut to the area. Invalid when none is known, or when it was left on a smaller screen
    // than this one: a window squeezed onto a netbook opens at its own size on a large screen.
    QSize windowSizeFor(const QString& window, const QRect& area) const;

  private:
    QString file_;
};

// Gives `widget` the size it was last left at under `window` (see windowSizeFor), and records
// its size and its screen's work area each time it is hidden (closed, or a dialog's done()).
void keepWindowSize(QWidget* widget, const GuiSettings& settings, const QString& window);

}  // namespace pellorin::gui
