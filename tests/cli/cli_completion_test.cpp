// SPDX-License-Identifier: GPL-3.0-or-later
// The shell completions offer what the help texts describe: every command, and every option
// of a command's synopsis.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "command.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::string completionFile(const std::string& name) {
    const auto bytes = test::readFileBytes(fs::path(PELLORIN_DATA_SOURCE_DIR).parent_path() /
                                           "packaging/completion" / name);
    return std::string(bytes.begin(), bytes.end());
}

// The options of the usage's synopsis (the lines up to the first blank one).
std::set<std::string> synopsisOptions(const std::string& usage) {
    const std::string synopsis = usage.substr(0, usage.find("\n\n"));
    std::set<std::string> out;
    static const std::regex option("--[a-z][a-z-]*");
    for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), option);
         it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

// The options bash offers for `command` (its "opts=..." line of the case).
std::string bashOptions(const std::string& bash, const std::string& command) {
    static const std::regex line(R"re(\n\s*([a-z|\- ]+)\) opts="([^"]*)")re");
    for (auto it = std::sregex_iterator(bash.begin(), bash.end(), line);
         it != std::sregex_iterator(); ++it) {
        std::string names = (*it)[1].str();
        for (std::size_t at; (at = names.find(' ')) != std::string::npos;) names.erase(at, 1);
        for (std::size_t start = 0; start <= names.size();) {
            const std::size_t bar = names.find('|', start);
            const std::string name = names.substr(start, bar - start);
            if (name == command) return " " + (*it)[2].str() + " ";
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
    }
    return "";
}

TEST(CliCompletion, OffersEveryCommandAndEveryOptionOfItsSynopsis) {
    const std::string bash = completionFile("pellorin.bash");
    const std::string zsh = completionFile("_pellorin");
    ASSERT_FALSE(bash.empty());
    ASSERT_FALSE(zsh.empty());
    std::smatch list;
    ASSERT_TRUE(std::regex_search(bash, list, std::regex("local commands=\"([^\"]*)\"")));
    const std::string bashCommands = " " + list[1].str() + " ";
    for (const auto& c : cli::commands()) {
        const std::string name = c.name;
        EXPECT_NE(bashCommands.find(" " + name + " "), std::string::npos) << name << " (bash)";
        EXPECT_TRUE(zsh.find("'" + name + ":") != std::string::npos ||
                    zsh.find("\"" + name + ":") != std::string::npos)
            << name << " (zsh)";
        const std::string opts = bashOptions(bash, name);
        EXPECT_FALSE(opts.empty() && !synopsisOptions(c.usage).empty()) << name << " (bash)";
        for (const std::string& o : synopsisOptions(c.usage)) {
            EXPECT_NE(opts.find(" " + o + " "), std::string::npos) << name << " " << o << " (bash)";
            EXPECT_NE(zsh.find(o), std::string::npos) << name << " " << o << " (zsh)";
        }
    }
}

}  // namespace
}  // namespace pellorin
