// SPDX-License-Identifier: GPL-3.0-or-later
// The result tree as the desktop program drives it. An input with a boot signature at 510 is a
// medium (the corpora of the volume targets fit): a Basic Search of each volume found on it,
// then every item is listed, checked, cleared and its files picked, as clicks in the tree and
// the list would. Any other input is a script of tree operations (insert under any item,
// rename, sort, check, pick files, clear) on an empty tree.
// After every step the tree must still be a tree: each child's parent is the item that lists
// it, at the index it is listed at, and each item's path finds it again.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fs/volume_locator.h"
#include "fuzz_source.h"
#include "results/result_list.h"
#include "save/listing.h"
#include "session/basic_search.h"
#include "session/session.h"
#include "support/error_log.h"

namespace {

using namespace pellorin;

class BytesOpener : public SourceOpener {
  public:
    BytesOpener(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    Result<std::unique_ptr<SectorSource>> open(const std::string&) override {
        return std::unique_ptr<SectorSource>(std::make_unique<fuzz::BytesSource>(data_, size_));
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class NoErrorLog : public ErrorLog {
  public:
    NoErrorLog() : ErrorLog("/dev/null") {}

  protected:
    void write(const std::string&) const override {}
};

constexpr std::size_t kMaxItems = 4096;

// A broken link names its line before the fault ends the run.
#define check(ok)                                                                      \
    do {                                                                               \
        if (!(ok)) {                                                                   \
            std::fprintf(stderr, "tree check failed at line %d: %s\n", __LINE__, #ok); \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

// Whether every name on the way up is one a path can spell: not empty, no '/'.
bool plainPath(const ResultTree& tree, TreeItemId id) {
    for (TreeItemId cur = id; cur != kNoTreeItem; cur = tree.parentOf(cur)) {
        const std::string& text = tree.textOf(cur);
        if (text.empty() || text.find('/') != std::string::npos) return false;
    }
    return true;
}

// Walks the whole tree from its top level, checking the links both ways; returns the count.
std::size_t checkTree(const ResultTree& tree) {
    std::size_t seen = 0;
    for (TreeItemId top : tree.topLevel()) {
        check(tree.parentOf(top) == kNoTreeItem);
        for (TreeItemId id = top; id != kNoTreeItem && seen <= tree.itemCount();
             id = tree.preorderNext(id)) {
            ++seen;
            const auto& children = tree.childrenOf(id);
            for (std::size_t i = 0; i < children.size(); ++i) {
                check(tree.parentOf(children[i]) == id);
                check(tree.item(children[i])->indexInParent == i);
            }
            const CheckState state = tree.checkState(id);
            check(state == CheckState::Unchecked || state == CheckState::Checked ||
                  state == CheckState::Partial);
            if (tree.depthOf(id) < 64 && plainPath(tree, id)) {
                const TreeItemId found = tree.findByPath(tree.pathOf(id));
                check(found != kNoTreeItem);
            }
        }
    }
    check(seen <= tree.itemCount());
    return seen;
}

// The n-th item in preorder, or kNoTreeItem.
TreeItemId nthItem(const ResultTree& tree, std::size_t n) {
    std::size_t i = 0;
    for (TreeItemId top : tree.topLevel())
        for (TreeItemId id = top; id != kNoTreeItem; id = tree.preorderNext(id))
            if (i++ == n) return id;
    return kNoTreeItem;
}

void clickEverything(Session& s, SectorReader& reader) {
    ResultTree& tree = s.tree;
    ListContext ctx{s, reader};
    std::size_t visited = 0;
    for (TreeItemId top : tree.topLevel()) {
        for (TreeItemId id = top; id != kNoTreeItem && visited < kMaxItems;
             id = tree.preorderNext(id), ++visited) {
            const auto rows = populateList(ctx, id);
            tree.toggleCheck(id);
            tree.setFilesPicked(id, !rows.empty());
            (void)tree.ownFilesChosen(id);
            tree.toggleCheck(id);
            tree.setChecked(id, visited % 2 == 0);
        }
    }
    (void)mediumShorterNote(ctx);
    (void)tree.anyChecked();
    checkTree(tree);
}

void searchMedium(const std::uint8_t* data, std::size_t size) {
    auto opener = std::make_shared<BytesOpener>(data, size);
    SectorReader probe(std::make_unique<fuzz::BytesSource>(data, size));
    if (probe.totalSectors() == 0) return;
    const auto volumes = locateVolumes(probe);
    std::size_t tried = 0;
    for (const LocatedVolume& v : volumes) {
        if (++tried > 4) break;
        Session s(opener, std::make_shared<NoErrorLog>());
        s.selection.drivePath = "fuzz";
        s.selection.fsKind = v.kind;
        s.selection.range = {v.start, v.start + v.sectors};
        s.selection.totalSectors = probe.totalSectors();
        JobReporter reporter;
        NonInteractiveDecisions decisions;
        JobContext job = s.makeJob(reporter, decisions);
        if (!runBasicSearch(s, job).ok()) continue;
        clickEverything(s, probe);
    }
}

void playScript(FuzzedDataProvider& in) {
    Session s(std::make_shared<BytesOpener>(nullptr, 0), std::make_shared<NoErrorLog>());
    ResultTree& tree = s.tree;
    for (int step = 0; step < 512 && in.remaining_bytes() > 0; ++step) {
        const std::size_t count = tree.itemCount();
        const TreeItemId target =
            count == 0 ? kNoTreeItem
                       : nthItem(tree, in.ConsumeIntegralInRange<std::size_t>(0, count));
        const int op = in.ConsumeIntegralInRange(0, 8);
        switch (op) {
            case 0:
            case 1:
                if (count < kMaxItems)
                    (void)tree.insertResultItem(target, in.ConsumeRandomLengthString(24),
                                                in.ConsumeIntegral<std::uint32_t>(),
                                                in.ConsumeIntegralInRange<std::uint32_t>(0, 3), 0,
                                                0, in.ConsumeBool() ? 1 : 0);
                break;
            case 2:  // names are made unique among siblings; "Root" itself is never renamed
                if (target != kNoTreeItem && tree.parentOf(target) != kNoTreeItem)
                    tree.rename(target,
                                tree.uniqueChildName(tree.parentOf(target),
                                                     in.ConsumeRandomLengthString(16), target));
                break;
            case 3:
                tree.sortChildrenByName(target);
                break;
            case 4:
                if (target != kNoTreeItem) tree.toggleCheck(target);
                break;
            case 5:
                if (target != kNoTreeItem) tree.setChecked(target, in.ConsumeBool());
                break;
            case 6:
                if (target != kNoTreeItem) tree.setFilesPicked(target, in.ConsumeBool());
                break;
            case 7:
                (void)tree.miscellaneousFolder(in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
                break;
            case 8:
                if (in.ConsumeIntegralInRange(0, 15) == 0) tree.clear();
                break;
        }
        checkTree(tree);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 1024 && data[510] == 0x55 && data[511] == 0xAA) {
        searchMedium(data, size);
    } else {
        FuzzedDataProvider in(data, size);
        playScript(in);
    }
    return 0;
}
