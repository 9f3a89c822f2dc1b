// SPDX-License-Identifier: GPL-3.0-or-later
// Help, manual page and shell completions are one: every option of a command's table appears
// in its --help, in its subsection of the manual's OPTIONS, in its bash and zsh completion, and
// none of them offers an option the command does not take.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "command.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;

std::string packagingFile(const std::string& name) {
    const auto bytes =
        test::readFileBytes(fs::path(PELLORIN_DATA_SOURCE_DIR).parent_path() / "packaging" / name);
    return std::string(bytes.begin(), bytes.end());
}

// Every "--name" and "-x" option word of a text (roff's "\-" read as "-").
std::set<std::string> optionWords(std::string text) {
    for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
    std::set<std::string> out;
    static const std::regex word(R"((^|[^\w-])(--[a-z][a-z-]*|-[a-zA-Z])(?![\w-]))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator(); ++it)
        out.insert((*it)[2].str());
    return out;
}

// What the table says the command takes, --help and -h included.
std::set<std::string> tableWords(const cli::CommandInfo& c) {
    std::set<std::string> out{"--help", "-h"};
    for (const auto& o : c.options) {
        out.insert(o.name);
        if (o.shortName) out.insert(std::string("-") + o.shortName);
    }
    return out;
}

// The text between `start` and the next of `ends` (or the end).
std::string section(const std::string& text, const std::string& start,
                    const std::vector<std::string>& ends) {
    const auto from = text.find(start);
    if (from == std::string::npos) return "";
    std::size_t to = std::string::npos;
    for (const auto& e : ends) to = std::min(to, text.find(e, from + start.size()));
    return text.substr(from + start.size(),
                       to == std::string::npos ? std::string::npos : to - from - start.size());
}

// The bash "opts=..." of the case branch that names `command`.
std::string bashOptions(const std::string& bash, const std::string& command) {
    static const std::regex line(R"re(\n\s*([a-z|\- ]+)\) opts="([^"]*)")re");
    for (auto it = std::sregex_iterator(bash.begin(), bash.end(), line);
         it != std::sregex_iterator(); ++it) {
        std::stringstream names((*it)[1].str());
        for (std::string name; std::getline(names, name, '|');) {
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            if (name == command) return (*it)[2].str() + " --help -h";
        }
    }
    return "";
}

// The zsh branch of `command` ("    basic)" or "    video|raw)" up to its ";;").
std::string zshBranch(const std::string& zsh, const std::string& command) {
    std::stringstream lines(zsh);
    std::string branch;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inside && line.size() > 5 && line.rfind("    ", 0) == 0 && line[4] != ' ' &&
            line.back() == ')') {
            std::stringstream names(line.substr(4, line.size() - 5));
            for (std::string name; std::getline(names, name, '|');)
                if (name == command) inside = true;
            continue;
        }
        if (!inside) continue;
        branch += line + "\n";
        if (line.find(";;") != std::string::npos) return branch;
    }
    return branch;
}

std::string helpOf(const std::string& command) {
    std::ostringstream out, err;
    cli::CommandIo io{out, err};
    EXPECT_EQ(cli::runCommandLine({command, "--help"}, io), cli::kExitOk);
    return out.str();
}

void expectSame(const std::set<std::string>& table, const std::set<std::string>& offered,
                const std::string& where) {
    for (const auto& o : table) EXPECT_TRUE(offered.count(o)) << o << " is missing from " << where;
    for (const auto& o : offered)
        EXPECT_TRUE(table.count(o)) << where << " offers " << o << ", which the command lacks";
}

TEST(CliOptionsAreOne, HelpManualAndCompletionsNameEveryOptionOfTheTable) {
    const std::string bash = packagingFile("completion/pellorin.bash");
    const std::string zsh = packagingFile("completion/_pellorin");
    const std::string man = packagingFile("man/pellorin.1");
    const std::string manOptions = section(man, "\n.SH OPTIONS\n", {"\n.SH "});
    ASSERT_FALSE(manOptions.empty());
    std::smatch list;
    ASSERT_TRUE(std::regex_search(bash, list, std::regex("local commands=\"([^\"]*)\"")));
    const std::string bashCommands = " " + list[1].str() + " ";
    for (const auto& c : cli::commands()) {
        const std::string name = c.name;
        SCOPED_TRACE(name);
        ASSERT_FALSE(c.options.empty());
        const std::set<std::string> table = tableWords(c);
        EXPECT_NE(bashCommands.find(" " + name + " "), std::string::npos) << "bash command list";
        EXPECT_TRUE(zsh.find("'" + name + ":") != std::string::npos ||
                    zsh.find("\"" + name + ":") != std::string::npos)
            << "zsh command list";

        // The help: its option lines come from the table; its synopsis may name no other.
        const std::string help = helpOf(name);
        expectSame(table, optionWords(section(help, "\nOptions:\n", {})), "the help's options");
        for (const auto& o : optionWords(help.substr(0, help.find("\n\n"))))
            EXPECT_TRUE(table.count(o)) << "the help text names " << o;

        std::string manName;
        for (char ch : name) manName += ch == '-' ? std::string("\\-") : std::string(1, ch);
        std::set<std::string> inMan =
            optionWords(section(manOptions, "\n.SS " + manName + "\n", {"\n.SS "}));
        inMan.insert({"--help", "-h"});  // said once for every command
        expectSame(table, inMan, "the manual's OPTIONS");
        expectSame(table, optionWords(bashOptions(bash, name)), "the bash completion");
        // "_files -g PATTERN" is an action of zsh, not an option.
        std::string branch = zshBranch(zsh, name);
        for (std::size_t at; (at = branch.find("_files -g")) != std::string::npos;)
            branch.replace(at, 9, "_files");
        expectSame(table, optionWords(branch), "the zsh completion");
    }
}

// The check itself: an option the completion lacks is found, as is one it offers in excess.
TEST(CliOptionsAreOne, TheCheckSeesAMissingAndAnExtraOption) {
    EXPECT_EQ(optionWords("opts=\"--out -o --list\""),
              (std::set<std::string>{"--out", "-o", "--list"}));
    EXPECT_EQ(optionWords(".B \\-o, \\-\\-out \" DIR\""), (std::set<std::string>{"-o", "--out"}));
    // Words inside names and values are not options.
    EXPECT_TRUE(optionWords("load-log FILE.RMX x-y 0x10 START:END").empty());
}

}  // namespace
}  // namespace pellorin
