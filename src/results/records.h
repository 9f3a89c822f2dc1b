// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The binary records beside the working stores: the directory node list that mirrors the
// result tree, the cluster chain the FAT reader returns and the file-system parameter set.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/fs_kind.h"

namespace pellorin {

// Handle of an item of the result tree (see ResultTree); 0 means none.
using TreeItemId = std::uint32_t;
inline constexpr TreeItemId kNoTreeItem = 0;

struct RecoveredNode {
    std::string name;  // as shown in the tree, after renaming for uniqueness
    TreeItemId treeItem = kNoTreeItem;
    std::uint32_t selfCluster = 0;  // FAT first cluster, or the NTFS record number
    std::uint32_t fsKey = 0;        // 0 in Basic Search; low 32 bits of Cluster0Start in Deep
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    std::int32_t flag = 0;
    std::int32_t deleted = 0;
    std::int32_t extra1 = 0;
    std::int32_t extra2 = 0;
};

// Directory nodes in insertion order.
class NodeList {
  public:
    void append(RecoveredNode node) { nodes_.push_back(std::move(node)); }
    const std::vector<RecoveredNode>& nodes() const { return nodes_; }
    std::vector<RecoveredNode>& nodes() { return nodes_; }
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    void clear() { nodes_.clear(); }
    // The node shown by a tree item, or nullptr.
    const RecoveredNode* findByTreeItem(TreeItemId item) const;
    RecoveredNode* findByTreeItem(TreeItemId item);

  private:
    std::vector<RecoveredNode> nodes_;
};

// Clusters of a file or directory in chain order. Appending is O(1).
class ClusterChain {
  public:
    void append(std::uint32_t cluster) { clusters_.push_back(cluster); }
    // The walk ended at an end-of-chain mark (not at a free entry, a bad mark, a loop or a
    // failed read): the chain is whole as the FAT records it.
    bool endsAtEndMark() const { return endMark_; }
    void setEndsAtEndMark(bool v) { endMark_ = v; }
    std::size_t count() const { return clusters_.size(); }
    bool empty() const { return clusters_.empty(); }
    void clear() { clusters_.clear(); }
    const std::vector<std::uint32_t>& clusters() const { return clusters_; }
    auto begin() const { return clusters_.begin(); }
    auto end() const { return clusters_.end(); }
    std::uint32_t operator[](std::size_t i) const { return clusters_[i]; }

  private:
    std::vector<std::uint32_t> clusters_;
    bool endMark_ = false;
};

// Parameters of the FAT file system being read. Sector numbers are absolute on the drive path
// and 64-bit, so partitions beyond sector 2^32 are read correctly.
struct FsParams {
    std::optional<FsKind> kind;
    std::uint64_t partitionStart = 0;
    std::uint64_t totalSectors = 0;  // sectors of the file system (0 when unknown)
    // Sectors as its boot sector gives them, when that is more than totalSectors (which is cut
    // to the volume and the medium); 0 otherwise.
    std::uint64_t bootSectors = 0;
    std::uint32_t spf = 0;          // sectors per FAT
    std::uint32_t spc = 0;          // sectors per cluster
    std::uint32_t rootSectors = 0;  // FAT16 root directory sectors; 0 on FAT32
    std::uint64_t rootStart = 0;    // FAT16: first root sector; FAT32: root's first cluster
    std::uint32_t reserveSectors = 0;
    std::uint64_t cluster0Start = 0;  // sector where cluster 0 would begin
    std::uint64_t firstFat = 0;
    std::uint64_t secondFat = 0;

    // Sector of cluster n.
    std::uint64_t clusterSector(std::uint32_t cluster) const {
        return cluster0Start + std::uint64_t{cluster} * spc;
    }
    bool isFat32() const { return kind == FsKind::Fat32; }
    bool isFat16() const { return kind == FsKind::Fat16; }
    bool isFat12() const { return kind == FsKind::Fat12; }
    bool isExfat() const { return kind == FsKind::Exfat; }
    // FAT12 and FAT16 keep the root directory in fixed sectors after the FATs.
    bool hasFixedRoot() const { return isFat12() || isFat16(); }
    bool isNtfs() const { return kind == FsKind::Ntfs; }
};

}  // namespace pellorin
