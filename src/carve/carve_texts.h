// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts the carving searches show, exactly as users know them.

#include <string>

#include "support/error_report.h"

namespace pellorin {

enum class CarveKind { Photo, Video, Raw };
enum class CarvePassKind { General, Thorough };

// "Photo", "Video" or "Raw".
const char* carveKindText(CarveKind kind);
// "Photo Search", "Video Search", "Raw Search": the folder under Pellorin/.
std::string carveSearchFolder(CarveKind kind);
// "General" or "Omitted": the folder of a pass.
const char* carvePassFolder(CarvePassKind pass);
// The status line of a running pass.
std::string carvePassStatus(CarveKind kind, CarvePassKind pass);
// The options status line: where the results of a search are saved.
std::string carveOptionsStatus(CarveKind kind);

inline constexpr const char* kCarveRootFolder = "Pellorin";
inline constexpr const char* kPhotoGeneralPrefix = "GNDR";
inline constexpr const char* kPhotoThoroughPrefix = "THDR";

inline constexpr const char* kEndNotAfterStart =
    "The value of \xE2\x80\x98"
    "End Sector\xE2\x80\x99 cannot be less than or equal to the "
    "\xE2\x80\x98"
    "Start Sector\xE2\x80\x99 of the Drive.";
inline constexpr const char* kNoDestination =
    "Please specify the Destination path where the recovered data will be saved by clicking on "
    "'Browse' button.";
inline constexpr const char* kNoTypeChecked =
    "Please select at least one Extension type to continue recovery process.";
inline constexpr const char* kCannotSave =
    "Unable to continue saving recovered data.\n\nEither Destination Drive is inaccessible or "
    "there is no free space available in drive to save recovered data.";
inline constexpr const char* kStopHint =
    "\nTo Stop recovery, click on 'Stop Search' Button or please wait for the process to be "
    "completed.";
inline constexpr const char* kCarveResultsStatus =
    "To view the recovered Data, please click on 'Open Containing Folder' button. Or Click on "
    "\xE2\x80\x98"
    "Back\xE2\x80\x99 Button to select another disk for recovery.";

namespace steps {
inline constexpr StepId kSearchingForPhotos{"14A", "R", "Searching for Photos..."};
inline constexpr StepId kSearchingForImageData{"14B", "R", "searching for image data..."};
inline constexpr StepId kSearchingForDataFiles{"15A", "R", "Searching for data files ..."};
inline constexpr StepId kSearchingForData{"15B", "R", "Searching for data..."};
}  // namespace steps

}  // namespace pellorin
