// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The fixed texts of the desktop program. Every refusal and question is a message box with the
// caption "Message"; these strings are shown exactly as they stand.

#include "deep/deep_scan.h"
#include "disk/partition_search.h"
#include "log/log_texts.h"

#include <QCoreApplication>
#include <QString>

namespace pellorin::gui::texts {

// Every text below is marked for lupdate (QT_TRANSLATE_NOOP keeps it a plain literal, so the
// constants compare and format as before); tr() shows one in the user's language, English when
// no translation is installed. The tree's kind names are data, not texts, and stay unmarked.
inline constexpr const char* kContext = "pellorin::gui::texts";
inline QString tr(const char* text) {
    return QCoreApplication::translate(kContext, text);
}

// A printf-style text in the user's language, filled in; a translation keeps the conversions.
template <typename... Args>
QString trFormat(const char* format, Args... args) {
    return QString::asprintf(tr(format).toUtf8().constData(), args...);
}

// Texts the engines own, under the names the dialogs use.
inline constexpr const char* kSelectPhysicalDisk = kSelectPhysicalDiskMessage;
inline constexpr const char* kStopPartitionQuestion = kStopSearchingPartitionsQuestion;
inline constexpr const char* kSearchingPartitions = kSearchingPartitionsText;
inline constexpr const char* kSaveLogQuestion = logtext::kSaveQuestion.data();
inline constexpr const char* kSectorsScannedOfTotal = kDeepScannedOfTotal;

inline constexpr const char* kCaption = QT_TRANSLATE_NOOP("pellorin::gui::texts", "Message");
inline constexpr const char* kProgramName = QT_TRANSLATE_NOOP("pellorin::gui::texts", "Pellorin");
inline constexpr const char* kNoFileManager = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "No file manager answered, so the folder could not be shown. The recovered files are in:\n%s");

inline constexpr const char* kDriveNotAvailable = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Selected drive may not available for recovery. Please check drive is properly connected.");
inline constexpr const char* kStopQuestion =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Do you want to stop searching?");
inline constexpr const char* kExitQuestion =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Do you want to exit from Pellorin?");
inline constexpr const char* kBadRange = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "The value of \u2018End Sector\u2019 cannot be less than or equal to the \u2018Start "
    "Sector\u2019 of the Drive.");
inline constexpr const char* kEnterStartSector = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts", "Please enter the \u2018Start Sector\u2019 of the Drive.");
inline constexpr const char* kNothingSelected = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "First you need to select Physical or Logical Drive from the Tree, which you want to "
    "recover.");
inline constexpr const char* kRefreshRefused = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Disk scanning process is in progress.\n\nYou can refresh the list of Drives only before "
    "starting the scanning process.");
inline constexpr const char* kBackRefused = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Disk scanning process is still going on.\n\nPlease allow the scanning process to be "
    "completed or you can also cancel the scanning by clicking on \u2018Stop\u2019 button.");
inline constexpr const char* kSelectDriveHint = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Select the Drive (from which you want to recover data) from the List of available Physical "
    "or Logical Drives in the left Panel. In case of Deleted or missing Partitions, click on "
    "'Search More Partitions' button to find lost drives. Select the Drive and click 'Next' "
    "Button to continue...");
inline constexpr const char* kHintSave = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "\nSelect Files and Folders from left Panel Directories Tree or right Panel List and Click on "
    "'Save Data' button to save recovered Files and Folders.");
inline constexpr const char* kHintSaved = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "To view the recovered Data, please click on 'Open Containing Folder' button. Or Click on "
    "\u2018Back\u2019 Button to select another disk for recovery.");
inline constexpr const char* kHintStopSearch = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "You can stop searching Files and Folders by clicking on 'Stop Search' button. However, it "
    "is strongly recommended that you should allow the software to complete the searching "
    "Process.");
inline constexpr const char* kHintStopSaving = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "To stop saving Data press 'Stop' button or Please wait for the process to be completed. It "
    "is strongly recommended that you should allow the software to complete the saving of Data.");

inline constexpr const char* kLoadingWait =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Loading required information. Please wait...");

// Drive tree.
inline constexpr const char* kMyComputer = "My Computer";  // the root's kind text
inline constexpr const char* kComputerLabel = QT_TRANSLATE_NOOP("pellorin::gui::texts",
                                                                "Computer");  // what the root shows
inline constexpr const char* kPhysicalDrives =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Physical Drives");
inline constexpr const char* kLogicalDrives =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Logical Drives");
inline constexpr const char* kDiskImages = QT_TRANSLATE_NOOP("pellorin::gui::texts", "Disk Images");
inline constexpr const char* kKindDisk = "Hard Disk";
inline constexpr const char* kKindPartition = "Part";
inline constexpr const char* kKindLogical = "Logical";
inline constexpr const char* kKindRecognised = "Recognised";

// Range selector.
inline constexpr const char* kRangeCaption = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "You can change the range of sectors for recovery by moving the edges of slider:");

// Partition search.
inline constexpr const char* kSearchMorePartitions =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Search More Partitions");
inline constexpr const char* kStopSearchingPartitions =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Stop Searching Partitions");
inline constexpr const char* kNoPhysicalStorage = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "No physical storage area found in Disk(Disk - %d).\n\nIf you have connected your storage "
    "using any usb hub or extension, check storage connections or connect the storage media "
    "directly to your computer.");

// Basic and Deep Search endings.
inline constexpr const char* kRecoveryCompleted = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Recovery is completed in %s Mode, use other search mode to recover your data.");
inline constexpr const char* kRecoveryStopped = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Recovery is stopped in %s Mode, use other search mode to recover your data.");

// Deep Search: the prompt entry of the file-system type list (its refusal text is the engine's
// kSelectFsTypePrompt).
inline constexpr const char* kSelectFsTypeEntry =
    QT_TRANSLATE_NOOP("pellorin::gui::texts", "Select file system type");

// Ours: an engine that is not part of this build yet.
inline constexpr const char* kEngineNotAvailable = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "%s is not available yet in this version of Pellorin. The drive tree, range and options "
    "can be prepared, but no scan runs.");

// Ours: raw devices need rights that a desktop session does not have by default.
inline constexpr const char* kNoPermission = QT_TRANSLATE_NOOP(
    "pellorin::gui::texts",
    "Pellorin is not allowed to read %s.\n\nReading a card or USB drive directly needs "
    "administrator rights, which Pellorin asks of the system's disk service (UDisks2): it is "
    "not installed, or the authorization was refused. Install udisks2 and allow the request "
    "when the desktop asks, or ask your administrator to add your user to the \u201cdisk\u201d "
    "group and log in again. Disk images can be opened without special rights.");

}  // namespace pellorin::gui::texts
