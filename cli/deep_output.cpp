// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep_output.h"

#include <ostream>

#include "result_output.h"
#include "save/save_selection.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

// An empty folder is the root, so "" and "a.jpg" give "a.jpg", while "DCIM" and "a.jpg" give
// "DCIM/a.jpg".
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

// Stops at the first unknown path, but items found before it stay in only_; repeated calls append,
// and an empty list returns true without adding anything.
bool DeepOutput::restrictTo(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        const TreeItemId item = s_.tree.findByPath(p);
        if (item == kNoTreeItem) {
            io_.err << "pellorin deep: no folder '" << escapeControlCharacters(p)
                    << "' in the recovered tree\n";
            return false;
        }
        only_.push_back(item);
    }
    return true;
}

bool DeepOutput::listText(bool longForm) {
    Status st = walkResult(
        s_,
        [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
            // A folder without a node prints no "D" line, yet its files are still listed under its
            // path.
            const std::string path = escapeControlCharacters(belowRoot(folder.path));
            if (folder.node)
                io_.out << "D " << path << "/" << (folder.node->deleted ? "  (deleted)" : "")
                        << (longForm ? longColumns(folder.node->selfCluster, folder.times) : "")
                        << "\n";
            for (const ListRow& f : files)
                io_.out << "F " << join(path, escapeControlCharacters(f.name)) << "  " << f.size
                        << (f.deleted ? "  (deleted)" : "") << (f.encrypted ? "  (encrypted)" : "")
                        << (longForm ? longColumns(f.firstCluster, f.times) : "") << "\n";
        },
        only_);
    if (!st) io_.err << "pellorin deep: " << escapeEachLine(st.error().message) << "\n";
    return st.ok();
}

bool DeepOutput::listJson(Json& doc) {
    // The restriction in only_ is handed to the shared listing builder, which fills doc["listing"]
    // directly.
    Status st = resultListingJson(s_, doc["listing"], only_);
    // The file systems of a Deep result are several; each folder's files name their own.
    doc["listing"].erase("fileSystem");
    // On failure the message goes both into the document's "error" key and, escaped, to the error
    // stream, and the listing built so far is kept.
    if (!st) {
        doc["error"] = st.error().message;
        io_.err << "pellorin deep: " << escapeEachLine(st.error().message) << "\n";
    }
    return st.ok();
}

int DeepOutput::writeBody(const std::string& target) {
    return writeBodyFile(s_, target, only_, io_, "deep");
}

int DeepOutput::save(const std::string& dest, JobContext& job, JobReporter& reporter, Json* doc,
                     bool keepDates) {
    SaveRequest request;
    request.destination = dest;
    request.keepDates = keepDates;
    // The same folder restriction as listing applies to saving, so list and save always cover the
    // same folders.
    request.folders = only_;
    return runSave(s_, job, reporter, request, doc, "deep", io_);
}

}  // namespace pellorin::cli
