// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small command-line parser over each command's option table: positional arguments, flags
// and options with values ("--sector 5", "--sector=5", "-o DIR", "-oDIR"), unique prefixes of
// long names ("--coll"), repeatable options, and usage errors as exceptions. The same table
// gives the command's --help; the manual page and the shell completions are held to it by a
// test.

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

// What a shell offers for an option's value.
enum class ValueCompletion { None, File, Folder };

struct OptionSpec {
    std::string name;  // "--sector"
    bool takesValue = false;
    bool repeatable = false;  // the option may appear several times; values accumulate
    // Takes every following argument up to the next option ("--only a b c", "--image x y").
    bool greedy = false;
    char shortName = 0;          // 'o' for -o; 0: none
    std::string valueName = {};  // "DIR", shown in the help
    std::string help = {};       // one line for the help
    std::string choices = {};    // the values it takes, space-separated ("on off"); empty: any
    ValueCompletion completion = ValueCompletion::None;
};

// The option lines of a command's help ("  -o, --out DIR   save ..."), --help included.
std::string optionHelp(const std::vector<OptionSpec>& specs);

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

// Parses `args` against `specs`; "--help" (-h) is always accepted as a flag. A long name may be
// shortened to any prefix that names one option. Throws UsageError for unknown or ambiguous
// options, missing values and repeated single options.
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Unsigned number in decimal or 0x hexadecimal; nothing when malformed or out of range.
std::optional<std::uint64_t> parseUnsigned(const std::string& text);

// "START:END" sector range; throws UsageError naming the option when malformed.
std::pair<std::uint64_t, std::uint64_t> parseRange(const std::string& text,
                                                   const std::string& option);

}  // namespace pellorin::cli
