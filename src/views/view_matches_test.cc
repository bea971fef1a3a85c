#include "views/view_matches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace heathmoor {
namespace {

// Shared among threads, a view must count and page exactly as on one
// thread: on random trees with many ties, with every filter and sort key,
// and with folders of every size, the one holding the most files too.
TEST(ViewMatches, SharedAmongThreadsAsOnOne) {
  std::mt19937_64 random(20261216);
  const std::vector<std::string> names = {"a.txt", "A.TXT", "Report.log", "report", "\xC3\x89t\xC3\xA9.txt", "\xCE\xA3\xCE\xA3",
                                          "\xE2\x84\xAA" "ey.gz", "x\xFF.txt", "b"};
  const std::vector<std::string> searches = {"", "", "a", "report", "\xC3\xA9", "k", "\xCF\x82", "\xEF\xBF\xBD"};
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

}  // namespace
}  // namespace heathmoor
