// SPDX-License-Identifier: GPL-3.0-or-later
#include "deep_output.h"

#include <ostream>

#include "json.h"
#include "result_output.h"
#include "save/save_selection.h"
#include "session/session.h"
#include "support/display_escape.h"
#include "support/text.h"

namespace pellorin::cli {

namespace {

// A tree path below "Root", '/'-separated ("DCIM/100CAMRA"); "" for "Root" itself.
std::string below(const std::string& treePath) {
    const std::string prefix = std::string(kRootItemName) + "/";
    if (treePath == kRootItemName) return "";
    return treePath.rfind(prefix, 0) == 0 ? treePath.substr(prefix.size()) : treePath;
}
std::string join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

}  // namespace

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
            const std::string path = escapeControlCharacters(below(folder.path));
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

bool DeepOutput::listJson() {
    io_.out << "[";
    bool first = true;
    auto entry = [&](const std::string& path, bool folder, std::uint64_t size, bool deleted) {
        io_.out << (first ? "" : ", ") << "{\"path\": " << jsonQuote(path) << ", \"type\": \""
                << (folder ? "folder" : "file") << "\", \"size\": " << size
                << ", \"deleted\": " << (deleted ? "true" : "false") << "}";
        first = false;
    };
    Status st = walkResult(
        s_,
        [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
            const std::string path = below(folder.path);
            if (folder.node) entry(path, true, 0, folder.node->deleted != 0);
            for (const ListRow& f : files) entry(join(path, f.name), false, f.size, f.deleted);
        },
        only_);
    io_.out << "]";
    if (!st) io_.err << "pellorin deep: " << escapeEachLine(st.error().message) << "\n";
    return st.ok();
}

int DeepOutput::writeBody(const std::string& target) {
    return writeBodyFile(s_, target, only_, io_, "deep");
}

int DeepOutput::save(const std::string& dest, JobContext& job, JobReporter& reporter, bool json,
                     bool keepDates) {
    SaveRequest request;
    request.destination = dest;
    request.keepDates = keepDates;
    request.folders = only_;
    return runSave(s_, job, reporter, request, json, "deep", io_);
}

}  // namespace pellorin::cli
