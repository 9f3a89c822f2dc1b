// SPDX-License-Identifier: GPL-3.0-or-later
#include "args.h"

#include <cerrno>
#include <cstdlib>

namespace pellorin::cli {

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    auto it = values_.find(name);
    // The last value given wins; an option stored with no values, such as a flag, reads as absent
    // here.
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> ParsedArgs::values(const std::string& name) const {
    auto it = values_.find(name);
    // Every value in the order given, or an empty list when the option never appeared.
    return it == values_.end() ? std::vector<std::string>{} : it->second;
}

// Reads the last value only; absent gives nullopt, and text that is not a number throws a
// UsageError naming both the option and the text.
std::optional<std::uint64_t> ParsedArgs::number(const std::string& name) const {
    auto v = value(name);
    if (!v) return std::nullopt;
    auto n = parseUnsigned(*v);
    if (!n) throw UsageError(name + " needs a whole number, not '" + *v + "'");
    return n;
}

std::optional<std::uint64_t> parseUnsigned(const std::string& text) {
    // A sign or a leading space is refused up front because strtoull would otherwise accept it,
    // and it turns a minus into a wrapped value.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
    int base = 10;
    const char* start = text.c_str();
    // "0x" or "0X" followed by at least one more character switches to base 16, so "0x1F" gives
    // 31; a bare "0x" stays base 10 and fails at the x, and "010" is ten, never octal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start += 2;
    }
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(start, &end, base);
    // errno catches values above 2^64 − 1, end == start catches text with no digits, and *end
    // catches trailing text such as "12k".
    if (errno != 0 || end == start || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

std::pair<std::uint64_t, std::uint64_t> parseRange(const std::string& text,
                                                   const std::string& option) {
    // Splits at the first colon, so "1:2:3" fails because "2:3" is not a number.
    auto colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError(option + " needs START:END in sectors, not '" + text + "'");
    auto a = parseUnsigned(text.substr(0, colon));
    auto b = parseUnsigned(text.substr(colon + 1));
    if (!a || !b) throw UsageError(option + " needs START:END in sectors, not '" + text + "'");
    // The end must exceed the start: "100:200" gives {100, 200}, while "5:5" is refused.
    if (*b <= *a)
        throw UsageError(option + ": the end sector must be greater than the start sector");
    return {*a, *b};
}

std::string optionHelp(const std::vector<OptionSpec>& specs) {
    // Help text starts at column 26; when the names leave less than a two-space gap, the help goes
    // on the next line, indented to that column.
    constexpr std::size_t kNameColumn = 26;
    std::string out;
    auto line = [&](const std::string& names, const std::string& help) {
        std::string l = "  " + names;
        // A 20-character name part gives l of 22, and 22 + 2 ≤ 26, so four spaces of padding
        // follow it.
        l += l.size() + 2 <= kNameColumn ? std::string(kNameColumn - l.size(), ' ')
                                         : "\n" + std::string(kNameColumn, ' ');
        out += l + help + "\n";
    };
    for (const OptionSpec& s : specs) {
        // Options with no short letter get four spaces, so their long names line up with those
        // after "-x, ".
        std::string names = s.shortName ? std::string("-") + s.shortName + ", " : "    ";
        names += s.name;
        if (s.takesValue) {
            // The placeholder is valueName when it is set, VALUE when there are no choices, and
            // nothing when choices exist, in which case the choices are printed instead.
            const std::string value = !s.valueName.empty() ? s.valueName
                                      : s.choices.empty()  ? "VALUE"
                                                           : "";
            if (!value.empty()) names += " " + value;
            if (s.valueName.empty() && !s.choices.empty()) {
                // Spaces in the choices become bars: "a b c" prints as a|b|c.
                std::string choices = s.choices;
                for (char& c : choices)
                    if (c == ' ') c = '|';
                names += " " + choices;
            }
            if (s.greedy) names += " ...";
        }
        line(names, s.help);
    }
    // The help line is always added last, after the table's own options.
    line("-h, --help", "print this help");
    return out;
}

namespace {

// The option a command-line word names: exactly, or as the one long name it begins.
const OptionSpec* findOption(const std::vector<OptionSpec>& specs, const std::string& name) {
    // A word without "--" matches only a two-character short option, compared by its second
    // character.
    if (name.rfind("--", 0) != 0) {
        for (const auto& s : specs)
            if (s.shortName && name.size() == 2 && name[1] == s.shortName) return &s;
        return nullptr;
    }
    std::vector<const OptionSpec*> begun;
    for (const auto& s : specs) {
        // An exact long name wins at once, even when prefix matches for other names were collected
        // earlier in the loop.
        if (s.name == name) return &s;
        // A prefix must be longer than "--" alone; "--out" finds "--output" when no other long
        // name starts with it.
        if (name.size() > 2 && s.name.rfind(name, 0) == 0) begun.push_back(&s);
    }
    if (begun.size() == 1) return begun.front();
    // Two or more prefix matches throw, listing every name that matched.
    if (begun.size() > 1) {
        std::string names;
        for (const OptionSpec* s : begun) names += (names.empty() ? "" : ", ") + s->name;
        throw UsageError("option '" + name + "' is ambiguous (" + names + ")");
    }
    return nullptr;
}

bool isHelp(const std::string& name) {
    // Matches "-h", or any prefix of "--help" longer than "--", such as "--he".
    return name == "-h" || (name.size() > 2 && std::string("--help").rfind(name, 0) == 0);
}

}  // namespace

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    ParsedArgs parsed;
    // A word that is an option, not a value: "--x" or a short option of the table.
    auto optionWord = [&](const std::string& a) {
        // Decides whether the next word may be taken as a value: any "--x" word, or "-c" where c
        // is a known short letter or h; other dash words such as "-5" count as values.
        if (a.rfind("--", 0) == 0 && a.size() > 2) return true;
        if (a.size() < 2 || a[0] != '-' || a[1] == '-') return false;
        for (const auto& s : specs)
            if (s.shortName == a[1]) return true;
        return a == "-h";
    };
    bool onlyPositionals = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--", and for "-", words shorter than two characters, or words not starting with
        // "-", the word is positional.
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
        if (a.rfind("--", 0) == 0) {
            // "--name=value" splits at the first "="; the name part is still resolved by prefix
            // below.
            if (auto eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
            }
        } else if (a.size() > 2) {
            // "-oDIR", or flags together ("-lq").
            name = a.substr(0, 2);
            // A short option that takes a value consumes the rest of the word, so "-oDIR" gives
            // the value DIR.
            const OptionSpec* first = findOption(specs, name);
            if (first && first->takesValue) {
                inlineValue = a.substr(2);
            } else {
                std::vector<std::string> split;
                // Otherwise each letter becomes its own flag, and every one of them must be a
                // known flag without a value, or h, before anything is recorded.
                for (std::size_t k = 1; k < a.size(); ++k) split.push_back(std::string("-") + a[k]);
                for (const std::string& flag : split) {
                    const OptionSpec* o = findOption(specs, flag);
                    if (!o && flag != "-h") throw UsageError("unknown option '" + flag + "'");
                    if (o && o->takesValue)
                        throw UsageError("option " + flag + " needs a value of its own");
                }
                // The split flags and all remaining words are parsed again recursively, then
                // merged in, and the function returns because the recursion has already handled
                // the rest.
                std::vector<std::string> rest(split);
                rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            args.end());
                ParsedArgs tail = parseArgs(rest, specs);
                for (auto& [k, v] : tail.values_) {
                    const OptionSpec* o = findOption(specs, k);
                    // Options seen before this word are checked against the merged ones; repeats
                    // within the tail were checked by the recursion itself.
                    if (o && !o->repeatable && parsed.has(k))
                        throw UsageError("option " + k + " given more than once");
                    auto& slot = parsed.values_[k];
                    slot.insert(slot.end(), v.begin(), v.end());
                }
                parsed.positionals_.insert(parsed.positionals_.end(), tail.positionals_.begin(),
                                           tail.positionals_.end());
                return parsed;
            }
        }
        const OptionSpec* option = findOption(specs, name);
        // A word that names a spec wins over help, so "--he" resolves to a spec named "--header"
        // when that is its only prefix match; help itself is stored as an empty entry under
        // "--help".
        if (!option && isHelp(name)) {
            parsed.values_["--help"];
            continue;
        }
        if (!option) throw UsageError("unknown option '" + name + "'");
        // Values are stored under the spec's full name, so "--out" and "--output" fill one slot.
        const std::string& key = option->name;
        // The repeat check runs before values_[key] is used, since operator[] inserts the key.
        if (!option->repeatable && parsed.has(key))
            throw UsageError("option " + key + " given more than once");
        auto& slot = parsed.values_[key];
        // A flag keeps only its empty entry; "--quiet=1" throws because flags take no value.
        if (!option->takesValue) {
            if (inlineValue) throw UsageError("option " + key + " takes no value");
            continue;
        }
        if (inlineValue) {
            slot.push_back(*inlineValue);
        } else {
            // A missing next word, or one that optionWord treats as an option, is an error; "-5"
            // or a path is still accepted as the value.
            if (i + 1 >= args.size() || optionWord(args[i + 1]))
                throw UsageError("option " + key + " needs a value");
            slot.push_back(args[++i]);
        }
        // Greedy options keep taking words until an option word, "--", or the end: "--files a b
        // -q" takes a and b, and a "--" is left for the outer loop.
        if (option->greedy) {
            while (i + 1 < args.size() && !optionWord(args[i + 1]) && args[i + 1] != "--")
                slot.push_back(args[++i]);
        }
    }
    return parsed;
}

}  // namespace pellorin::cli
