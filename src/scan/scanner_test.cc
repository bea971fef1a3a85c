#include "scan/scanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "scan/scan_commands.h"
#include "scan/scanner_read_ahead.h"
#include "testing/allocation_count.h"
#include "testing/command_call.h"
#include "testing/platforms.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::OrderedPlatform;
using testing::TempTree;

uint64_t start(Backend& backend, const std::string& path) {
  Json id = backend.value("start_scan", Json{{"path", path}}.dump());
  return id.is_number_unsigned() ? id.get<uint64_t>() : 0;
}

// Every item of the scan, by its native path below the root ("" for it).
std::map<std::string, ItemView> items_of(Backend& backend, uint64_t scan_id) {
  std::map<std::string, ItemView> items;
  auto scan = find_current_scan(backend.app(), scan_id);
  EXPECT_TRUE(scan);
  if (!scan) return items;
  auto data = (*scan)->data.lock();
  for (ItemId id = 0; id < data->items.size(); ++id) {
    ItemView view = snapshot_item(*data, id);
    const size_t below = std::min(view.native_path.size(), data->root_path.size() + 1);
    items[view.native_path.substr(below)] = view;
  }
  return items;
}

uint64_t allocated_size(const std::string& path) {
  return default_platform().file_identity(path)->allocated;
}

TEST(Scanner, IdsFollowTheDepthFirstWalk) {
  TempTree tree;
  tree.file("a/x");
  tree.file("f1");
  tree.file("b/y");
  tree.file("b/c/z");
  OrderedPlatform os({"a", "f1", "b", "y", "c"});
  Backend backend(os);
  const uint64_t id = start(backend, tree.root());
  backend.wait_for_scan(id);
  std::map<std::string, ItemView> items = items_of(backend, id);
  const std::map<std::string, ItemId> expected{{"a", 1}, {"f1", 2}, {"b", 3}, {"b/y", 4},
                                               {"b/c", 5}, {"b/c/z", 6}, {"a/x", 7}};
  for (const auto& [path, item_id] : expected) EXPECT_EQ(items[path].id, item_id) << path;
  EXPECT_EQ(items["b/c/z"].parent, 5u);
}

// One tree with every kind of entry. The listing is ordered by name, and the
// walk lists the last pushed folder first, so "media" (id 5) is walked
// before "docs" (id 2): its copy of the hard-linked file is met first.
TEST(Scanner, MeasuresEveryKindOfEntry) {
  TempTree tree;
  tree.file_of_size("docs/report.txt", 100);
  tree.file("docs/quote\"back\\slash\ttab", "1");
  tree.file("docs/bad-\xE9", "22");
  tree.folder("empty");
  tree.hard_link("docs/report.txt", "media/copy.txt");
  tree.symlink("docs/report.txt", "file-link");
  tree.symlink(tree.path("docs"), "dir-link");
  OrderedPlatform os;
  Backend backend(os);
  const uint64_t id = start(backend, tree.root());
  Json status = backend.wait_for_scan(id);
  std::map<std::string, ItemView> items = items_of(backend, id);

  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["visited"], 9);
  EXPECT_EQ(status["skipped"], 2) << "the two links; a hard-link copy is not skipped";

  const ItemView& copy = items["media/copy.txt"];
  const ItemView& report = items["docs/report.txt"];
  EXPECT_EQ(copy.id, 6u);
  EXPECT_EQ(copy.allocated, allocated_size(tree.path("media/copy.txt")));
  EXPECT_EQ(copy.note, std::nullopt);
  EXPECT_EQ(report.allocated, 0u);
  EXPECT_EQ(report.logical, 100u);
  EXPECT_EQ(report.note, "Hard link: allocated space counted at its first scanned path");
  EXPECT_EQ(report.identity, copy.identity);

  for (const char* link : {"file-link", "dir-link"}) {
    const ItemView& item = items[link];
    EXPECT_FALSE(item.directory) << link;
    EXPECT_EQ(item.files, 1u) << link;
    EXPECT_EQ(item.logical, 0u) << link;
    EXPECT_EQ(item.note, "Skipped link or cloud placeholder") << link;
    EXPECT_EQ(item.identity, std::nullopt) << link;
  }
  EXPECT_EQ(items.count("dir-link/report.txt"), 0u) << "a link to a folder is never entered";

  const ItemView& empty = items["empty"];
  EXPECT_TRUE(empty.directory);
  EXPECT_EQ(empty.files, 0u);
  EXPECT_EQ(empty.note, std::nullopt);

  const ItemView& bad = items["docs/bad-\xE9"];
  EXPECT_EQ(bad.name, std::string("bad-\0\\xE9", 9));
  EXPECT_EQ(bad.native_path, tree.path("docs/bad-\xE9"));

  const uint64_t expected_allocated = allocated_size(tree.path("docs/report.txt")) +
                                      allocated_size(tree.path("docs/bad-\xE9")) +
                                      allocated_size(tree.path("docs/quote\"back\\slash\ttab"));
  EXPECT_EQ(items["docs"].logical, 103u);
  EXPECT_EQ(items["docs"].allocated, expected_allocated - allocated_size(tree.path("docs/report.txt")));
  const std::string name = std::filesystem::path(tree.root()).filename().string();
  EXPECT_EQ(status["root"].dump(),
            R"({"id":0,"parent":null,"name":")" + name + R"(","path":")" + tree.root() +
                R"(","directory":true,"logical":203,"allocated":)" + std::to_string(expected_allocated) +
                R"(,"files":6,"note":null,"modified":)" + std::to_string(items[""].modified) + "}");
  EXPECT_GT(items[""].modified, 0u);
}

// A snapshot rotation: the name that was counted is removed before the
// walk meets the file's other name, which then reports a single link. The
// file is still counted once.
TEST(Scanner, AHardLinkWhoseOtherNameWentAwayIsCountedOnce) {
  struct RemovesTheFirstName : OrderedPlatform {
    TempTree& tree;
    explicit RemovesTheFirstName(TempTree& tree) : OrderedPlatform({"second", "first"}), tree(tree) {}
    OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
      if (path == tree.path("second")) std::filesystem::remove(tree.path("first/f"));
      return OrderedPlatform::list_directory(path);
    }
    // Only the walk itself lists, so the name goes away at a known moment:
    // a folder read ahead could be listed before "first" is measured.
    unsigned processor_count() override { return 1; }
  };
  TempTree tree;
  tree.file_of_size("first/f", 20000);
  tree.hard_link("first/f", "second/g");
  const uint64_t one_copy = allocated_size(tree.path("first/f"));
  ASSERT_GT(one_copy, 0u);
  RemovesTheFirstName os(tree);
  Backend backend(os);
  const uint64_t id = start(backend, tree.root());
  Json status = backend.wait_for_scan(id);
  std::map<std::string, ItemView> items = items_of(backend, id);
  EXPECT_EQ(items["first/f"].allocated, one_copy);
  EXPECT_EQ(items["second/g"].allocated, 0u);
  EXPECT_EQ(items["second/g"].note, "Hard link: allocated space counted at its first scanned path");
  EXPECT_EQ(status["root"]["allocated"], one_copy);
  EXPECT_EQ(status["root"]["logical"], 40000);
  EXPECT_EQ(status["skipped"], 0);
}

TEST(Scanner, NeverLeavesItsFileSystem) {
  TempTree tree;
  const std::string mount = tree.folder("other-fs");
  if (!testing::mount_tmpfs(mount)) GTEST_SKIP() << "mounting a tmpfs is refused here";
  tree.file_of_size("other-fs/inside", 5000);
  tree.file("plain", "abc");
  Backend backend;
  const uint64_t id = start(backend, tree.root());
  Json status = backend.wait_for_scan(id);
  std::map<std::string, ItemView> items = items_of(backend, id);
  testing::unmount(mount);

  EXPECT_EQ(status["visited"], 2);
  EXPECT_EQ(status["skipped"], 1);
  EXPECT_EQ(items["other-fs"].note, "Skipped link or cloud placeholder");
  EXPECT_FALSE(items["other-fs"].directory);
  EXPECT_EQ(items.count("other-fs/inside"), 0u);
  EXPECT_EQ(status["root"]["logical"], 3);
}

// CI runs as root, which may list anything: the scans run in a child that
// dropped to an unprivileged user.
TEST(Scanner, AFolderWhoseListingIsRefusedIsNotedAndSkipped) {
  TempTree tree;
  tree.file("open/readable", "12");
  tree.file("closed/hidden", "1234");
  std::filesystem::permissions(tree.path("closed"), std::filesystem::perms::owner_all);
  const std::string answer = testing::run_unprivileged([&tree] {
    Backend backend;
    Json outside = backend.wait_for_scan(start(backend, tree.root()));
    const std::string closed_note = items_of(backend, 1)["closed"].note.value_or("");
    Json inside = backend.wait_for_scan(start(backend, tree.path("closed")));
    return Json{{"outside", outside}, {"closed", closed_note}, {"inside", inside}}.dump();
  });
  Json result = Json::parse(answer);
  EXPECT_EQ(result["outside"]["phase"], "complete");
  EXPECT_EQ(result["outside"]["skipped"], 1);
  EXPECT_EQ(result["outside"]["root"]["logical"], 2);
  EXPECT_EQ(result["closed"], "Not scanned: permission denied");
  EXPECT_EQ(result["inside"]["phase"], "complete");
  EXPECT_EQ(result["inside"]["visited"], 0);
  EXPECT_EQ(result["inside"]["skipped"], 1);
  EXPECT_EQ(result["inside"]["root"]["note"], "Not scanned: permission denied");
}

// Folders change while a walk is under way: one replaced by a link and one
// removed after they were found, before they are listed. The change comes
// once the root's entries were measured, before any subfolder is listed, by
// the walk or ahead of it.
TEST(Scanner, AFolderThatChangedBeforeItsTurnIsNotedAndNotEntered) {
  struct ChangesTheTree : OrderedPlatform {
    TempTree& tree;
    explicit ChangesTheTree(TempTree& tree) : OrderedPlatform({"swapped", "removed", "last"}), tree(tree) {}
    OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
      auto listing = OrderedPlatform::list_directory(path);
      if (path == tree.root()) {
        std::filesystem::rename(tree.path("swapped"), tree.path("elsewhere"));
        tree.symlink(tree.path("elsewhere"), "swapped");
        std::filesystem::remove_all(tree.path("removed"));
      }
      return listing;
    }
  };
  TempTree tree;
  tree.file("swapped/secret", "123");
  tree.file("removed/gone", "4");
  tree.folder("last");
  ChangesTheTree os(tree);
  Backend backend(os);
  const uint64_t id = start(backend, tree.root());
  Json status = backend.wait_for_scan(id);
  std::map<std::string, ItemView> items = items_of(backend, id);
  EXPECT_EQ(status["visited"], 3);
  EXPECT_EQ(status["skipped"], 2);
  for (const char* folder : {"swapped", "removed"}) {
    EXPECT_EQ(items[folder].note, "Location changed or became inaccessible; not scanned") << folder;
    EXPECT_EQ(items[folder].files, 0u) << folder;
  }
  EXPECT_EQ(items.count("swapped/secret"), 0u);
}

TEST(Scanner, ATreeDeeperThanTheSystemPathLimitIsScanned) {
  TempTree tree;
  const std::string deep = testing::make_deep_folders(tree.root(), std::string(200, 'd'), 30, "12345");
  ASSERT_GT(deep.size(), 4096u);
  Backend backend;
  Json status = backend.wait_for_scan(start(backend, tree.root()));
  EXPECT_EQ(status["phase"], "complete");
  EXPECT_EQ(status["visited"], 31);
  EXPECT_EQ(status["skipped"], 0);
  EXPECT_EQ(status["root"]["logical"], 5);
  EXPECT_EQ(status["root"]["files"], 1);
}

// Every item of a walk with `threads` threads reading ahead, every field the
// scan keeps, in id order; then the scan's counts.
Json items_json(ScanState& scan) {
  auto data = scan.data.read();
  Json items = Json::array();
  for (ItemId id = 0; id < data->items.size(); ++id) {
    const ItemView view = snapshot_item(*data, id);
    Json item = to_json(view);
    item["nativePath"] = view.native_path;
    item["identity"] = view.identity ? Json{view.identity->volume_serial, view.identity->file_index} : Json();
    items.push_back(item);
  }
  return Json{{"items", items},
              {"visited", data->visited},
              {"skipped", data->skipped},
              {"phase", phase_text(data->phase)}};
}

Json walk_with(const std::string& root, unsigned threads, Platform& os = default_platform()) {
  ScanItem root_item;
  root_item.directory = true;
  ScanState scan(1, std::chrono::steady_clock::now(), ScanData(root, root, root_item));
  run_scan(scan, os, threads);
  return items_json(scan);
}

// Every folder's sums are those of the items below it.
void expect_consistent_sums(ScanState& scan) {
  auto data = scan.data.read();
  const size_t count = data->items.size();
  std::vector<uint64_t> logical(count), allocated(count), files(count);
  for (size_t id = count; id-- > 1;) {
    const ScanItem& item = data->items[id];
    const bool folder = item.directory;
    logical[item.parent] += folder ? logical[id] : item.logical;
    allocated[item.parent] += folder ? allocated[id] : item.allocated;
    files[item.parent] += folder ? files[id] : item.files;
  }
  for (size_t id = 0; id < count; ++id) {
    const ScanItem& item = data->items[id];
    if (!item.directory) continue;
    EXPECT_EQ(item.logical, logical[id]) << "item " << id;
    EXPECT_EQ(item.allocated, allocated[id]) << "item " << id;
    EXPECT_EQ(item.files, files[id]) << "item " << id;
  }
}

// Folders with files and subfolders, and one larger than two readings take,
// which the read-ahead holds open between its pieces.
void fill_tree_to_walk(TempTree& tree) {
  for (int i = 0; i < 40; ++i) {
    const std::string folder = "w" + std::to_string(i) + "/";
    for (int f = 0; f < 3; ++f) tree.file_of_size(folder + "f" + std::to_string(f), 10 * i + f);
    tree.file(folder + "sub/inner", std::string(i, 'x'));
  }
  for (size_t f = 0; f < 2 * FolderReadAhead::kEntriesPerReading + 100; ++f) {
    const std::string name = "big/f" + std::to_string(f);
    f % 300 == 7 ? tree.file(name + "/inner") : tree.file(name);
  }
}

// Reading ahead changes nothing: the same ids, items, sums, notes and
// counts as the walk on one thread, on a tree with every kind of entry and
// problem. The walks run unprivileged, so a closed folder is refused.
TEST(Scanner, ReadingAheadGivesTheOneThreadWalk) {
  TempTree tree;
  for (int i = 0; i < 60; ++i) {
    const std::string folder = "w" + std::to_string(i) + "/";
    for (int f = 0; f < 4; ++f) tree.file_of_size(folder + "f" + std::to_string(f), 100 * i + f);
    tree.file(folder + "sub/inner", std::string(i, 'x'));
    if (i % 7 == 0) tree.hard_link(folder + "f0", "w" + std::to_string(59 - i) + "/link" + std::to_string(i));
  }
  // More than two readings take of one folder: it comes in three pieces,
  // with subfolders among all of them.
  for (size_t f = 0; f < 2 * FolderReadAhead::kEntriesPerReading + 200; ++f) {
    const std::string name = "big/f" + std::to_string(f);
    f % 500 == 7 ? tree.file(name + "/inner") : tree.file(name);
  }
  tree.symlink(tree.path("w1/f1"), "w2/file-link");
  tree.symlink(tree.path("w3"), "w4/dir-link");
  tree.file("closed/hidden", "1234");
  std::filesystem::permissions(tree.path("closed"), std::filesystem::perms::none);
  testing::make_deep_folders(tree.path("w5"), std::string(200, 'd'), 30, "12345");
  const std::string mount = tree.folder("w6/other-fs");
  const bool mounted = testing::mount_tmpfs(mount);
  if (mounted) tree.file("w6/other-fs/inside", "abc");

  const std::string answer = testing::run_unprivileged([&tree] {
    return Json{{"one", walk_with(tree.root(), 0)}, {"many", walk_with(tree.root(), 4)}}.dump();
  });
  if (mounted) testing::unmount(mount);
  const Json walks = Json::parse(answer);
  const Json& one = walks.at("one");
  EXPECT_EQ(one.at("phase"), "complete");
  EXPECT_GT(one.at("visited"), 400);
  EXPECT_NE(one.at("items").dump().find("Not scanned: permission denied"), std::string::npos);
  EXPECT_NE(one.at("items").dump().find("Hard link: allocated space"), std::string::npos);
  ASSERT_EQ(walks.at("many").at("items").size(), one.at("items").size());
  for (size_t id = 0; id < one.at("items").size(); ++id) {
    EXPECT_EQ(walks.at("many").at("items")[id], one.at("items")[id]) << "item " << id;
  }
  EXPECT_EQ(walks.at("many").at("visited"), one.at("visited"));
  EXPECT_EQ(walks.at("many").at("skipped"), one.at("skipped"));
  EXPECT_EQ(walks.at("many").at("phase"), one.at("phase"));
}

TEST(Scanner, ACancelMidFolderKeepsConsistentSums) {
  TempTree tree;
  for (int i = 0; i < 50; ++i) tree.file("f" + std::to_string(i), "1234567");
  testing::PausingPlatform os(10);
  Backend backend(os);
  const uint64_t id = start(backend, tree.root());
  ASSERT_TRUE(os.wait_until_paused());
  ASSERT_TRUE(backend.call("cancel_scan", Json{{"scanId", id}}.dump()));
  os.release();
  Json status = backend.wait_for_scan(id);
  EXPECT_EQ(status["phase"], "cancelled");
  // The entry being read when the flag was set is still added.
  EXPECT_EQ(status["visited"], 11);
  EXPECT_EQ(status["root"]["files"], 11);
  EXPECT_EQ(status["root"]["logical"], 77);
}

// Cancelled while threads read ahead, the walk keeps every folder that a
// thread may still be reading until the threads have stopped: under the
// address sanitizer, a folder freed too early is reported when its reading
// ends. The walk waits for b, whose reading is held, as is a's; the cancel
// comes, b is let go, and a stays held while the walk ends, at most for the
// hold's bound.
TEST(Scanner, ACancelKeepsTheFoldersThreadsStillRead) {
  struct HoldingListings : OrderedPlatform {
    HoldingListings(std::string a, std::string b) : OrderedPlatform({"a", "b"}), held{std::move(a), std::move(b)} {}
    OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
      if (held.count(path)) {
        std::unique_lock lock(mutex);
        ++holding;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(2), [&] { return released.count(path) > 0; });
      }
      return OrderedPlatform::list_directory(path);
    }
    bool wait_until_both_held() {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, std::chrono::seconds(30), [&] { return holding == 2; });
    }
    void release(const std::string& path) {
      std::lock_guard lock(mutex);
      released.insert(path);
      changed.notify_all();
    }
    const std::set<std::string> held;
    std::set<std::string> released;
    int holding = 0;
    std::mutex mutex;
    std::condition_variable changed;
  };
  TempTree tree;
  tree.file("a/x");
  tree.file("b/y");
  HoldingListings os(tree.path("a"), tree.path("b"));
  ScanItem root;
  root.directory = true;
  ScanState scan(1, std::chrono::steady_clock::now(), ScanData(tree.root(), tree.root(), root));
  std::thread walk([&] { run_scan(scan, os, 2); });
  ASSERT_TRUE(os.wait_until_both_held());
  scan.cancel = true;
  os.release(tree.path("b"));
  walk.join();
  EXPECT_EQ(scan.data.lock()->phase, Phase::cancelled);
}

// A walk that fails must not leave its scan "scanning", with the page
// polling it forever, nor call what it did complete. Out of memory or of
// descriptors (every open refused from some point on, the folders that the
// read-ahead held closed and tried again), the root's note says why; the
// scan's lock stays intact, and the next scan runs. The failure may come in
// the root's listing, on the walk's own thread, or later, where a thread
// reading ahead may meet it.
TEST(Scanner, AWalkThatFailsEndsItsScanSayingWhy) {
  using Resource = testing::ShortOfResources::Resource;
  struct Case {
    const char* name;
    Resource resource;
    int from_open;
    const char* note;
  };
  const Case cases[] = {
      {"out of memory at the root", Resource::memory, 1, "Scan stopped: out of memory"},
      {"out of memory below it", Resource::memory, 8, "Scan stopped: out of memory"},
      {"out of descriptors at the root", Resource::descriptors, 1, "Scan stopped: too many open files"},
      {"out of descriptors below it", Resource::descriptors, 8, "Scan stopped: too many open files"},
  };
  TempTree tree;
  for (int i = 0; i < 20; ++i) tree.file("sub" + std::to_string(i) + "/file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShortOfResources os({{c.resource, c.from_open, testing::ShortOfResources::kEvery}});
    Backend backend(os);
    const uint64_t id = start(backend, tree.root());
    Json status = backend.wait_for_scan(id);
    EXPECT_EQ(status["phase"], "cancelled");
    EXPECT_EQ(status["root"]["note"], c.note);
    EXPECT_LT(status["visited"], 40);
    auto scan = find_current_scan(backend.app(), id);
    ASSERT_TRUE(scan);
    ASSERT_TRUE((*scan)->data.lock_unless_broken());
    expect_consistent_sums(**scan);
    Backend next_backend;
    EXPECT_EQ(next_backend.wait_for_scan(start(next_backend, tree.root()))["phase"], "complete");
  }
}

// Short of threads or of descriptors for a while, the walk reads with the
// threads it got (none at all, the walk alone) and opens again, once the
// read-ahead has closed what it held, a folder refused for want of
// descriptors: the items, sums, notes and counts are those of the walk on
// one thread with nothing short.
TEST(Scanner, ShortOfThreadsOrDescriptorsTheWalkGivesTheOneThreadWalk) {
  using Resource = testing::ShortOfResources::Resource;
  using Shortage = testing::ShortOfResources::Shortage;
  struct Case {
    const char* name;
    std::vector<Shortage> shortages;
    int refused_opens;
  };
  const Case cases[] = {
      {"no thread at all", {{Resource::threads, 1, testing::ShortOfResources::kEvery}}, 0},
      {"two threads of four", {{Resource::threads, 3, testing::ShortOfResources::kEvery}}, 0},
      {"one folder refused once", {{Resource::descriptors, 5, 1}}, 1},
      {"the root refused once", {{Resource::descriptors, 1, 1}}, 1},
      {"folders refused while threads read", {{Resource::descriptors, 3, 6}}, 6},
      {"one thread, and folders refused", {{Resource::threads, 2, 100}, {Resource::descriptors, 20, 4}}, 4},
  };
  TempTree tree;
  fill_tree_to_walk(tree);
  const Json one = walk_with(tree.root(), 0);
  ASSERT_EQ(one.at("phase"), "complete");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ShortOfResources os(c.shortages);
    const Json short_walk = walk_with(tree.root(), 4, os);
    EXPECT_EQ(os.refused_opens(), c.refused_opens);
    EXPECT_EQ(short_walk.at("phase"), "complete");
    EXPECT_EQ(short_walk.at("visited"), one.at("visited"));
    EXPECT_EQ(short_walk.at("skipped"), one.at("skipped"));
    ASSERT_EQ(short_walk.at("items").size(), one.at("items").size());
    for (size_t id = 0; id < one.at("items").size(); ++id) {
      ASSERT_EQ(short_walk.at("items")[id], one.at("items")[id]) << "item " << id;
    }
  }
}

// Memory running out at any point of the walk's own work (its listings,
// the items it adds, the folders it keeps) ends the walk by std::bad_alloc
// with the items added so far consistent and the scan's lock intact; under
// the address sanitizer, a folder that a thread still reads and that the
// failure released is reported. Reading ahead or alone, the walk fails at
// its nth allocation, for n spread over the whole walk.
TEST(Scanner, MemoryRunningOutMidWalkLeavesConsistentRecords) {
  TempTree tree;
  fill_tree_to_walk(tree);
  const Json one = walk_with(tree.root(), 0);
  for (const unsigned threads : {0u, 3u}) {
    for (size_t nth = 1; nth < 40000; nth = nth * 3 / 2 + 1) {
      SCOPED_TRACE(std::to_string(threads) + " threads, allocation " + std::to_string(nth));
      ScanItem root;
      root.directory = true;
      ScanState scan(1, std::chrono::steady_clock::now(), ScanData(tree.root(), tree.root(), root));
      bool ran_out = false;
      {
        testing::RefusedAllocations refused(nth);
        try {
          run_scan(scan, default_platform(), threads);
        } catch (const std::bad_alloc&) {
          ran_out = true;
        }
        if (!refused.refused()) nth = 40000;  // the walk ended before its nth allocation
      }
      ASSERT_TRUE(scan.data.lock_unless_broken());
      expect_consistent_sums(scan);
      if (!ran_out) {
        EXPECT_EQ(items_json(scan), one);
      }
    }
  }
}

// Starts each thread that reads ahead of a scan with its allocations
// refused from the nth on (none while nth is 0): that one alone, or every
// one after it too.
class RefusingReaders : public PlatformWrapper {
 public:
  RefusingReaders() : PlatformWrapper(default_platform()) {}
  std::optional<std::thread> start_thread(std::function<void()> body) override {
    return PlatformWrapper::start_thread([this, nth = nth.load(), every_after = every_after.load(),
                                          body = std::move(body)] {
      bool refused = false;
      {
        testing::RefusedAllocations refusal(nth, every_after);
        body();
        refused = refusal.refused();
      }
      if (refused) refused_any = true;
    });
  }
  std::atomic<size_t> nth{0};
  std::atomic<bool> every_after{false};
  std::atomic<bool> refused_any{false};
};

// Memory that runs out on the threads reading ahead, at each of their
// allocations in turn (the listing a reading fills, the folders it finds,
// the rest it splits off and hands on), once or for good: every scan ends,
// complete with the items of a walk with memory to spare, or cancelled
// saying that memory ran out, its sums consistent and its lock intact.
TEST(Scanner, MemoryRunningOutOnTheThreadsReadingAheadEndsTheScan) {
  // Few folders, for few allocations to refuse in turn, and one larger than
  // a reading, whose rest is handed on from thread to thread.
  TempTree tree;
  for (int i = 0; i < 6; ++i) tree.file("w" + std::to_string(i) + "/sub/inner", std::string(i, 'x'));
  for (size_t f = 0; f < FolderReadAhead::kEntriesPerReading + 100; ++f) {
    const std::string name = "big/f" + std::to_string(f);
    f % 400 == 7 ? tree.file(name + "/inner") : tree.file(name);
  }
  const Json one = walk_with(tree.root(), 0);
  RefusingReaders os;
  Backend backend(os);
  for (const bool every_after : {false, true}) {
    os.every_after = every_after;
    int cancelled = 0;
    for (size_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(every_after ? "every allocation from " : "allocation ") + std::to_string(nth));
      ASSERT_LT(nth, 100'000u) << "the threads never stopped allocating";
      os.nth = nth;
      os.refused_any = false;
      const uint64_t id = start(backend, tree.root());
      const Json status = backend.wait_for_scan(id);
      ASSERT_FALSE(status.is_null());
      auto scan = find_current_scan(backend.app(), id);
      ASSERT_TRUE(scan);
      ASSERT_TRUE((*scan)->data.lock_unless_broken());
      expect_consistent_sums(**scan);
      if (status["phase"] == "cancelled") {
        EXPECT_EQ(status["root"]["note"], "Scan stopped: out of memory");
        EXPECT_TRUE(os.refused_any);
        ++cancelled;
      } else {
        // The root's own item comes from the folder itself, not the walk.
        Json walked = items_json(**scan);
        ASSERT_EQ(walked.at("items").size(), one.at("items").size());
        walked["items"][0] = one.at("items")[0];
        EXPECT_EQ(walked, one);
      }
      if (!os.refused_any) break;
    }
    EXPECT_GT(cancelled, 0) << "no refusal reached a reading";
  }
}

// A reading that fails after it has split its folder's rest off leaves
// that rest with the read-ahead: under the address sanitizer, a rest freed
// with the failed listing is reported when the thread reading it goes on.
// The failure comes once the rest's reading has begun, which then holds on
// for a while. Alone below the root, big is read by the walk itself; while
// the walk waits for a, which is held until then, a thread reads it.
TEST(Scanner, AReadingThatFailsKeepsTheRestItSplitOff) {
  struct SplitThenFail : OrderedPlatform {
    struct HeldRest : DirectoryListing {
      HeldRest(std::unique_ptr<DirectoryListing> inner, SplitThenFail& os) : inner(std::move(inner)), os(os) {}
      std::optional<OsResult<DirectoryEntry>> next() override {
        if (!held) {
          held = true;
          os.rest_reading.set_value();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return inner->next();
      }
      std::unique_ptr<DirectoryListing> inner;
      SplitThenFail& os;
      bool held = false;
    };
    struct Failing : DirectoryListing {
      Failing(std::unique_ptr<DirectoryListing> inner, SplitThenFail& os) : inner(std::move(inner)), os(os) {}
      ListingSplit split_after(size_t count) override {
        ListingSplit split = inner->split_after(count);
        if (split.rest) split.rest = std::make_unique<HeldRest>(std::move(split.rest), os);
        return split;
      }
      std::optional<OsResult<DirectoryEntry>> next() override {
        os.rest_begun.wait_for(std::chrono::seconds(30));
        throw std::bad_alloc();
      }
      std::unique_ptr<DirectoryListing> inner;
      SplitThenFail& os;
    };
    // The root lists big before a, so the walk comes to a first.
    SplitThenFail(std::string root, std::string big, std::string held)
        : OrderedPlatform({"big", "a"}), root(std::move(root)), big(std::move(big)), held(std::move(held)) {}
    OsResult<std::unique_ptr<DirectoryListing>> list_directory(const std::string& path) override {
      if (path == root) return OrderedPlatform::list_directory(path);
      if (path == held) rest_begun.wait_for(std::chrono::seconds(30));
      OsResult<std::unique_ptr<DirectoryListing>> listing = PlatformWrapper::list_directory(path);
      if (path != big || !listing) return listing;
      return std::unique_ptr<DirectoryListing>(std::make_unique<Failing>(std::move(*listing), *this));
    }
    const std::string root;
    const std::string big;
    const std::string held;
    std::promise<void> rest_reading;
    std::shared_future<void> rest_begun = rest_reading.get_future().share();
  };
  TempTree tree;
  for (size_t f = 0; f < FolderReadAhead::kEntriesPerReading + 10; ++f) tree.file("big/f" + std::to_string(f));
  auto listing = default_platform().list_directory(tree.path("big"));
  ASSERT_TRUE(listing);
  if (!(*listing)->split_after(1).rest) GTEST_SKIP() << "this system's listings are not split";
  for (const bool with_a : {false, true}) {
    SCOPED_TRACE(with_a ? "a thread reads big" : "the walk reads big");
    if (with_a) tree.file("a/x");
    SplitThenFail os(tree.root(), tree.path("big"), with_a ? tree.path("a") : "");
    ScanItem root;
    root.directory = true;
    ScanState scan(1, std::chrono::steady_clock::now(), ScanData(tree.root(), tree.root(), root));
    EXPECT_THROW(run_scan(scan, os, 2), std::bad_alloc);
  }
}

}  // namespace
}  // namespace heathmoor
