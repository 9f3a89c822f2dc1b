// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_texts.h"

namespace pellorin::logtext {

std::string volumeMovedQuestion(std::string_view savedName, std::string_view foundName) {
    return "Original Media connection order on Drive letter '" + std::string(savedName) +
           "' has been replaced with media of drive letter '" + std::string(foundName) +
           "' since you saved the selected recovery Log.\n\nDo you want to continue?";
}

std::string diskMovedQuestion(std::string_view savedNumber, std::string_view foundNumber) {
    return "Original Media connection order on Disk number '" + std::string(savedNumber) +
           "' has been replaced with media of disk number '" + std::string(foundNumber) +
           "' since you saved the selected recovery Log.\n\nDo you want to continue?";
}

}  // namespace pellorin::logtext
