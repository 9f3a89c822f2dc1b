// SPDX-License-Identifier: GPL-3.0-or-later
#include "carve/carve_outcome_notes.h"

#include "support/text.h"

namespace pellorin {

namespace {

// "JPG 3, MP4 1": `count` of each type that has some; empty when every type has none.
std::string countPerType(const CarveOutcome& outcome,
                         std::uint64_t (*count)(const CarveTypeRow& row)) {
    // Rows are visited in table order, and only the first entry is written without a ", " before
    // it. For example, jpg 3, png 0 and mp4 1 give "JPG 3, MP4 1".
    std::string text;
    for (const auto& r : outcome.types.rows()) {
        const std::uint64_t n = count(r);
        if (n == 0) continue;
        text += (text.empty() ? "" : ", ") + asciiUpper(r.extension) + " " + std::to_string(n);
    }
    return text;
}

}  // namespace

std::string carvedFileNote(const CarvedFile& file) {
    // The damage note is checked first, so a damaged file that is also incomplete shows only the
    // damage note.
    if (file.damaged) return "Holds sectors that could not be read (written as zeros)";
    // A file's own reason is preferred over the general wording.
    if (file.incomplete && !file.incompleteReason.empty())
        return "Possibly incomplete: " + file.incompleteReason;
    if (file.incomplete) return "Possibly incomplete: ended by the next header or the size limit";
    return {};
}

std::vector<std::string> carveOutcomeNotes(const CarveOutcome& outcome) {
    std::vector<std::string> notes;
    // The lambdas capture nothing, so they convert to the function pointer that countPerType
    // takes.
    const std::string incomplete =
        countPerType(outcome, [](const CarveTypeRow& r) { return r.incomplete; });
    if (!incomplete.empty())
        notes.push_back("Possibly incomplete (ended by the next header or the size limit): " +
                        incomplete);
    const std::string rejected =
        countPerType(outcome, [](const CarveTypeRow& r) { return r.rejected; });
    if (!rejected.empty())
        notes.push_back(
            "Rejected candidates (not written: no valid structure, or below the minimum size): " +
            rejected);
    // This line appears only when fragments were looked for. The time's count is divided by 1000
    // to print seconds, so a count of 2500 shows as "2.5 s".
    if (outcome.fragmentSearches > 0)
        notes.push_back(format(
            "Fragmented photos: %llu looked for, %llu rejoined (%llu candidates decoded, %.1f s)",
            static_cast<unsigned long long>(outcome.fragmentSearches),
            static_cast<unsigned long long>(outcome.fragmentsJoined),
            static_cast<unsigned long long>(outcome.fragmentDecodes),
            static_cast<double>(outcome.fragmentTime.count()) / 1000.0));
    // An empty report path means no report was written, so this line is left out.
    if (!outcome.report.empty())
        notes.push_back("Where each file came from on the medium, and whether it is whole: " +
                        outcome.report.string());
    // A failed report gives its error message here. The report-path line above is absent in that
    // case.
    if (outcome.reportFailure)
        notes.push_back("The carving report could not be written: " +
                        outcome.reportFailure->message);
    // This note always comes last, after any notes for the files kept before the failure.
    if (outcome.crashed)
        notes.push_back("The search ended early after a failure; the error report names it.");
    return notes;
}

}  // namespace pellorin
