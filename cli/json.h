// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The --json documents: built with nlohmann::json, one document per run, and written so a
// terminal or a viewer shows names from a medium as they are.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"

namespace pellorin {
struct ListRow;
struct MediumState;
}  // namespace pellorin

namespace pellorin::cli {

// Keys stay in the order they were added, so a document reads in the order of the run.
using Json = nlohmann::ordered_json;

// The version of every schema under data/schema/; raised when a key changes meaning or goes.
inline constexpr int kJsonSchemaVersion = 1;

// A new document of `command`: {"schemaVersion": 1, "command": ...}.
Json jsonDocument(const std::string& command);

// `value` as JSON text (RFC 8259), `indent` spaces per level (-1: one line). Malformed UTF-8
// becomes U+FFFD so the output always parses; besides the C0 controls JSON demands, DEL, C1
// and the bidi controls of unsafeCharAt are written as \u escapes.
std::string jsonText(const Json& value, int indent = -1);

// `s` as a quoted JSON string, by the same rules.
std::string jsonQuote(std::string_view s);

// Prints `doc` on the command's output, followed by a newline.
void printJson(const Json& doc, CommandIo& io);

// A listed file in the shape every command uses; `path` is its '/'-separated tree path.
Json fileJson(const ListRow& row, const std::string& path);

// What could not be read: unreadable and not-rescued sectors, their ranges, the damaged files.
Json mediumJson(const MediumState& medium, const std::vector<std::string>& damagedFiles);

// The one document of a run with --json: printed once, when the run ends, whichever way it
// ends. Without --json it holds nothing and prints nothing.
class JsonRun {
  public:
    JsonRun(bool enabled, const std::string& command, CommandIo& io);
    ~JsonRun();
    JsonRun(const JsonRun&) = delete;
    JsonRun& operator=(const JsonRun&) = delete;

    // The document, or null without --json.
    Json* doc() { return enabled_ ? &doc_ : nullptr; }
    explicit operator bool() const { return enabled_; }
    Json& operator[](const char* key) { return doc_[key]; }

  private:
    bool enabled_;
    Json doc_;
    CommandIo& io_;
};

}  // namespace pellorin::cli
