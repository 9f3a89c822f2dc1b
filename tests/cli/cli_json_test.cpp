// SPDX-License-Identifier: GPL-3.0-or-later
// The --json documents: each command's validates against the schema it names, a run prints
// one document, and the schemas give a file one shape everywhere. The carving report lists
// every carved file with byte runs that hold its bytes on the source.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json.h"
#include "json_schemas.h"
#include "support/test_images.h"

namespace pellorin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::CliRun;
using test::runCli;

// The Python checkers live in a cli folder next to the one that the image-scripts path points
// into.
const fs::path kScripts = fs::path(PELLORIN_TEST_IMAGE_SCRIPTS).parent_path() / "cli";
// Debian's python3-jsonschema, whatever python3 comes first on PATH.
const char* const kPython = "/usr/bin/python3";

// Binary mode with truncation hands the validator exactly the bytes the command printed, with
// nothing left over from an earlier write.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs `args` (a command with --json) and checks its output against the schema
// `pellorin --json-schema COMMAND` prints. Returns the document.
json validated(const std::vector<std::string>& args, int exitCode = 0) {
    // args[0] is the command name, so it both labels failures and selects the schema to fetch.
    const CliRun run = runCli(args);
    EXPECT_EQ(run.exitCode, exitCode) << args[0] << ": " << run.err;
    const CliRun schema = runCli({"--json-schema", args[0]});
    EXPECT_EQ(schema.exitCode, 0) << schema.err;
    test::TempDir dir;
    writeText(dir / "schema.json", schema.out);
    writeText(dir / "doc.json", run.out);
    // Stderr is merged into stdout so the validator's complaint appears in the failure message.
    const CliRun check = test::runShell(
        std::string(kPython) + " " + test::shellQuote((kScripts / "validate_json.py").string()) +
        " " + test::shellQuote((dir / "schema.json").string()) + " " +
        test::shellQuote((dir / "doc.json").string()) + " 2>&1");
    EXPECT_EQ(check.exitCode, 0) << args[0] << " does not follow its schema:\n"
                                 << check.out << "\n"
                                 << run.out;
    // Passing false for allow_exceptions makes bad output parse to a discarded value instead of
    // throwing, so the schema check above has already reported the problem and the test keeps
    // going.
    return json::parse(run.out, nullptr, false);
}

TEST(JsonOutput, EveryCommandFollowsItsSchema) {
    const std::string card = test::imagePath("sample_card", {"fat32"});
    const std::string frag = test::imagePath("fragmented_card");
    ASSERT_FALSE(card.empty());
    ASSERT_FALSE(frag.empty());
    test::TempDir tmp;
    const std::string log = (tmp / "card.RMX").string();

    // This run writes the log that the load-log call below reads, so the order of these calls
    // matters.
    validated({"basic", card, "--list", "--json", "--log", log});
    validated({"basic", card, "--out", (tmp / "basic").string(), "--json"});
    validated(
        {"deep", card, "--fs", "FAT32", "--list", "--out", (tmp / "deep").string(), "--json"});
    validated({"load-log", log, "--list", "--out", (tmp / "log").string(), "--json"});
    validated({"drives", "--image", card, "--json"});
    validated({"partitions", card, "--search", "standard", "--json"});
    validated({"partitions", frag, "--json"});  // a volume without a table
    validated({"read", card, "--sector", "2048", "--count", "2", "--json"});
    const json photo =
        validated({"photo", frag, "--out", (tmp / "photo").string(), "--json", "--no-thorough"});
    EXPECT_EQ(photo["command"], "photo");
    // Only the first type entry is compared, so the card is expected to yield files of a single
    // type here.
    EXPECT_EQ(photo["files"].size(), photo["types"][0]["found"]) << photo.dump(2);
    validated({"raw", card, "--out", (tmp / "raw").string(), "--json", "--types", "PDF,ZIP"});
    // The first image run creates copy.img; the second run aims at the same destination and must
    // report that it resumed.
    const json imaged = validated({"image", card, (tmp / "copy.img").string(), "--json"});
    EXPECT_EQ(imaged["end"], "complete") << imaged.dump(2);
    EXPECT_EQ(imaged["rescuedBytes"], imaged["sizeBytes"]);
    EXPECT_EQ(imaged["areasNotRescued"].size(), 0u);
    const json again = validated({"image", card, (tmp / "copy.img").string(), "--json"});
    EXPECT_EQ(again["resumed"], true);
    // A run that fails still prints its document, with why.
    const json missing = validated({"basic", (tmp / "missing.img").string(), "--json"}, 1);
    EXPECT_EQ(missing["source"], (tmp / "missing.img").string());
    // Giving the card itself as the mapfile is refused as a usage error (exit 2), yet the document
    // is still printed with an error member.
    const json refused =
        validated({"image", card, (tmp / "copy.img").string(), "--map", card, "--json"}, 2);
    EXPECT_TRUE(refused.contains("error")) << refused.dump(2);
}

// Listing and saving in one run must produce a single JSON document holding both a listing and a
// save section.
TEST(JsonOutput, AListingAndASaveAreOneDocument) {
    const fs::path dir = test::imageDir("sample_card", {"fat32"});
    ASSERT_FALSE(dir.empty());
    test::TempDir out;
    const CliRun run = runCli({"basic", (dir / "image.img").string(), "--list", "--out",
                               out.path().string(), "--json", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // parse() refuses anything after the first value: there is exactly one document.
    const json doc = json::parse(run.out);
    EXPECT_EQ(doc["schemaVersion"], cli::kJsonSchemaVersion);
    ASSERT_TRUE(doc.contains("listing") && doc.contains("save")) << run.out;

    // Each listed file is matched against the saved tree by path and size, and the totals are
    // compared with the manifest and the save summary.
    std::uint64_t listed = 0, bytes = 0;
    for (const auto& folder : doc["listing"]["folders"])
        for (const auto& file : folder["files"]) {
            ++listed;
            bytes += file["size"].get<std::uint64_t>();
            const std::string path = file["path"];
            EXPECT_TRUE(fs::exists(out.path() / path)) << path;
            EXPECT_EQ(fs::file_size(out.path() / path), file["size"].get<std::uint64_t>()) << path;
            EXPECT_TRUE(file["modified"].is_string()) << path;
        }
    EXPECT_EQ(listed, test::readManifest(dir).size());
    EXPECT_EQ(doc["save"]["filesSaved"], listed);
    EXPECT_EQ(doc["save"]["bytesWritten"], bytes);
    EXPECT_EQ(doc["save"]["complete"], true);
    EXPECT_EQ(doc["medium"]["unreadableSectors"], 0);
}

// Sectors a ddrescue map marks as not rescued are zero-filled in the photo they fall in: the
// document names the range and the damaged file, and the file is not whole.
TEST(JsonOutput, DamagedFilesAndUnreadableRangesAreInTheDocument) {
    const std::string image = test::imagePath("six_photos");
    ASSERT_FALSE(image.empty());
    test::TempDir tmp;
    const json clean =
        validated({"photo", image, "--out", (tmp / "clean").string(), "--json", "--no-thorough"});
    ASSERT_FALSE(clean["files"].empty());
    EXPECT_EQ(clean["medium"]["unreadableSectors"], 0);
    // The damage is placed 8192 bytes into the first file's first run so that it falls inside that
    // file.
    const std::uint64_t at =
        clean["files"][0]["byteRuns"][0]["sourceOffset"].get<std::uint64_t>() + 8192;
    const std::uint64_t size = fs::file_size(image);
    // The map has a header line, then a rescued area up to at, 0x800 unreadable bytes, and a
    // rescued remainder; 0x800 is 2048 bytes, or 4 sectors of 512. For example, a run offset of
    // 1048576 gives at = 1056768 and first sector 2064.
    std::ostringstream map;
    map << std::hex << "0x0 +\n0x0 0x" << at << " +\n0x" << at << " 0x800 -\n0x" << at + 0x800
        << " 0x" << size - at - 0x800 << " +\n";
    writeText(tmp / "card.map", map.str());

    const json doc = validated({"photo", image, "--out", (tmp / "out").string(), "--json",
                                "--no-thorough", "--map", (tmp / "card.map").string()});
    EXPECT_EQ(doc["medium"]["notRescuedSectors"], 4);
    ASSERT_EQ(doc["medium"]["unreadableRanges"].size(), 1u) << doc["medium"].dump();
    EXPECT_EQ(doc["medium"]["unreadableRanges"][0]["firstSector"], at / 512);
    EXPECT_EQ(doc["medium"]["unreadableRanges"][0]["sectors"], 4);
    ASSERT_EQ(doc["medium"]["damagedFiles"].size(), 1u) << doc["medium"].dump();
    const json& first = doc["files"][0];
    EXPECT_EQ(first["damaged"], true);
    EXPECT_EQ(first["whole"], false);
    // The damaged-file entry is a string that contains the file's name.
    EXPECT_NE(doc["medium"]["damagedFiles"][0].get<std::string>().find(first["name"]),
              std::string::npos);
    EXPECT_EQ(doc["files"][1]["damaged"], false);
}

// Every schema must share the same $defs, so a file has one shape in every command, and must pin
// schemaVersion to the program's constant.
TEST(JsonOutput, SchemasShareOneShapeAndOneVersion) {
    const auto& schemas = cli::jsonSchemaTexts();
    ASSERT_GE(schemas.size(), 7u);
    const json first = json::parse(schemas.front().text);
    for (const auto& s : schemas) {
        const json schema = json::parse(s.text);
        EXPECT_EQ(schema["$defs"], first["$defs"]) << s.name << " defines a file differently";
        EXPECT_EQ(schema["properties"]["schemaVersion"]["const"], cli::kJsonSchemaVersion)
            << s.name;
        // What is installed is what the program prints.
        std::ifstream in(fs::path(PELLORIN_DATA_SOURCE_DIR) / "schema" /
                         (std::string(s.name) + ".schema.json"));
        // The installed schema file must match the embedded text byte for byte.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), s.text) << s.name;
    }
    for (const char* carving : {"photo", "video", "raw"})
        EXPECT_STREQ(cli::jsonSchemaFor(carving), cli::jsonSchemaFor("carve"));
    // A command without a schema gets null from the lookup, and exit 2 from the command line.
    EXPECT_EQ(cli::jsonSchemaFor("cat"), nullptr);
    EXPECT_EQ(runCli({"--json-schema", "cat"}).exitCode, 2);
}

TEST(JsonOutput, TextKeepsTerminalControlsEscapedAndLayoutIntact) {
    cli::Json doc = cli::jsonDocument("basic");
    doc["name"] =
        "a\x7f\xC2\x9B"
        "2J\xE2\x80\xAEgpj.exe\n\xFF";
    const std::string text = cli::jsonText(doc, 2);
    EXPECT_NE(text.find("\"a\\u007f\\u009b2J\\u202egpj.exe\\n\xEF\xBF\xBD\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("{\n  \"schemaVersion\": 1,\n  \"command\": \"basic\""), std::string::npos)
        << text;
    // Parsing the text back returns the original string, except the invalid byte, which is now
    // U+FFFD.
    EXPECT_EQ(json::parse(text)["name"],
              "a\x7f\xC2\x9B"
              "2J\xE2\x80\xAEgpj.exe\n\xEF\xBF\xBD");
}

TEST(CarveReport, ListsEveryCarvedFileWithByteRunsThatHoldItsBytes) {
    const std::string frag = test::imagePath("fragmented_card");
    ASSERT_FALSE(frag.empty());
    test::TempDir out;
    const CliRun run =
        runCli({"photo", frag, "--out", out.path().string(), "--json", "--no-thorough"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json doc = json::parse(run.out);
    const fs::path report = out.path() / "Pellorin" / "Photo Search" / "report.xml";
    ASSERT_EQ(doc["report"], report.string());
    // The checker reads report.xml and prints JSON keyed by file path, with each file's run count,
    // its ending, and whether it is whole.
    const CliRun check =
        test::runShell(std::string(kPython) + " " +
                       test::shellQuote((kScripts / "check_carve_report.py").string()) + " " +
                       test::shellQuote(report.string()));
    ASSERT_EQ(check.exitCode, 0) << check.out;
    const json got = json::parse(check.out);
    EXPECT_EQ(got["image"], frag);
    EXPECT_TRUE(got["problems"].empty()) << got["problems"].dump(2);
    ASSERT_EQ(got["files"].size(), doc["files"].size());
    std::size_t twoRuns = 0;
    for (const auto& file : doc["files"]) {
        const std::string path = file["path"];
        ASSERT_TRUE(got["files"].contains(path)) << path << " is not in the report";
        EXPECT_EQ(got["files"][path]["runs"], file["byteRuns"].size()) << path;
        // The checker gives whole as the text "true" or "false", so the boolean from the document
        // is converted to match.
        EXPECT_EQ(got["files"][path]["whole"], file["whole"].get<bool>() ? "true" : "false");
        EXPECT_EQ(got["files"][path]["ending"], file["ending"]);
        // Counts the files that were rebuilt from exactly two byte runs.
        twoRuns += file["byteRuns"].size() == 2;
    }
    // FRAG1.JPG and FRAG2.JPG come back rejoined from two fragments each.
    EXPECT_EQ(twoRuns, 2u) << run.out;

    // A link planted where the report goes is replaced, never written through.
    test::TempDir again;
    const fs::path folder = again.path() / "Pellorin" / "Photo Search";
    fs::create_directories(folder);
    writeText(again / "victim.txt", "keep");
    // A symlink stands where the report will be written, pointing at a file that must stay
    // unchanged.
    fs::create_symlink(again / "victim.txt", folder / "report.xml");
    const CliRun planted = runCli({"photo", frag, "--out", again.path().string(), "--no-thorough"});
    ASSERT_EQ(planted.exitCode, 0) << planted.err;
    EXPECT_FALSE(fs::is_symlink(folder / "report.xml"));
    EXPECT_TRUE(fs::is_regular_file(folder / "report.xml"));
    EXPECT_EQ(test::readFileBytes(again / "victim.txt"),
              (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
    // The text output names the report's path along with its note about wholeness.
    EXPECT_NE(planted.out.find("whether it is whole: " + (folder / "report.xml").string()),
              std::string::npos)
        << planted.out;

    // A run that carves nothing leaves no folder, so no report either.
    test::TempDir none;
    // ZIP carving on this card finds nothing, so the document's report is null and no Pellorin
    // folder is created.
    const CliRun empty = runCli(
        {"raw", frag, "--out", none.path().string(), "--json", "--types", "ZIP", "--no-thorough"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_TRUE(json::parse(empty.out)["report"].is_null()) << empty.out;
    EXPECT_FALSE(fs::exists(none.path() / "Pellorin"));
}

}  // namespace
}  // namespace pellorin
