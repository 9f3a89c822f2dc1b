// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report every carving run leaves in its search folder: report.xml in the Digital Forensics
// XML form PhotoRec writes (a dfxml root with metadata, creator and source, then one fileobject
// per carved file with its name, size and byte runs on the source), so tools that read
// PhotoRec's reports read ours. How each file ended (whole, or possibly incomplete and why) is
// added in the pellorin namespace, which such tools pass over.

#include <filesystem>
#include <string>
#include <vector>

#include "carve/carve_engine.h"
#include "io/output_files.h"

namespace pellorin {

inline constexpr const char* kCarveReportName = "report.xml";
inline constexpr const char* kCarveReportNamespace = "https://pellorin.org/ns/carve-report/1";

struct CarveReportSource {
    std::string imagePath;  // the source as it was named
    std::uint64_t imageBytes = 0;
    SectorRange range;      // the sectors searched
    std::string startTime;  // ISO 8601 with offset
    CarveKind kind = CarveKind::Photo;
};

// The report's text. `folder` is where it is written: file names are given relative to it, as
// PhotoRec gives them relative to its recup_dir.
std::string carveReportXml(const CarveReportSource& source, const std::vector<CarvedFile>& files,
                           const std::filesystem::path& folder);

// Writes `xml` as `folder`/report.xml through `output` (replacing a report of an earlier run,
// never writing through a link planted there).
Status writeCarveReport(OutputFiles& output, const std::filesystem::path& folder,
                        const std::string& xml);

// How a carved file ended, as a stable key ("structure", "next-header", "size-limit",
// "range-end", "read-gap", "overrun") and as a sentence for people.
const char* carveEndingKey(CarveEnding ending);
const char* carveEndingReason(CarveEnding ending);

// `s` as XML 1.0 character data or attribute text: markup characters as entities, controls that
// XML allows and the characters unsafeCharAt names as character references, the controls XML
// 1.0 cannot hold at all (and malformed UTF-8) as U+FFFD.
std::string xmlEscape(std::string_view s);

}  // namespace pellorin
