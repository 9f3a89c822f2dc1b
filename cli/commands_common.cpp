// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands_common.h"

#include <filesystem>
#include <ostream>

#include "disk/partition_table.h"
#include "io/system_view.h"
#include "log/log_path_media.h"
#include "log/log_texts.h"
#include "platform/file_source.h"
#include "platform/same_device.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

// Walks the whole command table and prints every entry whose name matches; an unknown command
// prints nothing and still returns kExitOk.
int printUsage(const std::string& command, CommandIo& io) {
    for (const auto& c : commands())
        if (command == c.name) io.out << c.usage << "\nOptions:\n" << optionHelp(c.options);
    return kExitOk;
}

std::string requireSource(const ParsedArgs& args, const std::string& command) {
    const auto& pos = args.positionals();
    if (pos.empty())
        throw UsageError(command + " needs a SOURCE (a device such as /dev/sdb or an image file)");
    // Only the first extra positional is named in the message, however many there are.
    if (pos.size() > 1) throw UsageError("unexpected argument '" + pos[1] + "'");
    return pos[0];
}

std::uint32_t sectorSizeOption(const ParsedArgs& args) {
    const auto bytes = args.number("--sector-size");
    // Zero stands for "not given" and is never a valid size, so it cannot be confused with one.
    if (!bytes) return 0;
    // The upper bound is tested before the narrowing cast, so a value past the 32-bit range cannot
    // wrap into a valid size: 4294967808 would otherwise truncate to 512 and pass.
    if (*bytes > 4096 || !isUsableSectorSize(static_cast<std::uint32_t>(*bytes)))
        throw UsageError("--sector-size takes 512, 1024, 2048 or 4096, not " +
                         std::to_string(*bytes));
    return static_cast<std::uint32_t>(*bytes);
}

int failSource(CommandIo& io, const Error& error) {
    // Each line of the message is escaped, so control characters in text from the source cannot
    // act on the terminal.
    io.err << "pellorin: " << escapeEachLine(error.message) << "\n";
    return kExitFailure;
}

std::optional<SectorReader> openProbe(const std::string& source, const std::string& command,
                                      CommandIo& io) {
    auto opened = FileSourceOpener(io.devices).open(source);
    if (!opened) {
        failSource(io, opened.error());
        return std::nullopt;
    }
    SectorReader probe(std::move(opened.value()));
    // A source shorter than one sector is refused with a message printed here, not through
    // failSource, and is never returned to the caller.
    if (probe.sizeBytes() < kSectorSize) {
        io.err << "pellorin " << command << ": " << escapeControlCharacters(source)
               << " is too small to hold a file system\n";
        return std::nullopt;
    }
    return probe;
}

int checkOutputFolder(const std::string& source, const std::string& folder,
                      const std::string& command, CommandIo& io) {
    // Lying on the source device is an error, while lying beside the image is only a note, after
    // which the folder is still accepted with kExitOk.
    if (destinationOnSource(source, folder)) {
        io.err << "pellorin " << command << ": "
               << escapeControlCharacters(destinationOnSourceRefusal(folder, source)) << "\n";
        return kExitFailure;
    }
    if (destinationBesideImage(source, folder))
        io.err << "pellorin " << command << ": note: "
               << escapeControlCharacters(destinationBesideImageAdvice(folder, source)) << "\n";
    return kExitOk;
}

int checkSearchOutputs(const ParsedArgs& args, const std::string& source,
                       const std::string& command, CommandIo& io) {
    if (auto out = args.value("--out"))
        if (int rc = checkOutputFolder(source, *out, command, io); rc != kExitOk) return rc;
    if (auto log = args.value("--log")) {
        // The log's folder is the parent of its absolute path, so a bare "run.log" is checked
        // against the current directory; only the on-source refusal applies to it, not the
        // beside-image note.
        const std::string folder =
            std::filesystem::absolute(std::filesystem::path(*log)).parent_path().string();
        if (destinationOnSource(source, folder)) {
            io.err << "pellorin " << command << ": "
                   << escapeControlCharacters(destinationOnSourceRefusal(folder, source)) << "\n";
            return kExitFailure;
        }
    }
    return kExitOk;
}

int writeSearchLog(const Session& session, const SearchedSource& source, const std::string& logPath,
                   const std::string& command, CommandIo& io) {
    // A non-empty refusal text means the log must not be written; the first argument tells whether
    // any tree was recovered.
    const std::string refusal = saveLogRefusal(!session.tree.empty(), false);
    if (!refusal.empty()) {
        io.err << "pellorin " << command << ": " << refusal << "\n";
        return kExitFailure;
    }
    // The log source description is derived from the live system view and the same device opener
    // the command used.
    auto system = makeLinuxSystemView();
    FileSourceOpener opener(io.devices);
    const LogSourceInfo info = logSourceForPath(*system, opener, source.path, source.isVolume,
                                                source.partitionNumber, source.caption);
    if (Status st = saveRecoveryLog(session, info, logPath); !st) {
        io.err << "pellorin " << command << ": " << escapeEachLine(st.error().message) << "\n";
        return kExitFailure;
    }
    // The confirmation goes to the error stream like every other message here, leaving the output
    // stream untouched.
    io.err << logtext::kSaved << " (" << escapeControlCharacters(logPath) << ")\n";
    return kExitOk;
}

}  // namespace pellorin::cli
