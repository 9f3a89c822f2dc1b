#include "app/startup.h"

namespace pellorin::gui {

std::string logPathFromCommandLine(const std::string& commandLine) {
    std::string path = commandLine;
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
        if (!path.empty() && path.back() == '"') path.pop_back();
    }
    return path;
}

namespace {

// One string of the log: the FF FE FF tag marks UTF-16 characters; without it the characters
// are single bytes. The length is one byte, or FF + u16, or FF FFFF + u32.
std::optional<std::string> readString(ByteSpan bytes, std::size_t& pos) {
    bool wide = false;
    if (fitsIn(bytes.size(), pos, 3) && bytes[pos] == 0xFF && bytes[pos + 1] == 0xFE &&
        bytes[pos + 2] == 0xFF) {
        wide = true;
        pos += 3;
    }
    if (!fitsIn(bytes.size(), pos, 1)) return std::nullopt;
    std::uint64_t length = bytes[pos++];
    if (length == 0xFF) {
        auto l16 = tryLe16(bytes, pos);
        if (!l16) return std::nullopt;
        pos += 2;
        length = *l16;
        if (length == 0xFFFF) {
            auto l32 = tryLe32(bytes, pos);
            if (!l32) return std::nullopt;
            pos += 4;
            length = *l32;
        }
    }
    const std::uint64_t byteCount = wide ? length * 2 : length;
    if (!fitsIn(bytes.size(), pos, byteCount)) return std::nullopt;
    std::string out;
    for (std::uint64_t i = 0; i < length; ++i) {
        // The marker is plain ASCII; other characters only need to be skipped here.
        const std::uint16_t c = wide ? le16(bytes, pos + i * 2) : bytes[pos + i];
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    pos += byteCount;
    return out;
}

}  // namespace

std::optional<LogHeader> readLogHeader(ByteSpan bytes) {
    std::size_t pos = 0;
    auto kind = readString(bytes, pos);
    if (!kind) return std::nullopt;
    auto marker = readString(bytes, pos);
    if (!marker) return std::nullopt;
    auto caption = readString(bytes, pos);
    if (!caption) return std::nullopt;
    auto mode = tryLe32(bytes, pos);
    if (!mode) return std::nullopt;
    return LogHeader{*marker == "PXTWIN7SR2015", *mode};
}

}  // namespace pellorin::gui
