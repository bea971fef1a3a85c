#include "views/view_matches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "testing/allocation_count.h"
#include "views/large_list_allocator.h"
#include "views/view_order.h"

namespace heathmoor {
namespace {

// Shared among threads, a view must count and page exactly as on one
// thread: on random trees with many ties, with every filter and sort key,
// and with folders of every size, the one holding the most files too.
TEST(ViewMatches, SharedAmongThreadsAsOnOne) {
  std::mt19937_64 random(20261216);
  const std::vector<std::string> names = {"a.txt", "A.TXT", "Report.log", "report", "\xC3\x89t\xC3\xA9.txt", "\xCE\xA3\xCE\xA3",
                                          "\xE2\x84\xAA" "ey.gz", "x\xFF.txt", "b"};
  const std::vector<std::string> searches = {"", "", "a", "report", "\xC3\xA9", "k", "\xCF\x82", "\\xff"};
  const std::vector<std::string> extensions = {"", "", "txt", ".GZ"};
  const auto now = std::chrono::system_clock::now();
  for (int trial = 0; trial < 60; ++trial) {
    ScanItem root;
    root.directory = true;
    ScanData data("/root", "root", root);
    std::vector<ItemId> folders = {0};
    // A few large trees reach the pages beyond the leading matches.
    const int count = trial % 20 == 0 ? 40000 : 1 + static_cast<int>(random() % 3000);
    for (int i = 0; i < count; ++i) {
      ScanItem item;
      const std::string& name = names[random() % names.size()];
      item.directory = random() % 8 == 0;
      if (!item.directory) {
        item.logical = random() % 50;
        item.allocated = random() % 8;
        item.files = 1;
        item.modified = (random() % 3) * 1000000000ULL;
      }
      // Folders opened late hold more: some subtrees outweigh the rest.
      const size_t parent = random() % 3 == 0 ? folders.size() - 1 : random() % folders.size();
      const ItemId id = data.add_item(folders[parent], name, item);
      if (item.directory) folders.push_back(id);
    }

    ViewQuery query;
    query.folder = random() % 3 == 0 ? folders[random() % folders.size()] : 0;
    query.recursive = random() % 4 != 0;
    query.search = searches[random() % searches.size()];
    query.extension = extensions[random() % extensions.size()];
    query.min_size = random() % 3 == 0 ? random() % 20 : 0;
    query.older_days = random() % 5 == 0 ? 1 : 0;
    query.sort = std::vector<std::string>{"name", "files", "size"}[random() % 3];
    query.descending = random() % 2;
    query.allocated = random() % 2;
    query.offset = random() % 3 == 0 ? 0 : random() % (static_cast<uint64_t>(count) / 2 + 2);
    query.limit = random() % 2 ? 60 : random() % 260;
    if (trial == 0) {  // all its matches are kept: a page beyond the leading ones
      query = ViewQuery{};
      query.recursive = true;
      query.offset = 17000;
      query.limit = 60;
    }
    const PreparedFilter filter(query, now);

    const MatchPage alone = find_matches(data, query, filter, MatchSplit{1, 0});
    const MatchPage shared = find_matches(data, query, filter, MatchSplit{4, 0});
    ASSERT_EQ(shared.total, alone.total) << "trial " << trial;
    ASSERT_EQ(shared.ids, alone.ids) << "trial " << trial << ", sort " << query.sort << ", offset " << query.offset;
  }
}

// The matches that a page is chosen among are kept in one list allocated
// once at the length it needs, never regrown: a list that doubles touches
// memory the view had not used before, and the page faults came to tens of
// milliseconds for a far page of a large folder. A list of large-page size
// and more is a large block, not the heap's: the C library maps so large a
// request afresh at each call and faults it in 4 KiB at a time. Held by the
// bytes the call asks of operator new, never by a clock.
TEST(ViewMatches, APageKeepsItsMatchesInOneList) {
  constexpr uint64_t kFiles = 20000;
  constexpr uint64_t kLargeFiles = 2 * LargeListAllocator<RankedItem>::kLargeBytes / sizeof(RankedItem);
  ScanItem root;
  root.directory = true;
  ScanData data("/root", "root", root);
  const ItemId folder = data.add_item(0, "folder", root);
  const ItemId large_folder = data.add_item(0, "large", root);
  for (uint64_t i = 0; i < kFiles + kLargeFiles; ++i) {
    ScanItem file;
    file.logical = i % 7;
    file.files = 1;
    data.add_item(i < kFiles ? folder : large_folder, "file", file);
  }
  struct Row {
    const char* name;
    ItemId folder;
    bool recursive;
    uint64_t offset;
    uint64_t kept;  // the length of the list taken from the heap
  };
  const Row rows[] = {
      {"children, a page among the leading matches", folder, false, 6000, 2 * (6000 + 60)},
      {"children, a page beyond them: every match", folder, false, 17000, kFiles},
      {"files below, a page among the leading matches", folder, true, 6000, 2 * (6000 + 60)},
      {"files below, a page beyond them: every match", folder, true, 17000, kFiles},
      {"children of a large folder, a page beyond them: a large block", large_folder, false, 17000, 0},
      {"files below a large folder, a page beyond them: a large block", large_folder, true, 17000, 0},
  };
  for (const Row& row : rows) {
    ViewQuery query;
    query.folder = row.folder;
    query.recursive = row.recursive;
    query.offset = row.offset;
    query.limit = 60;
    const PreparedFilter filter(query, std::chrono::system_clock::now());
    testing::AllocationCount count;
    const MatchPage page = find_matches(data, query, filter, MatchSplit{1, 0});
    const size_t allocated = count.bytes();
    ASSERT_EQ(page.ids.size(), 60u) << row.name;
    EXPECT_LT(allocated, row.kept * sizeof(RankedItem) + 16 * 1024) << row.name;
  }
}

}  // namespace
}  // namespace heathmoor
