/*
 * Tests remove_recycled_file on scans built by hand. The checks cover the folder sums, the
 * folder's child list, the note and sizes left on the item, the handover of hard-linked space, and
 * the stop at zero.
 */
#include "recycle/recycled_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace heathmoor {
namespace {

// Must begin with kHardLinkNotePrefix, since only such notes mark a path that can take the space
// over.
constexpr std::string_view kHardLinkNote = "Hard link: allocated space counted at its first scanned path";

// A scan built by hand: sizes are what the test says, nothing is on disk.
struct Tree {
  // The root, item 0, is a folder.
  Tree() : scan("/Scan", "Scan", folder()) {}

  static ScanItem folder() {
    ScanItem item;
    item.directory = true;
    return item;
  }
  ItemId add_folder(ItemId parent, std::string_view name) { return scan.add_item(parent, name, folder()); }
  // Each file counts itself as one file, and the note is interned only when one is given.
  ItemId add_file(ItemId parent, std::string_view name, uint64_t logical, uint64_t allocated,
                  FileIdentity identity = {}, std::string_view note = {}) {
    ScanItem item;
    item.logical = logical;
    item.allocated = allocated;
    item.files = 1;
    item.identity = identity;
    if (!note.empty()) item.note = Note::of(note);
    return scan.add_item(parent, name, item);
  }
  std::vector<ItemId> children(ItemId folder) const {
    std::vector<ItemId> ids;
    for (uint32_t at = scan.items[folder].first_child; at != kNoItem; at = scan.items[at].next_sibling) {
      ids.push_back(at);
    }
    return ids;
  }
  const ScanItem& operator[](ItemId id) const { return scan.items[id]; }

  ScanData scan;
};

// Worked case: A holds files of 1, 10 and 3 bytes, with 4096 allocated each. Removing the 10-byte
// file leaves 4 bytes, 8192 allocated and 2 files in both A and the root, while the item keeps its
// parent and its own file count.
TEST(RecycledFile, LeavesTheTreeAsIfTheFileWasNeverScanned) {
  Tree tree;
  const ItemId a = tree.add_folder(0, "A");
  const ItemId first = tree.add_file(a, "first.txt", 1, 4096);
  const ItemId f = tree.add_file(a, "f.txt", 10, 4096);
  const ItemId last = tree.add_file(a, "last.txt", 3, 4096);
  const uint64_t visited = tree.scan.visited;

  remove_recycled_file(tree.scan, f);
  for (ItemId folder : {a, ItemId{0}}) {
    EXPECT_EQ(tree[folder].logical, 4u) << folder;
    EXPECT_EQ(tree[folder].allocated, 8192u) << folder;
    EXPECT_EQ(tree[folder].files, 2u) << folder;
  }
  EXPECT_EQ(tree.scan.visited, visited - 1);
  EXPECT_EQ(tree.children(a), (std::vector<ItemId>{first, last}));
  EXPECT_EQ(tree[f].note.text(), kNoteMovedToTrash);
  EXPECT_EQ(tree[f].logical, 0u);
  EXPECT_EQ(tree[f].allocated, 0u);
  EXPECT_EQ(tree[f].files, 1u);
  EXPECT_EQ(tree[f].parent, a);

  // The list's ends follow: a file added later goes after the last one left.
  remove_recycled_file(tree.scan, last);
  remove_recycled_file(tree.scan, first);
  EXPECT_TRUE(tree.children(a).empty());
  const ItemId later = tree.add_file(a, "later.txt", 1, 1);
  EXPECT_EQ(tree.children(a), (std::vector<ItemId>{later}));
}

// first holds the 4096 allocated bytes of identity {7,42}, and second and third are its hard-link
// paths with 0. Removing first gives the 4096 to second, the lower id, so B rises to 4096, A falls
// to the 4096 of other, and the root stays at 8192.
TEST(RecycledFile, TheNextHardLinkTakesOverTheAllocatedSpace) {
  Tree tree;
  const FileIdentity shared{7, 42};
  const ItemId a = tree.add_folder(0, "A");
  const ItemId b = tree.add_folder(0, "B");
  const ItemId first = tree.add_file(a, "first", 100, 4096, shared);
  const ItemId other = tree.add_file(a, "other", 100, 4096, FileIdentity{7, 43});
  const ItemId second = tree.add_file(b, "second", 100, 0, shared, kHardLinkNote);
  const ItemId third = tree.add_file(b, "third", 100, 0, shared, kHardLinkNote);

  remove_recycled_file(tree.scan, first);
  EXPECT_EQ(tree[second].allocated, 4096u);
  EXPECT_FALSE(tree[second].note.has_value());
  EXPECT_EQ(tree[b].allocated, 4096u);
  EXPECT_EQ(tree[a].allocated, 4096u) << "the other file's space stays";
  EXPECT_EQ(tree[0].allocated, 8192u);
  EXPECT_EQ(tree[third].note.text(), kHardLinkNote);
  EXPECT_EQ(tree[third].allocated, 0u);
  EXPECT_EQ(tree[other].allocated, 4096u);

  // A hard-link copy carries no space: only its length and file go.
  remove_recycled_file(tree.scan, third);
  EXPECT_EQ(tree[b].logical, 100u);
  EXPECT_EQ(tree[b].files, 1u);
  EXPECT_EQ(tree[b].allocated, 4096u);
  EXPECT_EQ(tree[second].allocated, 4096u);
}

// A's sums are set below the file's: 3 - 10, 0 - 4096 and 0 - 1 all end at 0, and visited stays at
// 0.
TEST(RecycledFile, FolderSumsSmallerThanTheFileStopAtZero) {
  Tree tree;
  const ItemId a = tree.add_folder(0, "A");
  const ItemId f = tree.add_file(a, "f", 10, 4096);
  tree.scan.items[a].logical = 3;
  tree.scan.items[a].allocated = 0;
  tree.scan.items[a].files = 0;
  tree.scan.visited = 0;

  remove_recycled_file(tree.scan, f);
  EXPECT_EQ(tree[a].logical, 0u);
  EXPECT_EQ(tree[a].allocated, 0u);
  EXPECT_EQ(tree[a].files, 0u);
  EXPECT_EQ(tree.scan.visited, 0u);
  EXPECT_EQ(tree[0].logical, 0u);
  EXPECT_EQ(tree[0].allocated, 0u);
}

}  // namespace
}  // namespace heathmoor
