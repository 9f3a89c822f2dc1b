// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_report.h"

#include <sys/utsname.h>

#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin {

namespace fs = std::filesystem;

const char* carveEndingKey(CarveEnding ending) {
    switch (ending) {
        case CarveEnding::Structure:
            return "structure";
        case CarveEnding::NextHeader:
            return "next-header";
        case CarveEnding::SizeLimit:
            return "size-limit";
        case CarveEnding::RangeEnd:
            return "range-end";
        case CarveEnding::ReadGap:
            return "read-gap";
        case CarveEnding::Overrun:
            return "overrun";
    }
    // A value outside the listed endings falls back to the "structure" key.
    return "structure";
}

const char* carveEndingReason(CarveEnding ending) {
    switch (ending) {
        case CarveEnding::Structure:
            return "ended where its own structure ends";
        case CarveEnding::NextHeader:
            return "ended where the next file's header starts, not by its own structure";
        case CarveEnding::SizeLimit:
            return "cut at the size limit of its type";
        case CarveEnding::RangeEnd:
            return "the search ended (end of the range, or stopped) before its structure did";
        case CarveEnding::ReadGap:
            return "cut where the reading skipped an area of the medium";
        case CarveEnding::Overrun:
            return "holds bytes past the end its structure names";
    }
    // A value outside the listed endings gives an empty sentence.
    return "";
}

std::string xmlEscape(std::string_view raw) {
    // Malformed bytes from a medium's name become U+FFFD on the way through UTF-16.
    const std::string s = utf16ToUtf8(utf8ToUtf16(raw), false);
    std::string out;
    out.reserve(s.size());
    // Entities and plain bytes advance by one byte, and characters flagged by unsafeCharAt advance
    // by their full length. Bytes of other multi-byte UTF-8 characters are copied one at a time,
    // unchanged.
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const char* entity = c == '&'    ? "&amp;"
                             : c == '<'  ? "&lt;"
                             : c == '>'  ? "&gt;"
                             : c == '"'  ? "&quot;"
                             : c == '\'' ? "&apos;"
                                         : nullptr;
        if (entity) {
            out += entity;
            ++i;
        } else if (auto bad = unsafeCharAt(s, i)) {
            const char32_t cp = bad->codePoint;
            // XML 1.0 has no way to write the other C0 controls, not even as references.
            const bool allowed = cp == 0x09 || cp == 0x0A || cp == 0x0D || cp >= 0x7F;
            out += allowed ? format("&#x%X;", static_cast<unsigned>(cp)) : "\xEF\xBF\xBD";
            i += bad->bytes;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

namespace {

// Each depth level indents two spaces, so depth 2 gives four spaces. The text is escaped; the
// element name is not.
std::string element(int depth, const std::string& name, const std::string& text) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + name + ">" +
           xmlEscape(text) + "</" + name + ">\n";
}

// A number needs no escaping, so it is written as is.
std::string element(int depth, const std::string& name, std::uint64_t value) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ') + "<" + name + ">" +
           std::to_string(value) + "</" + name + ">\n";
}

// All three values are byte counts, written as single-quoted attributes.
std::string byteRun(int depth, std::uint64_t fileOffset, std::uint64_t imageOffset,
                    std::uint64_t length) {
    return std::string(static_cast<std::size_t>(depth) * 2, ' ') +
           format("<byte_run offset='%llu' img_offset='%llu' len='%llu'/>\n",
                  static_cast<unsigned long long>(fileOffset),
                  static_cast<unsigned long long>(imageOffset),
                  static_cast<unsigned long long>(length));
}

// The name as the report gives it: '/'-separated below the report's folder.
std::string relativeName(const fs::path& path, const fs::path& folder) {
    const fs::path rel = path.lexically_relative(folder);
    // A path outside `folder`, or one with no relative form, is given in full. Otherwise, folder
    // "/out/s" and file "/out/s/a/b.jpg" give "a/b.jpg".
    if (rel.empty() || *rel.begin() == "..") return path.generic_string();
    return rel.generic_string();
}

}  // namespace

std::string carveReportXml(const CarveReportSource& source, const std::vector<CarvedFile>& files,
                           const fs::path& folder) {
    std::string x = "<?xml version='1.0' encoding='UTF-8'?>\n";
    x += std::string("<dfxml xmloutputversion='1.0' xmlns:pellorin='") + kCarveReportNamespace +
         "'>\n";
    x += "  <metadata\n"
         "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
         "  xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'\n"
         "  xmlns:dc='http://purl.org/dc/elements/1.1/'>\n";
    x += element(2, "dc:type", "Carve Report");
    x += "  </metadata>\n  <creator>\n";
    x += element(2, "package", "Pellorin");
    x += element(2, "version", PELLORIN_VERSION);
    x += "    <execution_environment>\n";
    struct utsname name {};
    // If uname fails, execution_environment holds at most the start time.
    if (uname(&name) == 0) {
        x += element(3, "os_sysname", name.sysname);
        x += element(3, "os_release", name.release);
        x += element(3, "os_version", name.version);
        x += element(3, "host", name.nodename);
        x += element(3, "arch", name.machine);
    }
    if (!source.startTime.empty()) x += element(3, "start_time", source.startTime);
    x += "    </execution_environment>\n  </creator>\n  <source>\n";
    x += element(2, "image_filename", source.imagePath);
    x += element(2, "sectorsize", kSectorSize);
    x += element(2, "image_size", source.imageBytes);
    // The range searched, as PhotoRec gives the partition it searched.
    x += "    <volume>\n      <byte_runs>\n";
    // Sectors are turned into bytes. For example, if kSectorSize is 512, a range starting at
    // sector 2048 with 1000 sectors gives img_offset 1048576 and len 512000. The offset attribute
    // is always 0.
    x += byteRun(4, 0, source.range.start * kSectorSize, source.range.sectorCount() * kSectorSize);
    x += "      </byte_runs>\n    </volume>\n  </source>\n";
    x += "  <configuration>\n";
    x += element(2, "pellorin:search", carveSearchFolder(source.kind));
    x += "  </configuration>\n";
    // One fileobject is written per carved file, in the order of `files`.
    for (const CarvedFile& f : files) {
        x += "  <fileobject>\n";
        x += element(2, "filename", relativeName(f.path, folder));
        x += element(2, "filesize", f.bytes);
        x += "    <byte_runs>\n";
        for (const CarvedByteRun& r : f.byteRuns)
            x += byteRun(3, r.fileOffset, r.sourceOffset, r.length);
        x += "    </byte_runs>\n";
        // The extension is escaped because it sits inside a single-quoted attribute; xmlEscape
        // turns "'" into "&apos;". The damaged attribute is written only for damaged files.
        x += format("    <pellorin:carve type='%s' pass='%s' whole='%s' ending='%s'%s>",
                    xmlEscape(f.extension).c_str(),
                    f.pass == CarvePassKind::General ? "general" : "thorough",
                    f.whole() ? "true" : "false", carveEndingKey(f.ending),
                    f.damaged ? " damaged='true'" : "");
        // The element text joins the ending's sentence, the file's own reason and the damage note
        // with "; ". For example: "cut at the size limit of its type; holds sectors that could not
        // be read (written as zeros)".
        std::string reason = carveEndingReason(f.ending);
        if (!f.incompleteReason.empty()) reason += "; " + f.incompleteReason;
        if (f.damaged) reason += "; holds sectors that could not be read (written as zeros)";
        x += xmlEscape(reason) + "</pellorin:carve>\n";
        x += "  </fileobject>\n";
    }
    x += "</dfxml>\n";
    return x;
}

Status writeCarveReport(OutputFiles& output, const fs::path& folder, const std::string& xml) {
    const fs::path path = folder / kCarveReportName;
    // Replace mode lets a report left by an earlier run be overwritten.
    auto created = output.create(path, CreateMode::Replace);
    if (!created) return created.error().withContext("the carving report " + path.string());
    auto file = std::move(created.value());
    Status st =
        file->write(ByteSpan(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    // The file is closed even after a failed write. The close status is kept only when the write
    // succeeded, so the first error is the one reported.
    Status closed = file->close();
    if (st) st = closed;
    if (!st) {
        (void)output.remove(path);
        return st.error().withContext("the carving report " + path.string());
    }
    return {};
}

}  // namespace pellorin
