// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON Schemas of the --json documents, one per command (photo, video and raw share
// "carve"), as installed under share/pellorin/schema/.

#include <string>
#include <vector>

namespace pellorin::cli {

struct JsonSchemaText {
    const char* name;  // "basic", "carve" ...
    const char* text;
};

const std::vector<JsonSchemaText>& jsonSchemaTexts();

// The schema that `pellorin COMMAND --json` follows; null for a command without --json.
const char* jsonSchemaFor(const std::string& command);

}  // namespace pellorin::cli
