// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/drive_entries.h"

#include "support/text.h"

namespace pellorin {

std::string PartitionEntry::label() const {
    if (insideVolume) {
        // A volume without a name, or a kind not known, leaves no empty " - " behind.
        std::string label = "Recognised" + std::to_string(number);
        for (const std::string& part : {volumeText, fsKindName(fsKind)})
            if (!part.empty()) label += " - " + part;
        return label;
    }
    return "Partition - " + std::to_string(number) + " ( " + fsKindName(fsKind) + " )";
}

const char* PartitionEntry::treeKind() const {
    return origin == PartitionOrigin::Search ? "Recognised" : "Part";
}

std::uint64_t PartitionEntry::sectorCount() const {
    if (endSector < startSector) return 0;
    std::uint64_t count = endSector - startSector;
    return gptEnd ? count + 1 : count;
}

std::string DiskEntry::treeLabel() const {
    // An image is named by its file; a disk number means nothing to the user there.
    if (isImage) return imageName + " (" + kMediaImageWord + " - " + trim(capacityText) + ")";
    return mediaText + " (" + shortName + " - " + trim(capacityText) + ")";
}

std::string VolumeEntry::treeLabel() const {
    return root + " (" + sizeText + " - " + label + " - " + fileSystem + ")";
}

std::string VolumeEntry::volumeListEntry() const {
    return devicePath + format("|%lld", static_cast<long long>(endSector));
}

}  // namespace pellorin
