// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/found_names.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "deep/deep_fat_tree.h"
#include "fs/fs_kinds.h"
#include "fs/volume_locator.h"
#include "save/save_selection.h"
#include "session/deep_search.h"
#include "session/session.h"

namespace pellorin {
namespace {

// The carving job's progress and status while the names are gathered, but not the notices a
// Deep Search of its own gives (its scan's end, its counts): the user asked for photos.
class NamesReporter final : public JobReporter {
  public:
    explicit NamesReporter(JobReporter& inner) : inner_(inner) {}
    void progress(std::uint64_t done, std::uint64_t total) override {
        inner_.progress(done, total);
    }
    void status(const std::string& text) override { inner_.status(text); }
    void scanEnd(std::uint64_t, const std::string&) override {}
    void unreadableSectors(std::uint64_t total) override { inner_.unreadableSectors(total); }
    void errorReported(const ErrorReport& report) override { inner_.errorReported(report); }

  private:
    JobReporter& inner_;
};

// The kinds of the volumes on the source, each once, in the order they lie.
std::vector<FsKind> kindsOnSource(SourceOpener& opener, const std::string& drivePath) {
    std::vector<FsKind> kinds;
    auto reader = SectorReader::open(opener, drivePath);
    if (!reader) return kinds;
    for (const LocatedVolume& v : locateVolumes(*reader))
        if (v.kind && isDeepFsType(v.kind) &&
            std::find(kinds.begin(), kinds.end(), *v.kind) == kinds.end())
            kinds.push_back(*v.kind);
    return kinds;
}

void addFound(Session& session, FirstClusterNames& names) {
    auto reader = session.openSelected();
    if (!reader) return;
    ListContext ctx{session, *reader};
    ctx.paramsForKey = deepParamsResolver(session);
    // Folders by tree item: a pre-order walk meets every parent before its children.
    std::map<TreeItemId, std::uint32_t> folders;
    const TreeItemId root = session.tree.rootItem();
    (void)walkResult(session, [&](const ListingFolder& folder, const std::vector<ListRow>& files) {
        std::uint32_t index = FirstClusterNames::kTopFolder;
        if (folder.item != root) {
            const auto parent = folders.find(session.tree.parentOf(folder.item));
            const std::uint32_t up =
                parent == folders.end() ? FirstClusterNames::kTopFolder : parent->second;
            index = names.addFolder(up, session.tree.textOf(folder.item));
            folders.emplace(folder.item, index);
        }
        for (const ListRow& row : files) {
            const FileSystemKind* kind = findFileSystemKind(row.kind);
            if (!kind || row.size == 0) continue;
            auto layout = kind->fileLayout(ctx, row);
            if (!layout || layout->resident || layout->extents.empty()) continue;
            const FileExtent& first = layout->extents.front();
            if (first.sparse || first.isCompressed()) continue;
            if (names.find(first.sector)) continue;
            names.add(first.sector, NamedEntry{index, row.name, row.deleted});
        }
    });
}

}  // namespace

void addDeepSearchNames(FirstClusterNames& names, SourceOpener& opener, const CarveRequest& request,
                        JobContext& job) {
    // The session borrows the opener for the length of this call.
    std::shared_ptr<SourceOpener> borrowed(&opener, [](SourceOpener*) {});
    NamesReporter reporter(job.reporter());
    JobContext quiet(reporter, job.decisions(), job.stopSource(), job.mode(), job.errorLog());
    for (FsKind kind : kindsOnSource(opener, request.drivePath)) {
        if (quiet.stopRequested()) return;
        Session session(borrowed);
        session.selection.drivePath = request.drivePath;
        session.selection.range = request.range;
        if (runDeepSearch(session, quiet, kind)) addFound(session, names);
    }
}

}  // namespace pellorin
