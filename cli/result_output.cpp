#include "result_output.h"

#include <algorithm>
#include <ostream>

#include "json.h"
#include "results/result_list.h"
#include "save/save_decisions.h"
#include "save/save_engine.h"
#include "support/session.h"
#include "support/text.h"
#include "terminal_reporter.h"

namespace pellorin::cli {

void printResultListing(Session& session, SectorReader& reader, bool json, std::ostream& out) {
    ListContext ctx{session, reader};
    const ResultTree& tree = session.tree;
    bool firstFolder = true;
    if (json) out << "{\"kind\": " << jsonQuote(session.fsParams.kind) << ", \"folders\": [";
    for (TreeItemId it = tree.preorderNext(kNoTreeItem); it != kNoTreeItem;
         it = tree.preorderNext(it)) {
        const RecoveredNode* node = tree.nodeOf(it);
        const std::vector<ListRow> files = listFiles(ctx, it);
        if (json) {
            out << (firstFolder ? "\n" : ",\n") << "  {\"path\": " << jsonQuote(tree.pathOf(it))
                << ", \"cluster\": " << (node ? node->selfCluster : 0)
                << ", \"deleted\": " << (node && node->deleted ? "true" : "false")
                << ", \"files\": [";
            for (std::size_t i = 0; i < files.size(); ++i) {
                const ListRow& f = files[i];
                out << (i ? ", " : "") << "{\"name\": " << jsonQuote(f.name)
                    << ", \"type\": " << jsonQuote(f.type) << ", \"size\": " << f.size
                    << ", \"date\": " << jsonQuote(f.date) << ", \"time\": " << jsonQuote(f.time)
                    << ", \"cluster\": " << f.firstCluster
                    << ", \"deleted\": " << (f.deleted ? "true" : "false")
                    << (f.encrypted ? ", \"encrypted\": true" : "") << "}";
            }
            out << "]}";
            firstFolder = false;
            continue;
        }
        out << tree.pathOf(it) << "/" << (node && node->deleted ? "  [deleted]" : "") << "\n";
        for (const ListRow& f : files) {
            out << format("    %-40s %-12s %12llu  %-11s %s%s%s%s\n", f.name.c_str(),
                          f.type.c_str(), static_cast<unsigned long long>(f.size), f.date.c_str(),
                          f.time.c_str(), f.deleted ? "  [deleted]" : "",
                          f.encrypted ? "  [encrypted]" : "",
                          f.originalPath.empty() ? "" : ("  [was " + f.originalPath + "]").c_str());
        }
    }
    if (json) out << "\n]}\n";
}

int saveResult(Session& session, SectorReader& reader, JobContext& job, JobReporter& reporter,
               const std::string& dest, const std::vector<std::string>& only, bool json,
               const std::string& command, CommandIo& io) {
    if (Status st = ChooseDestination(dest); !st) {
        io.err << "pellorin " << command << ": " << st.error().message << "\n";
        return kExitFailure;
    }
    ResultTree& tree = session.tree;
    SaveSelection selection;
    if (only.empty()) {
        tree.setChecked(tree.ensureRootItem(), true);
        selection = selectionFromChecks(tree);
    } else {
        ListContext ctx{session, reader};
        std::vector<ListRow> files;
        for (const std::string& path : only) {
            if (TreeItemId item = tree.findByPath(path); item != kNoTreeItem) {
                tree.setChecked(item, true);
                continue;
            }
            // Not a folder: a file of a folder ("DCIM/100CAMRA/IMG_0001.JPG").
            const auto slash = path.rfind('/');
            const TreeItemId folder =
                tree.findByPath(slash == std::string::npos ? "" : path.substr(0, slash));
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            bool found = false;
            if (folder != kNoTreeItem)
                for (ListRow& row : listFiles(ctx, folder))
                    if (row.name == name) {
                        files.push_back(row);
                        found = true;
                    }
            if (!found) {
                io.err << "pellorin " << command << ": no folder or file '" << path
                       << "' in the recovered tree\n";
                return kExitFailure;
            }
        }
        selection = selectionFromChecks(tree, kNoTreeItem, std::move(files));
    }
    if (selection.empty()) {
        io.err << "pellorin " << command << ": " << kNothingSelected << "\n";
        return kExitFailure;
    }
    SaveOptions options;
    options.destination = dest;
    SaveJob save(session, job, options);
    if (auto* term = dynamic_cast<TerminalReporter*>(&reporter)) term->setUnit("bytes", 1);
    auto counted = save.run(selection);
    if (auto* term = dynamic_cast<TerminalReporter*>(&reporter)) term->finish();
    if (!counted) {
        io.err << "pellorin: " << counted.error().message << "\n";
        return kExitFailure;
    }
    const SaveCounters& c = *counted;
    if (json) {
        io.out << "{\"destination\": " << jsonQuote(dest) << ", \"filesSaved\": " << c.filesSaved
               << ", \"selectedFiles\": " << c.selectedFiles
               << ", \"foldersMade\": " << c.foldersMade << ", \"invalid\": " << c.invalid
               << ", \"bytesWritten\": " << c.bytesWritten
               << ", \"destinationFull\": " << (save.destinationFull() ? "true" : "false") << "}\n";
    } else {
        io.out << format("Total Files Recovered : %llu / %llu\n",
                         static_cast<unsigned long long>(std::min(c.filesSaved, c.selectedFiles)),
                         static_cast<unsigned long long>(c.selectedFiles))
               << format("Total Folders Recovered : %llu / %llu\n",
                         static_cast<unsigned long long>(c.foldersMade),
                         static_cast<unsigned long long>(c.selectedFolders))
               << format("Invalid (not saved) Entries : %llu\n",
                         static_cast<unsigned long long>(c.invalid));
    }
    if (save.destinationFull()) return kExitFailure;
    if (!job.stopRequested()) io.err << kSavedSuccessfully << " (" << dest << ")\n";
    return kExitOk;
}

}  // namespace pellorin::cli
