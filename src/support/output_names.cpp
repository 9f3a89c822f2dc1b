// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/output_names.h"

#include "support/text.h"

namespace pellorin {

namespace {

// Bytes at or above 0x80 pass through unchanged, so multi-byte UTF-8 names survive. Only '/', C0
// controls (which include NUL) and DEL become '_'.
std::string mapCharacters(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out.push_back(c == '/' || u < 0x20 || u == 0x7F ? '_' : c);
    }
    // Prefixing rather than replacing keeps the names distinct: empty gives "_", "." gives "_."
    // and ".." gives "_..".
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// Cuts UTF-8 text to at most `bytes` without splitting a character.
std::string cutUtf8(const std::string& s, std::size_t bytes) {
    if (s.size() <= bytes) return s;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

std::string safeOutputName(std::string_view name, std::string_view shortName) {
    std::string out = mapCharacters(name);
    if (out.size() <= kMaxNameBytes) return out;
    if (!shortName.empty()) {
        std::string sfn = mapCharacters(shortName);
        if (sfn.size() <= kMaxNameBytes) return sfn;
    }
    const auto dot = out.rfind('.');
    // The extension is kept only if it is 16 bytes or fewer, dot included. A 300-byte "….jpeg"
    // keeps ".jpeg" and cuts the stem to 250 bytes.
    std::string ext = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : "";
    return cutUtf8(out.substr(0, out.size() - ext.size()), kMaxNameBytes - ext.size()) + ext;
}

std::string suffixedName(std::string_view name, unsigned long long n) {
    const auto dot = name.rfind('.');
    // The suffix goes before the last dot: "a.tar.gz" with n=3 gives "a.tar_dd_3.gz", "README"
    // gives "README_dd_3" and ".bashrc" gives "_dd_3.bashrc".
    if (dot == std::string_view::npos) return std::string(name) + format("_dd_%llu", n);
    return std::string(name.substr(0, dot)) + format("_dd_%llu.", n) +
           std::string(name.substr(dot + 1));
}

}  // namespace pellorin
