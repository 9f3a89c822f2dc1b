// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small command-line parser: positional arguments, flags and options with values
// ("--sector 5" or "--sector=5"), repeatable options, and usage errors as exceptions.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellorin::cli {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct OptionSpec {
    std::string name;  // "--sector"
    bool takesValue = false;
    bool repeatable = false;  // the option may appear several times; values accumulate
    // Takes every following argument up to the next option ("--only a b c", "--image x y").
    bool greedy = false;
};

class ParsedArgs {
  public:
    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::vector<std::string> values(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

    // The value of an option as an unsigned number (decimal or 0x hex); throws UsageError.
    std::optional<std::uint64_t> number(const std::string& name) const;

  private:
    friend ParsedArgs parseArgs(const std::vector<std::string>&, const std::vector<OptionSpec>&);
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> positionals_;
};

// Parses `args` against `specs`; "--help" (-h) is always accepted as a flag, and -q stands for
// "--quiet" where the command takes it. Throws UsageError
// for unknown options, missing values and repeated single options.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Unsigned number in decimal or 0x hexadecimal; nothing when malformed or out of range.
std::optional<std::uint64_t> parseUnsigned(const std::string& text);

// "START:END" sector range; throws UsageError naming the option when malformed.
std::pair<std::uint64_t, std::uint64_t> parseRange(const std::string& text,
                                                   const std::string& option);

}  // namespace pellorin::cli
