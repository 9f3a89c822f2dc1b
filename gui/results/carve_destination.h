// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Choosing the folder carved files are written to ("Browse"): the save advice first, then the
// folder picker; a folder on the medium being recovered is refused, a missing one is
// created after asking, an unwritable one is explained (permission, read-only file system).
// Every step goes through a hook, so tests answer without dialogs.

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace pellorin::gui {

struct CarveDestinationHooks {
    std::function<void(QWidget*)> advice;                               // CSaveMsg
    std::function<QString(QWidget*, const QString& start)> pickFolder;  // empty: cancelled
    // The folder lies on the device being recovered: refused.
    std::function<bool(const std::string& source, const std::string& folder)> sameDevice;
    // The folder lies on the drive of the image being recovered: the user is advised.
    std::function<bool(const std::string& source, const std::string& folder)> besideImage;
    std::function<bool(QWidget*, const QString& question)> ask;  // Yes/No, No default
    std::function<void(QWidget*, const QString& text)> inform;
    std::function<bool(const QString& folder)> makeFolder;

    static CarveDestinationHooks defaults();
};

inline constexpr const char* kBrowseDestinationTitle =
    "Browse the Destination path where the recovered data will be saved : ";
inline constexpr const char* kUseFolderQuestion = "Do you want to use this folder all the same?";

// Runs the Browse course for the drive `source`; the chosen folder, or empty when the user
// gave up. `current` is where the picker starts.
QString browseCarveDestination(QWidget* parent, const QString& current, const std::string& source,
                               const CarveDestinationHooks& hooks);

}  // namespace pellorin::gui
