// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What Photo, Video and Raw Search add to the search frame. Before the scan (CCarveOptions):
// the destination with "Browse", the Thorough check box, how files are named, "More options"
// (whole sectors, free space only, and for Photo the fragment search), and for Video and Raw
// the type list. While and after it (CCarvePanel): the thumbnails (Photo) or the found-file
// list (Video, Raw) filling as files are closed, and "Open Containing Folder".

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "carve/carve_texts.h"
#include "results/carve_destination.h"
#include "search/carve_events.h"
#include "search/engine_hooks.h"
#include "widgets/CScanProgressInfo.h"
#include "widgets/CThumbsListCtrl.h"
#include "widgets/CTypeChoice.h"
#include "widgets/found_file_list.h"

namespace pellorin::gui {

inline constexpr const char* kThoroughBoxText = QT_TRANSLATE_NOOP(
    "pellorin::gui::CCarveOptions", "Also perform Thorough Scanning Algorithm Search");
inline constexpr const char* kWholeSectorsBoxText =
    QT_TRANSLATE_NOOP("pellorin::gui::CCarveOptions",
                      "Whole sectors: end every file at the next header or its size limit");
inline constexpr const char* kFreeSpaceOnlyBoxText = QT_TRANSLATE_NOOP(
    "pellorin::gui::CCarveOptions", "Free space only: skip the files the file system still lists");
inline constexpr const char* kFragmentSearchBoxText = QT_TRANSLATE_NOOP(
    "pellorin::gui::CCarveOptions", "Rejoin photos that are stored in two pieces");

class CCarveOptions : public QWidget {
    Q_OBJECT
  public:
    // `source`: the drive path of the current selection (for the same-device warning).
    CCarveOptions(CarveKind kind, CarveTypeLister types, std::function<std::string()> source,
                  QWidget* parent = nullptr);

    // The type list, read once when the options are first shown (Video and Raw).
    void loadTypes();
    // The refusal text when Start must not go on (no type checked).
    std::optional<QString> validate() const;
    void fill(ScanOptions& options) const;
    void browse();

    CarveDestinationHooks& destinationHooks() { return destHooks_; }
    QLineEdit* destinationField() const { return dest_; }
    QPushButton* browseButton() const { return browse_; }
    QCheckBox* thoroughBox() const { return thorough_; }
    QCheckBox* wholeSectorsBox() const { return wholeSectors_; }
    QCheckBox* freeSpaceOnlyBox() const { return freeSpaceOnly_; }
    QCheckBox* fragmentSearchBox() const { return fragments_; }  // null for Video and Raw
    // The naming choices in order: numbered, from the file system, and for Photo by Exif.
    QComboBox* namingChoice() const { return naming_; }
    QToolButton* moreOptionsButton() const { return more_; }
    QWidget* moreOptions() const { return moreBox_; }
    CTypeChoice* typeChoice() const { return types_; }  // null for Photo

  private:
    CarveKind kind_;
    CarveTypeLister lister_;
    std::function<std::string()> source_;
    CarveDestinationHooks destHooks_ = CarveDestinationHooks::defaults();
    QLineEdit* dest_;
    QPushButton* browse_;
    QCheckBox* thorough_;
    QComboBox* naming_;
    QToolButton* more_;
    QWidget* moreBox_;
    QCheckBox* wholeSectors_;
    QCheckBox* freeSpaceOnly_;
    QCheckBox* fragments_ = nullptr;
    CTypeChoice* types_ = nullptr;
    QLabel* typeProblem_ = nullptr;
};

class CCarvePanel : public QWidget {
    Q_OBJECT
  public:
    CCarvePanel(CarveKind kind, CScanProgressInfo* progress, QWidget* parent = nullptr);

    // A search into `destination` starts: the views are emptied, and the thumbnails yield to
    // the search.
    void start(const QString& destination);
    // The search has ended: the last files closed are shown, and the thumbnails still to decode
    // no longer yield.
    void finish();
    // "Open Containing Folder": the destination's "Pellorin" folder in the file manager.
    void openContainingFolder();
    void setOpener(UrlOpener opener);
    std::function<void(const QString&)> inform;  // messages ("Does not exist.")

    GuiCarveListener* listener() const { return listener_; }
    CThumbsListCtrl* thumbnails() const { return thumbs_; }  // Photo
    CFoundFileList* foundFiles() const { return list_; }     // Video, Raw
    QPushButton* openFolderButton() const { return openFolder_; }

  private:
    void onClosed(const QList<ClosedFile>& files);
    void showClearing(const QString& title, const QString& text);

    CarveKind kind_;
    CScanProgressInfo* progress_;
    GuiCarveListener* listener_;
    CThumbsListCtrl* thumbs_ = nullptr;
    CFoundFileList* list_ = nullptr;
    QLabel* clearing_;
    QPushButton* openFolder_;
    UrlOpener opener_ = desktopOpener();
    QString destination_;
};

}  // namespace pellorin::gui
