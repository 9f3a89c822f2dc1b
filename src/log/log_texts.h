// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The recovery log's messages, word for word as the user sees them.

#include <string>
#include <string_view>

namespace pellorin::logtext {

inline constexpr std::string_view kSaveNoResult =
    "To save the Log (index of recovered files and folders) of recovery, first you need to scan "
    "the drive and recover the lost data.";
inline constexpr std::string_view kSaveWhileScanning =
    "Disk scanning process is still going on.\n\nTo save the Log (index of recovered files and "
    "folders) of recovery, please allow the scanning process to be completed.";
inline constexpr std::string_view kSaveWait = "It may take a while, Please wait...";
inline constexpr std::string_view kSaved =
    "The Recovery scanning Log (index of recovered files and folders) has been saved "
    "successfully.";
inline constexpr std::string_view kSaveQuestion =
    "Do you want to save the Recovery scanning Log (index of recovered files and folders) "
    "file?\n\nIf you have previously saved Log file of Pellorin, you can directly load the "
    "recovery results from Log instead of scanning the drive again.";

inline constexpr std::string_view kLoadWhileScanning =
    "Disk scanning process is still going on.\n\nIf you have previously saved Log (index of "
    "recovered files and folders) file of Pellorin and want to load the recovery results from "
    "Log instead of scanning the drive, you can cancel the scanning by clicking on "
    "\u2018Stop\u2019 "
    "button.";
inline constexpr std::string_view kLoadWrongStage =
    "Recovery log cannot be loaded at this stage.\n\nIf you have previously saved Log (index of "
    "recovered files and folders) file of Pellorin and want to load the recovery results from "
    "Log instead , click on \u2018Back\u2019 button and load Log from previous screen.";
// A file whose marker is wrong, met by the loader.
inline constexpr std::string_view kBadMarker =
    "The selected recovery Log (index of recovered files and folders) file is invalid or "
    "corrupted. Recovery cannot continue with this log file. Please select the correct drive "
    "from tree and continue with recovery.";
// A file that cannot be read to its end, and the start-up check's refusal.
inline constexpr std::string_view kInvalid =
    "The selected recovery Log (index of recovered files and folders) file is invalid or "
    "corrupted. Recovery cannot continue with this log file.\n\nPlease browse the valid Log file "
    "or Scan the disk again.";
inline constexpr std::string_view kSwitchToDeep =
    "The Log that you have selected was saved in deep Recovery mode. Do you want to switch to "
    "Deep mode of Pellorin?";
inline constexpr std::string_view kSwitchToBasic =
    "The Log that you have selected was saved in basic Recovery mode. Do you want to switch to "
    "Basic mode of Pellorin?";
inline constexpr std::string_view kMediaGone =
    "Original Media has been moved or removed.\n\nThe drive from which selected recovery Log "
    "(index of recovered files and folders) file was saved, seems to be moved or disconnected. "
    "Recovery for selected drive cannot continue with this log file. Please select the correct "
    "drive from tree and continue with recovery.";
inline constexpr std::string_view kLoadingTree =
    "Please wait, It may take some time to load the tree...";
inline constexpr std::string_view kLoaded =
    "The Recovery scanning Log (index of recovered files and folders) has been loaded "
    "successfully.";

// A medium attached under another name, or one the user named, holds what the log indexes.
inline constexpr std::string_view kMediumDiffers =
    "The attached medium is not the one the selected recovery Log (index of recovered files and "
    "folders) file was saved from: the file system the Log indexes is not on it. Recovery cannot "
    "continue with this log file. Please select the correct drive from tree and continue with "
    "recovery.";

// The volume saved in the log (a device node or an image's path) is attached under another name
// with the same size.
std::string volumeMovedQuestion(std::string_view savedName, std::string_view foundName);
// The disk saved in the log (its model and serial, or an image's path) is read at `foundPath`.
std::string diskMovedQuestion(std::string_view savedDisk, std::string_view foundPath);

}  // namespace pellorin::logtext
