// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/ddrescue_map.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pellorin {

namespace {

Error mapError(std::size_t line, const std::string& why) {
    return makeError(ErrorKind::Corrupt,
                     "ddrescue mapfile line " + std::to_string(line) + ": " + why);
}

// A number as ddrescue writes it: "0x" hex, or decimal. No sign, no overflow.
std::optional<std::uint64_t> parseNumber(std::string_view t) {
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty() || t.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base))
            return std::nullopt;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return v;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size() && out.size() < 8) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool knownStatus(std::string_view s) {
    return s.size() == 1 && std::string_view("?*/-+").find(s[0]) != std::string_view::npos;
}

}  // namespace

Result<DdrescueMapText> parseDdrescueMapText(std::string_view text) {
    if (text.size() > kMaxMapfileBytes) return mapError(0, "the file is too large");
    DdrescueMapText map;
    bool statusSeen = false;
    std::uint64_t covered = 0;  // byte just past the last block
    std::size_t lineNo = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (line.size() > kMaxMapfileLineChars) return mapError(lineNo, "line too long");
        const auto f = fields(line);
        if (f.empty()) continue;
        if (f[0][0] == '#') {
            if (map.comments.size() < 64) {
                std::string_view c = line.substr(line.find('#') + 1);
                while (!c.empty() && (c.back() == '\r' || c.back() == ' ')) c.remove_suffix(1);
                map.comments.emplace_back(c);
            }
            continue;
        }
        if (!statusSeen) {
            // current_pos current_status [current_pass]
            const auto at = parseNumber(f[0]);
            if (f.size() < 2 || f.size() > 3 || !at || f[1].size() != 1)
                return mapError(lineNo, "expected the status line \"current_pos current_status\"");
            map.currentPos = *at;
            map.currentStatus = f[1][0];
            if (f.size() == 3) {
                const auto pass = parseNumber(f[2]);
                if (!pass || *pass > 1000) return mapError(lineNo, "bad pass number");
                map.currentPass = static_cast<std::uint32_t>(*pass);
            }
            statusSeen = true;
            continue;
        }
        if (f.size() != 3) return mapError(lineNo, "expected \"pos size status\"");
        const auto start = parseNumber(f[0]);
        const auto size = parseNumber(f[1]);
        if (!start || !size) return mapError(lineNo, "not a number");
        if (!knownStatus(f[2]))
            return mapError(lineNo, "unknown status '" + std::string(f[2]) + "'");
        if (*size > UINT64_MAX - *start) return mapError(lineNo, "block runs past 2^64");
        if (*start < covered) return mapError(lineNo, "block overlaps the one before");
        if (map.blocks.size() >= kMaxMapfileBlocks) return mapError(lineNo, "too many blocks");
        map.blocks.push_back({*start, *size, f[2][0]});
        covered = *start + *size;
    }
    if (!statusSeen) return mapError(lineNo, "no status line: not a ddrescue mapfile");
    return map;
}

Result<std::vector<SectorSpan>> parseDdrescueMap(std::string_view text, std::uint64_t mediumBytes) {
    auto map = parseDdrescueMapText(text);
    if (!map) return map.error();
    const std::uint64_t mediumSectors = mediumBytes / 512 + (mediumBytes % 512 ? 1 : 0);
    BadSectorMap bad;
    auto addBytes = [&](std::uint64_t from, std::uint64_t to) {
        if (to <= from || from >= mediumBytes) return;
        const std::uint64_t first = from / 512;
        const std::uint64_t end = std::min(mediumSectors, to / 512 + (to % 512 ? 1 : 0));
        if (end > first) bad.add(first, end - first);
    };
    std::uint64_t covered = 0;
    for (const auto& b : map->blocks) {
        addBytes(covered, b.pos);  // a gap the map does not cover was never read
        if (b.status != '+') addBytes(b.pos, b.end());
        covered = b.end();
    }
    addBytes(covered, mediumBytes);
    return bad.ranges();
}

Result<std::string> readDdrescueMapFile(const std::string& path) {
    // O_NONBLOCK: a FIFO in place of the map must not block the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errnoError(errno, "cannot open the ddrescue mapfile " + path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return makeError(ErrorKind::InvalidArgument,
                         "the ddrescue mapfile " + path + " is not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxMapfileBytes) {
        ::close(fd);
        return makeError(ErrorKind::InvalidArgument,
                         "the ddrescue mapfile " + path + " is larger than " +
                             std::to_string(kMaxMapfileBytes >> 20) + " MiB");
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(done);
    return text;
}

Result<std::vector<SectorSpan>> loadDdrescueMap(const std::string& path,
                                                std::uint64_t mediumBytes) {
    auto text = readDdrescueMapFile(path);
    if (!text) return text.error();
    auto spans = parseDdrescueMap(*text, mediumBytes);
    if (!spans) return spans.error().withContext(path);
    return spans;
}

Status takeDdrescueMap(const std::string& map, std::uint64_t mediumBytes, MediumState& medium) {
    auto spans = loadDdrescueMap(map, mediumBytes);
    if (!spans) return spans.error();
    medium.knownUnreadable.clear();
    for (const auto& s : *spans) medium.knownUnreadable.add(s.first, s.count);
    return Status::success();
}

std::optional<std::string> mapfileBeside(const std::string& source) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::string map = source + ".map";
    if (::lstat(map.c_str(), &st) != 0) return std::nullopt;
    return map;
}

}  // namespace pellorin
