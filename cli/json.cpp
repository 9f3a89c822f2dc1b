// SPDX-License-Identifier: GPL-3.0-or-later
#include "json.h"

#include <ostream>

#include "disk/bad_sector_map.h"
#include "json_schemas.h"
#include "results/result_list.h"
#include "results/row_time.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

Json jsonDocument(const std::string& command) {
    Json doc = Json::object();
    doc["schemaVersion"] = kJsonSchemaVersion;
    doc["command"] = command;
    return doc;
}

std::string jsonText(const Json& value, int indent) {
    // The library escapes the C0 controls in strings and replaces malformed UTF-8; what a
    // terminal would still act on (DEL, C1, bidi controls) is escaped here. Those can only stand
    // inside strings; the C0 controls left are the indentation's line breaks.
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (auto bad = unsafeCharAt(s, i); bad && bad->codePoint >= 0x7F) {
            out += format("\\u%04x", static_cast<unsigned>(bad->codePoint));
            i += bad->bytes;
        } else {
            out.push_back(s[i++]);
        }
    }
    return out;
}

std::string jsonQuote(std::string_view s) {
    // Wrapping the view in a Json string gives it the same escaping as any document value, on one
    // line.
    return jsonText(Json(std::string(s)));
}

void printJson(const Json& doc, CommandIo& io) {
    io.out << jsonText(doc, 2) << "\n";
}

Json fileJson(const ListRow& f, const std::string& path) {
    Json j = Json::object();
    j["path"] = path;
    j["name"] = f.name;
    j["size"] = f.size;
    j["type"] = f.type;
    j["deleted"] = f.deleted;
    // Optional keys appear only when they carry something, so a missing flag such as "encrypted"
    // means false.
    if (const std::string t = rowModifiedIso(f); !t.empty()) j["modified"] = t;
    j["firstCluster"] = f.firstCluster;
    if (!f.originalPath.empty()) j["originalPath"] = f.originalPath;
    if (f.encrypted) j["encrypted"] = true;
    if (f.fromLabelEntry) j["labelEntry"] = true;
    if (f.checksumMismatch) j["checksumMismatch"] = true;
    if (f.pastMediumEnd) j["pastMediumEnd"] = true;
    return j;
}

Json mediumJson(const MediumState& medium, const std::vector<std::string>& damagedFiles) {
    Json j = Json::object();
    j["unreadableSectors"] = medium.unreadable.sectorCount();
    Json ranges = Json::array();
    for (const SectorSpan& s : medium.unreadable.ranges())
        ranges.push_back({{"firstSector", s.first}, {"sectors", s.count}});
    j["unreadableRanges"] = std::move(ranges);
    j["notRescuedSectors"] = medium.knownUnreadable.sectorCount();
    j["damagedFiles"] = damagedFiles;
    j["gone"] = medium.gone.load();
    // The goneAtSector key is present only when the medium is marked gone; both atomics are read
    // separately.
    if (medium.gone) j["goneAtSector"] = medium.goneAt.load();
    return j;
}

JsonRun::JsonRun(bool enabled, const std::string& command, CommandIo& io)
    : enabled_(enabled), doc_(jsonDocument(command)), io_(io) {}

// The document is printed when the JsonRun leaves scope, also when that happens through a thrown
// exception, so a failing run still emits what was filled in.
JsonRun::~JsonRun() {
    if (enabled_) printJson(doc_, io_);
}

const char* jsonSchemaFor(const std::string& command) {
    // The three carving commands share the "carve" schema; any name not in the table yields null.
    const std::string name =
        command == "photo" || command == "video" || command == "raw" ? "carve" : command;
    for (const JsonSchemaText& s : jsonSchemaTexts())
        if (name == s.name) return s.text;
    return nullptr;
}

}  // namespace pellorin::cli
