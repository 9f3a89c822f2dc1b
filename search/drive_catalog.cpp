/*
 * Builds what the drive list shows: the label and numbered detail lines of a partition, and a
 * lister that turns image files into whole-disk catalog entries. makeDefaultDriveLister hands out
 * that lister as a shared DriveLister.
 */
#include "search/drive_catalog.h"

#include <filesystem>

#include "disk/format_size.h"
#include "platform/file_source.h"
#include "support/text.h"

namespace pellorin::gui {

std::string CatalogPartition::label() const {
    return "Partition - " + std::to_string(number) + " ( " + fsText + " )";
}

DetailLines partitionDetails(const CatalogDisk& disk, const CatalogPartition& part,
                             SearchMode mode) {
    // An end at or before the start gives 0 sectors instead of a wrapped unsigned difference. For
    // example, start 2048 and end 4096 give 2048 sectors, and the Size line formats 2048 * 512 =
    // 1048576 bytes.
    const std::uint64_t sectors =
        part.endSector > part.startSector ? part.endSector - part.startSector : 0;
    return {
        {"1. Disk Number : ", disk.isImage ? disk.label : std::to_string(disk.diskNumber)},
        {"2. Partition Number : ", std::to_string(part.number)},
        {"3. Partition Type : ", part.fsText},
        {"4. Search Mode : ", searchModeName(mode)},
        {"5. Start Sector : ", std::to_string(part.startSector)},
        {"6. End Sector : ", std::to_string(part.endSector)},
        {"7. Size : ", trim(FormatSize(sectors * 512))},
    };
}

namespace {

// Lists image files only. Removable devices and partition tables come from the discovery
// engine; until it is part of the build, images are listed as whole disks.
class ImageOnlyLister : public DriveLister {
public:
    // The bool and the mode are ignored, and every entry goes to catalog.images.
    DriveCatalog list(bool, const std::vector<std::string>& images, SearchMode) override {
        DriveCatalog catalog;
        int number = 0;
        for (const auto& path : images) {
            auto source = FileSectorSource::open(path);
            if (!source) continue;  // a vanished image is simply not listed
            CatalogDisk disk;
            // The number grows only for images that opened. For images a, b (gone) and c, a gets 0
            // and c gets 1.
            disk.diskNumber = number++;
            disk.devicePath = path;
            disk.isImage = true;
            disk.totalSectors = source.value()->totalSectors();
            // An image reporting zero sectors is listed without a capacity.
            disk.hasCapacity = disk.totalSectors > 0;
            const std::string size = trim(FormatSize(source.value()->sizeBytes()));
            disk.label = std::filesystem::path(path).filename().string() + " (" + size + ")";
            disk.details = {
                {"1. Model :", "Disk image"},
                {"2. MediaType :", "Image file"},
                {"3. Interface Type :", "FILE"},
                {"4. Capacity(size) :", size},
                {"7. Sectors :", std::to_string(disk.totalSectors)},
                {"8. Bytes per Sector :", "512"},
                {"13. Physical Device ID :", path},
            };
            catalog.images.push_back(std::move(disk));
        }
        return catalog;
    }
};

}  // namespace

std::shared_ptr<DriveLister> makeDefaultDriveLister() { return std::make_shared<ImageOnlyLister>(); }

}  // namespace pellorin::gui
