// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/log_texts.h"

namespace pellorin::logtext {

namespace {

// Media are logged under a device node or, for an image, the image's absolute path.
std::string mediumNoun(std::string_view name) {
    // A name under /dev/ is shown as a device and anything else as an image file: "/dev/sdb1"
    // becomes "device '/dev/sdb1'".
    const bool device = name.starts_with("/dev/");
    return std::string(device ? "device '" : "image file '") + std::string(name) + "'";
}

// Both media arrive already phrased, by mediumNoun or as a disk.
std::string movedQuestion(const std::string& saved, const std::string& found) {
    return "Original Media connection order on " + saved + " has been replaced with media of " +
           found + " since you saved the selected recovery Log.\n\nDo you want to continue?";
}

}  // namespace

std::string volumeMovedQuestion(std::string_view savedName, std::string_view foundName) {
    return movedQuestion(mediumNoun(savedName), mediumNoun(foundName));
}

std::string diskMovedQuestion(std::string_view savedDisk, std::string_view foundPath) {
    // A saved identity starting with "/" is a path and is shown as a device or an image file; any
    // other text is a drive's description and is shown as a disk.
    const std::string saved = savedDisk.starts_with("/") ? mediumNoun(savedDisk)
                                                         : "disk '" + std::string(savedDisk) + "'";
    return movedQuestion(saved, mediumNoun(foundPath));
}

}  // namespace pellorin::logtext
