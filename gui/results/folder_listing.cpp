/*
 * Produces one folder's rows for the result list. It opens the selected source on the first call
 * and keeps that reader until reset(). Basic results, NTFS results and Deep folders that have a
 * tree node go straight to the core listing. A Deep "Root" without a node keeps only its own
 * folders and appends the root files of each non-NTFS file system, then restores
 * session_.fsParams, because the loop selects each file system in turn.
 */
#include "results/folder_listing.h"
#include "save/listing.h"

#include "deep/deep_fat_tree.h"
#include "deep/deep_records.h"
#include "session/session.h"

namespace pellorin::gui {

std::vector<ListRow> FolderListing::rows(TreeItemId folder) {
    // The reader is cached only once it opens. A failed open returns no rows and caches nothing,
    // so the next call tries again.
    if (!reader_) {
        auto opened = session_.openSelected();
        if (!opened) return {};
        reader_ = std::make_unique<SectorReader>(std::move(*opened));
    }
    const bool deep = session_.mode() == SearchMode::Deep;
    ListContext ctx{session_, *reader_};
    if (deep) ctx.paramsForKey = deepParamsResolver(session_);
    if (!deep || session_.selection.fsKind == FsKind::Ntfs || session_.tree.nodeOf(folder))
        return populateList(ctx, folder);
    // "Root" of a Deep result: its folders, then the root directory of each FAT file system.
    const FsParams kept = session_.fsParams;
    std::vector<ListRow> rows = populateList(ctx, folder);
    // Root's own listing contributes folders only; its files come from each file system's listing
    // below.
    std::erase_if(rows, [](const ListRow& r) { return !r.isFolder; });
    for (const auto& fs : readFileSystems(session_.stores.get(StoreId::FileSystems))) {
        // A file system is skipped when it is NTFS or when selecting it fails.
        if (fs.partType == FsKind::Ntfs || !selectDeepFileSystem(session_, fs.fsKey())) continue;
        ListContext one{session_, *reader_};
        for (ListRow& r : listFiles(one, folder)) rows.push_back(std::move(r));
    }
    session_.fsParams = kept;
    return rows;
}

}  // namespace pellorin::gui
