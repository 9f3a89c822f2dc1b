// SPDX-License-Identifier: GPL-3.0-or-later
// The table of subcommands and the dispatcher.

#include <ostream>

#include "args.h"
#include "cmd_carve.h"
#include "command.h"
#include "json_schemas.h"
#include "support/display_escape.h"
#include "support/licence.h"
#include "support/text.h"

namespace pellorin::cli {

// Each runner is defined in its own cmd_*.cpp; its signature must match CommandFn so that it can
// fill the run field of the table below.
int runRead(const std::vector<std::string>& args, CommandIo& io);
int runDrives(const std::vector<std::string>& args, CommandIo& io);
int runPartitions(const std::vector<std::string>& args, CommandIo& io);
int runBasic(const std::vector<std::string>& args, CommandIo& io);
int runCat(const std::vector<std::string>& args, CommandIo& io);
int runDeep(const std::vector<std::string>& args, CommandIo& io);
int runLoadLog(const std::vector<std::string>& args, CommandIo& io);
int runImage(const std::vector<std::string>& args, CommandIo& io);
// Declared extern here to match the extern definition in cmd_load_log.cpp, which the load-log row
// uses as its usage text.
extern const char* const kLoadLogUsage;

namespace {

using VC = ValueCompletion;

// Designated initializers must follow the member order of OptionSpec, and the members not named
// keep their defaults. A flag therefore sets only its name, short name and help.
OptionSpec flag(const char* name, const char* help, char shortName = 0) {
    return {.name = name, .shortName = shortName, .help = help};
}
// valueName is the placeholder given for the value, e.g. "K" for --count; the short name and the
// completion kind are optional trailing arguments.
OptionSpec valued(const char* name, const char* valueName, const char* help, char shortName = 0,
                  VC completion = VC::None) {
    return {.name = name,
            .takesValue = true,
            .shortName = shortName,
            .valueName = valueName,
            .help = help,
            .completion = completion};
}
// The choices are one space-separated string, e.g. "ask overwrite skip rename"; a choice option
// gets no short name, valueName or completion.
OptionSpec choice(const char* name, const char* choices, const char* help) {
    return {.name = name, .takesValue = true, .help = help, .choices = choices};
}
// Repeatable and greedy, with no short name; the table uses it for --image and --only.
OptionSpec many(const char* name, const char* valueName, const char* help,
                VC completion = VC::None) {
    return {.name = name,
            .takesValue = true,
            .repeatable = true,
            .greedy = true,
            .valueName = valueName,
            .help = help,
            .completion = completion};
}

// These small builders keep an option's spelling and help text the same in every command that
// offers it.
OptionSpec quiet() {
    return flag("--quiet", "no progress line", 'q');
}
OptionSpec json() {
    return flag("--json", "machine-readable output, one JSON document for the run");
}
OptionSpec partition() {
    return valued("--partition", "N", "partition N of the disk's table (default: the first one)",
                  'p');
}
OptionSpec offset() {
    return valued("--offset", "SECTOR", "the file system whose boot sector is at SECTOR");
}
OptionSpec sectorSize() {
    return valued("--sector-size", "BYTES",
                  "logical sector size of an image's disk, 512 or 4096 (default: from its GPT)");
}
// Shared by basic, cat, deep and the three carve commands; image defines its own --map with a
// different default.
OptionSpec mapFile() {
    return valued("--map", "FILE",
                  "GNU ddrescue mapfile of SOURCE (default: SOURCE.map beside an image)", 0,
                  VC::File);
}
// basic and deep offer it; load-log reads the file it names.
OptionSpec logFile() {
    return valued("--log", "FILE.RMX", "also save the result as a recovery log (see load-log)", 0,
                  VC::File);
}
OptionSpec collisions() {
    return choice("--collisions", "ask overwrite skip rename",
                  "when a file exists in DIR (default: ask on a terminal, else rename)");
}

// Listing and saving a recovered tree: basic, deep and load-log.
std::vector<OptionSpec> treeOptions() {
    // Returned fresh on each call; a change here reaches the table and the help of every command
    // built from it.
    return {flag("--list", "print the recovered tree with each folder's files (the default)", 'l'),
            flag("--long", "list each entry's first cluster or MFT record and its times"),
            valued("--body", "FILE", "write the listing as a mactime body file ('-': stdout)", 0,
                   VC::File),
            valued("--out", "DIR", "save everything (as if Root were checked) into DIR", 'o',
                   VC::Folder),
            many("--only", "TREE-PATH", "with --out: save only these tree paths"),
            flag("--no-dates", "saved files get the time of the save, not their entries'")};
}

// a is taken by value and b is appended after it in order, duplicates kept. The joined order is
// the order in which the option lines are listed for that command.
std::vector<OptionSpec> join(std::vector<OptionSpec> a, const std::vector<OptionSpec>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// photo passes false, video and raw pass true, so only those two get --types and --list-types,
// appended after the common options.
std::vector<OptionSpec> carveOptions(bool types) {
    std::vector<OptionSpec> o{
        valued("--out", "DIR", "write the found files below DIR", 'o', VC::Folder),
        valued("--range", "START:END", "search only sectors START (included) to END"),
        flag("--no-thorough", "skip the thorough pass"),
        flag("--whole-sectors", "every file runs on to the next header or its size limit"),
        valued("--min-size", "TYPE=BYTES,...", "drop files of a type shorter than BYTES"),
        mapFile(),
        choice("--fragments", "on off", "rejoin photos found in two fragments (default: on)"),
        choice("--names", "medium exif default", "how the found files are named"),
        flag("--free-space-only", "skip the clusters a live file system uses"),
        json(),
        quiet()};
    if (types) {
        o.push_back(valued("--types", "TYPE,...", "search only these types (see --list-types)"));
        o.push_back(flag("--list-types", "print the types that can be searched for"));
    }
    return o;
}

}  // namespace

// The table is a function-local static, built once on the first call with thread-safe
// initialization. Every lookup and the main help listing go through it, and its row order is the
// order of 'pellorin --help'.
const std::vector<CommandInfo>& commands() {
    // Each row gives the name, the one-line summary, the usage text, the runner and the options;
    // the usage texts of load-log and the carve commands are defined elsewhere.
    static const std::vector<CommandInfo> table{
        {"read",
         "hex dump of raw sectors of a device or image",
         "Usage: pellorin read SOURCE --sector N [--count K] [--json]\n"
         "\n"
         "Prints K sectors (default 1) of 512 bytes starting at sector N of SOURCE as a hex dump.\n"
         "SOURCE is a block device (/dev/sdb, /dev/mmcblk0p1, /dev/loop0) or a disk image file.\n"
         "N and K are decimal or 0x hexadecimal. Nothing is ever written to SOURCE.\n",
         runRead,
         {valued("--sector", "N", "first sector to print (decimal or 0x hexadecimal)"),
          valued("--count", "K", "number of sectors to print (default 1)"), json()}},
        {"drives",
         "list removable disks, their partitions and volumes, and disk images",
         "Usage: pellorin drives [--all] [--image FILE ...] [--sector-size BYTES] [--details]\n"
         "                      [--json]\n\nPrints the "
         "drive tree: Physical Drives (removable disks, and disks attached through\nUSB, an SD "
         "slot or FireWire, with their partitions) / Logical Drives (their\nvolumes) / Disk "
         "Images (files given with --image: a partition table makes a\ndisk, a FAT or NTFS boot "
         "sector a volume). --all lists the machine's internal\ndisks too. --details adds the "
         "details panel of each item. Raw access to devices\nneeds root or the 'disk' group.\n",
         runDrives,
         {flag("--all", "also the machine's internal disks"),
          many("--image", "FILE", "disk images to list", VC::File), sectorSize(),
          flag("--details", "add the details panel of each item"), json()}},
        {"partitions",
         "partition table of a disk or image; --search finds lost partitions",
         "Usage: pellorin partitions SOURCE [--search standard|advanced] [--sector-size BYTES]\n"
         "                           [--json] [--quiet]\n\nPrints the "
         "FAT12, FAT16, FAT32, exFAT and NTFS partitions in the MBR, extended chain or GPT of "
         "SOURCE\n(a device or an image file). --search standard probes cylinder starts and every "
         "1 MiB\nboundary for boot sectors; --search advanced examines every sector. Progress goes "
         "to\nstderr; nothing is ever written to SOURCE.\n",
         runPartitions,
         {choice("--search", "standard advanced",
                 "find lost partitions: at cylinder and 1 MiB starts, or in every sector"),
          sectorSize(), json(), quiet()}},
        {"basic",
         "Basic Search: recover the folders and files of a FAT12/FAT16/FAT32/exFAT/NTFS partition",
         "Usage: pellorin basic SOURCE [-p N | --offset SECTOR] [-l [--long] | --body FILE]\n"
         "                     [-o DIR [--only TREE-PATH ...] [--no-dates]]\n"
         "                     [--collisions ask|overwrite|skip|rename] [--json] [-q]\n"
         "\n"
         "Reads the file system of SOURCE (a disk or disk image: its first recognised partition,\n"
         "or partition N of its MBR; or a volume) and recovers its folders, deleted and orphaned\n"
         "ones included (orphans go under PXT_Miscellaneous). --offset reads a file system that\n"
         "'partitions --search' found, or one a lost table no longer names. Tree paths are\n"
         "'/'-separated (\"Root/DCIM/100CAMRA\", \"DCIM/100CAMRA/IMG_0001.JPG\"). Saved files and\n"
         "folders get the times of their entries; FAT keeps local time without a zone, which is\n"
         "taken as this computer's local time.\n",
         runBasic,
         join({partition(), offset(), sectorSize()},
              join(treeOptions(), {collisions(), json(), logFile(), mapFile(), quiet()}))},
        {"cat",
         "write one file of a partition's tree (deleted ones included) to stdout",
         "Usage: pellorin cat SOURCE PATH [--partition N | --offset SECTOR] [--map FILE] "
         "[--quiet]\n"
         "\n"
         "Reads the file system of SOURCE as 'pellorin basic' does and writes the bytes of the\n"
         "file at PATH of the recovered tree (\"DCIM/100CAMRA/_MG_0003.JPG\"; deleted names start\n"
         "with '_', as 'basic --list' shows them) to standard output, read as a save reads it.\n"
         "Nothing else goes to standard output. A file cut short (its chain or runs end before\n"
         "its size) or holding unreadable sectors (written as zeros) is named on stderr and the\n"
         "exit status is 1.\n",
         runCat,
         {partition(), offset(), sectorSize(), mapFile(), quiet()}},
        {"deep", "rebuild lost FAT12, FAT16, FAT32, exFAT or NTFS file systems from raw sectors",
         "Usage: pellorin deep SOURCE --fs FAT12|FAT16|FAT32|EXFAT|NTFS [--range START:END]\n"
         "                     [-l [--long] | --body FILE] [-o DIR [--only TREE-PATH ...]\n"
         "                     [--no-dates]] [--log FILE.RMX] [--json] [-q]\n"
         "\n"
         "Reads every sector of SOURCE (or of the range, start inclusive, end exclusive) for the\n"
         "remains of file systems of the given type: FAT boot sectors and directory clusters, "
         "NTFS\n"
         "file records and index blocks. Prints the file systems found (start, sectors per\n"
         "cluster, Cluster0Start, type); --list also prints every folder and file of the\n"
         "rebuilt tree; --out DIR saves them (or only the TREE-PATHs given) below DIR.\n"
         "Nothing is ever written to SOURCE. --log FILE.RMX also saves the result as a recovery\n"
         "log (see load-log). --map FILE names a GNU ddrescue mapfile of SOURCE: areas not\n"
         "marked finished are taken as unreadable (default: SOURCE.map beside an image).\n",
         runDeep,
         join({choice("--fs", "FAT12 FAT16 FAT32 EXFAT NTFS", "the file system type to look for"),
               valued("--range", "START:END", "search only sectors START (included) to END")},
              join(treeOptions(), {json(), logFile(), mapFile(), quiet()}))},
        {"load-log", "load a recovery log (.RMX) and list or save from it without scanning",
         kLoadLogUsage, runLoadLog,
         join(treeOptions(),
              {valued("--source", "PATH", "where the logged medium is now", 0, VC::File),
               collisions(), json(), quiet()})},
        {"image",
         "copy a failing card into an image file once, with a ddrescue mapfile",
         "Usage: pellorin image SOURCE IMAGE [--map FILE] [--retries N] [--no-scrape] [--json]\n"
         "                      [-q]\n"
         "\n"
         "Copies SOURCE (a block device or an image file) into the file IMAGE the way GNU\n"
         "ddrescue does: large reads first, skipping ahead past areas that fail, then the\n"
         "edges of those areas and then what is left, sector by sector. The rescue state is\n"
         "kept in a GNU ddrescue mapfile (default: IMAGE.map), saved every few seconds, so\n"
         "running the same command again continues where it stopped, also when the card\n"
         "comes back under another device name; a different medium is refused. Unreadable\n"
         "sectors are zeros in the image. IMAGE may not lie on SOURCE's device, and its drive\n"
         "needs room for the whole image. Then search the image: 'pellorin photo IMAGE' takes\n"
         "the map beside it. Exit status: 0 every sector was read, 1 some could not be read\n"
         "or the run stopped (the map says where), 2 the request was refused, 130 or 143\n"
         "stopped by Ctrl-C or SIGTERM (the map is saved first). --json prints the outcome as one\n"
         "JSON document (see 'pellorin --json-schema image').\n",
         runImage,
         {valued("--map", "FILE", "the mapfile (default: IMAGE.map)", 0, VC::File),
          valued("--retries", "N", "read the bad sectors again N more times (default 0)"),
          flag("--no-scrape", "copy and trim only, leave the rest for a later run"), json(),
          quiet()}},
        {"photo", "carve photos by their signatures (formatted or damaged cards)", kPhotoUsage,
         runPhoto, carveOptions(false)},
        {"video", "carve videos by their signatures", kVideoUsage, runVideo, carveOptions(true)},
        {"raw", "carve documents, audio and archives by their signatures", kRawUsage, runRaw,
         carveOptions(true)},
    };
    // A reference into the static table, valid for the rest of the run, which optionsOf hands on
    // as it is.
    return table;
}

// A linear search by exact name. An unknown name gets the static empty vector, so the returned
// reference never dangles.
const std::vector<OptionSpec>& optionsOf(const std::string& command) {
    static const std::vector<OptionSpec> none;
    for (const auto& c : commands())
        if (command == c.name) return c.options;
    return none;
}

namespace {

void printMainHelp(std::ostream& out) {
    out << "Usage: pellorin COMMAND [ARGS...]\n"
           "\n"
           "Recovers photos, videos and other files from memory cards, USB sticks and disk\n"
           "images. Sources are only ever read, never written.\n"
           "\n"
           "Commands:\n";
    for (const auto& c : commands()) {
        std::string name = c.name;
        // Pads each name with spaces to 12 characters so the summaries align; resize would also
        // cut a longer name, though the longest here, "partitions", has 10.
        name.resize(12, ' ');
        out << "  " << name << c.summary << "\n";
    }
    out << "\n"
           "Run 'pellorin COMMAND --help' for the options of a command.\n"
           "Results go to stdout, progress and messages to stderr.\n"
           "--quiet (-q) leaves out the progress line of a search or save.\n"
           "--json prints one JSON document per run; 'pellorin --json-schema COMMAND' prints\n"
           "its schema (also installed under share/pellorin/schema/).\n"
           "Exit status: 0 success, 1 a source or file could not be used, 2 usage error,\n"
           "130 or 143 a search or save stopped by Ctrl-C (SIGINT) or SIGTERM.\n";
}

}  // namespace

// Handles the program-level forms first: no arguments, help, --json-schema and --version. It then
// runs the row whose name equals the first argument with the remaining arguments, and turns
// exceptions from that runner into messages and exit codes.
int runCommandLine(const std::vector<std::string>& args, CommandIo& io) {
    // With no command the help goes to stderr and the exit is 2, unlike an explicit help request,
    // which prints to stdout and exits 0.
    if (args.empty()) {
        printMainHelp(io.err);
        return kExitUsage;
    }
    const std::string& cmd = args[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        printMainHelp(io.out);
        return kExitOk;
    }
    if (cmd == "--json-schema") {
        // Exactly one name must follow. "pellorin --json-schema" alone, with two names, or with a
        // name for which jsonSchemaFor gives null, gets the list and exit 2.
        const char* schema = args.size() == 2 ? jsonSchemaFor(args[1]) : nullptr;
        if (!schema) {
            io.err
                << "pellorin: --json-schema takes one of the commands with --json: basic, deep,\n"
                   "load-log, drives, partitions, read, photo, video, raw\n";
            return kExitUsage;
        }
        // The schema text is written to stdout as it is, with no newline added.
        io.out << schema;
        return kExitOk;
    }
    if (cmd == "--version" || cmd == "-V") {
        io.out << "pellorin " << PELLORIN_VERSION << "\n"
               << kCopyrightLine << "\n"
               << kLicenceNotice << "\n";
        return kExitOk;
    }
    // Names are matched exactly and the first matching row runs; the command name itself is
    // dropped from the arguments the runner receives.
    for (const auto& c : commands()) {
        if (cmd != c.name) continue;
        // A UsageError gets exit 2 and the --help hint; any other std::exception gets exit 1
        // without it. A throw of any other type is not caught here.
        try {
            return c.run(std::vector<std::string>(args.begin() + 1, args.end()), io);
        } catch (const UsageError& e) {
            io.err << "pellorin " << cmd << ": " << escapeEachLine(e.what()) << "\n"
                   << "Try 'pellorin " << cmd << " --help'.\n";
            return kExitUsage;
        } catch (const std::exception& e) {
            io.err << "pellorin " << cmd << ": " << escapeEachLine(e.what()) << "\n";
            return kExitFailure;
        }
    }
    // An unmatched first word, an unknown option such as "-x" included, ends here with exit 2.
    io.err << "pellorin: unknown command '" << escapeControlCharacters(cmd)
           << "'\nTry 'pellorin --help'.\n";
    return kExitUsage;
}

}  // namespace pellorin::cli
