// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/gui_settings.h"

#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include "widgets/screen_fit.h"

namespace pellorin::gui {

namespace {

// Slash-separated keys become groups in the INI file; setShowLogicalDrives writes its value under
// DriveTree.
constexpr const char* kDestinationKey = "Recovery/LastDestination";
constexpr const char* kShowLogicalKey = "DriveTree/ShowLogicalDrives";
// Larger than any screen the sizes came from is an edited or damaged file.
constexpr int kMinSide = 100;
// Bounds used by believable(): each side must be within [100, 16384].
constexpr int kMaxSide = 16384;

// For window "Main" this gives "Windows/Main/Size"; screenKey gives "Windows/Main/WorkArea"
// alongside it.
QString windowKey(const QString& window) {
    return "Windows/" + window + "/Size";
}

QString screenKey(const QString& window) {
    return "Windows/" + window + "/WorkArea";
}

// An invalid QSize, with negative sides, fails this test. So the default workArea of setWindowSize
// removes any stored area.
bool believable(QSize size) {
    return size.width() >= kMinSide && size.height() >= kMinSide && size.width() <= kMaxSide &&
           size.height() <= kMaxSide;
}

// Records the widget's size when it is hidden.
class WindowSizeKeeper : public QObject {
  public:
    // The widget is the parent, so the keeper is deleted with it; it holds its own copy of the
    // settings.
    WindowSizeKeeper(QWidget* widget, GuiSettings settings, QString window)
        : QObject(widget), settings_(std::move(settings)), window_(std::move(window)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the watched widget's own Hide is recorded. Returning false lets the event go on to
        // the widget.
        if (event->type() == QEvent::Hide && watched == parent()) {
            auto* widget = static_cast<QWidget*>(watched);
            settings_.setWindowSize(window_, widget->size(), workAreaOf(widget).size());
        }
        return false;
    }

  private:
    GuiSettings settings_;
    QString window_;
};

}  // namespace

GuiSettings::GuiSettings(QString file) : file_(std::move(file)) {}

QString GuiSettings::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Pellorin/pellorin-gui.conf";
}

QString GuiSettings::lastDestination() const {
    // No QSettings is kept between calls; each accessor opens the file anew.
    const QString folder = QSettings(file_, QSettings::IniFormat).value(kDestinationKey).toString();
    // A stored folder that no longer exists reads as empty, just like one never stored.
    if (folder.isEmpty() || !QDir(folder).exists()) return {};
    return folder;
}

void GuiSettings::setLastDestination(const QString& folder) {
    QSettings(file_, QSettings::IniFormat).setValue(kDestinationKey, folder);
}

bool GuiSettings::showLogicalDrives() const {
    return QSettings(file_, QSettings::IniFormat).value(kShowLogicalKey, false).toBool();
}

void GuiSettings::setShowLogicalDrives(bool on) {
    QSettings(file_, QSettings::IniFormat).setValue(kShowLogicalKey, on);
}

QSize GuiSettings::windowSize(const QString& window) const {
    // A missing key reads as an invalid size, which fails believable() and returns QSize().
    const QSize size = QSettings(file_, QSettings::IniFormat).value(windowKey(window)).toSize();
    return believable(size) ? size : QSize();
}

void GuiSettings::setWindowSize(const QString& window, QSize size, QSize workArea) {
    QSettings ini(file_, QSettings::IniFormat);
    ini.setValue(windowKey(window), size);
    // Removing the key keeps a work area from an earlier save from being paired with this size.
    if (believable(workArea))
        ini.setValue(screenKey(window), workArea);
    else
        ini.remove(screenKey(window));
}

QSize GuiSettings::windowSizeFor(const QString& window, const QRect& area) const {
    const QSize size = windowSize(window);
    // With no usable size or area, the size is returned unchanged: invalid, or uncut.
    if (!size.isValid() || !area.isValid()) return size;
    const QSize leftOn = QSettings(file_, QSettings::IniFormat).value(screenKey(window)).toSize();
    // A window left on a 1366x768 area and opened on 1920x1080 gets an invalid size and keeps its
    // default. Left on 1920x1080 and opened on 1366x768, its size is cut to the area.
    if (believable(leftOn) && (leftOn.width() < area.width() || leftOn.height() < area.height()))
        return {};
    return sizeWithin(size, area, frameExtraOf(nullptr));
}

void keepWindowSize(QWidget* widget, const GuiSettings& settings, const QString& window) {
    // Only a valid size resizes the widget; otherwise it keeps the size its layout gives it.
    if (const QSize size = settings.windowSizeFor(window, workAreaOf(widget)); size.isValid())
        widget->resize(size);
    widget->installEventFilter(new WindowSizeKeeper(widget, settings, window));
}

}  // namespace pellorin::gui
