// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is checked before a medium is imaged, for both front ends: the image and its map are
// not the source and do not lie on the source device, the destination has room for the image,
// and an existing map belongs to this medium. A map records the medium's identity (size, and
// the serial where the device has one) in comment lines, so a card that comes back under
// another device name continues its image and a different card is refused.

#include <memory>
#include <string>
#include <vector>

#include "imaging/imager.h"
#include "io/image_output.h"
#include "io/sector_source.h"

namespace pellorin {

struct ImagingRequest {
    std::string source;
    std::string image;
    std::string map;  // empty: IMAGE.map
    // A part of the source (a partition of a disk): its first sector and its sector count;
    // 0 sectors: the whole source.
    std::uint64_t firstSector = 0;
    std::uint64_t sectorCount = 0;
};

struct PreparedImaging {
    std::unique_ptr<SectorSource> source;
    std::unique_ptr<ImageOutput> output;
    RescueMap map;
    std::vector<std::string> comments;  // the identity lines the map keeps
    std::string mapPath;
    bool resumed = false;
};

// The identity lines of a map of `source`: its path, size and serial.
std::vector<std::string> sourceIdentityComments(const std::string& source, std::uint64_t sizeBytes,
                                                const std::string& serial);

// Refuses the map when its identity lines name a medium other than this one (another size,
// another serial); a map without them (made by ddrescue) is judged by its extent alone.
Status checkMapIdentity(const DdrescueMapText& map, std::uint64_t sizeBytes,
                        const std::string& serial);

// Opens the source read-only through `opener`, checks everything above and opens (or creates,
// sparse) the image. InvalidArgument for a request that cannot be carried out as asked,
// NoSpace for a destination without room (the message says how much is needed).
Result<PreparedImaging> prepareImaging(const ImagingRequest& request, SourceOpener& opener);

}  // namespace pellorin
