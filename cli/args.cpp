// SPDX-License-Identifier: GPL-3.0-or-later
#include "args.h"

#include <cerrno>
#include <cstdlib>

namespace pellorin::cli {

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::values(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::uint64_t> ParsedArgs::number(const std::string& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    auto n = parseUnsigned(*v);
    if (!n) throw UsageError(name + " needs a whole number, not '" + *v + "'");
    return n;
}

std::optional<std::uint64_t> parseUnsigned(const std::string& text) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
    int base = 10;
    const char* start = text.c_str();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start += 2;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(start, &end, base);
    if (errno != 0 || end == start || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::pair<std::uint64_t, std::uint64_t> parseRange(const std::string& text,
                                                   const std::string& option) {
    auto colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError(option + " needs START:END in sectors, not '" + text + "'");
    auto a = parseUnsigned(text.substr(0, colon));
    auto b = parseUnsigned(text.substr(colon + 1));
    if (!a || !b) throw UsageError(option + " needs START:END in sectors, not '" + text + "'");
    if (*b <= *a)
        throw UsageError(option + ": the end sector must be greater than the start sector");
    return {*a, *b};
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    auto findOption = [&](const std::string& name) -> const OptionSpec* {
        for (const auto& s : specs)
            if (s.name == name) return &s;
        return nullptr;
    };
    bool onlyPositionals = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyPositionals || a.size() < 2 || a[0] != '-' || a == "-") {
            parsed.positionals_.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositionals = true;
            continue;
        }
        std::string name = a;
        std::optional<std::string> inlineValue;
        if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
        }
        if (name == "-q" && findOption("--quiet")) name = "--quiet";
        if (name == "--help" || name == "-h") {
            parsed.values_["--help"];
            continue;
        }
        const OptionSpec* option = findOption(name);
        if (!option) throw UsageError("unknown option '" + name + "'");
        if (!option->repeatable && parsed.has(name))
            throw UsageError("option " + name + " given more than once");
        auto& slot = parsed.values_[name];
        if (!option->takesValue) {
            if (inlineValue) throw UsageError("option " + name + " takes no value");
            continue;
        }
        if (inlineValue) {
            slot.push_back(*inlineValue);
        } else {
            if (i + 1 >= args.size() || (args[i + 1].rfind("--", 0) == 0 && args[i + 1].size() > 2))
                throw UsageError("option " + name + " needs a value");
            slot.push_back(args[++i]);
        }
        if (option->greedy) {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                slot.push_back(args[++i]);
        }
    }
    return parsed;
}

}  // namespace pellorin::cli
