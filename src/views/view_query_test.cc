/*
 * Tests the view commands end to end through a test backend, and directly through get_view. A
 * first test checks how the query argument is read in object and array form, with the exact
 * refusal texts. A fixture scans a tree whose listing order is fixed, so item ids are stable, and
 * learns ids by name from non-recursive views. Table-driven rows then check filters, ordering,
 * paging, breadcrumbs and vanished ids. Other tests bound the bytes one call allocates, check the
 * age filter at its second boundaries under a fixed clock, and compare pages from random trees
 * against a plain full sort.
 */
#include "views/view_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "platform/paths.h"
#include "testing/allocation_count.h"
#include "testing/command_call.h"
#include "testing/system.h"
#include "testing/platforms.h"
#include "testing/temp_tree.h"
#include "views/lower_case.h"
#include "views/view_filter.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::OrderedPlatform;
using testing::TempTree;
using Names = std::vector<std::string>;

// A full object query for a recursive, size-descending view of the folder; rows change single
// fields of it, and the array rows take its values in iteration order, which the reader accepts as
// ViewQuery's field order.
Json query_json(uint64_t scan_id, uint64_t folder) {
  return Json{{"scanId", scan_id}, {"folder", folder},   {"search", ""},      {"extension", ""},
              {"minSize", 0},      {"sort", "size"},     {"descending", true}, {"offset", 0},
              {"limit", 100},      {"recursive", true},  {"allocated", false}, {"olderDays", 0}};
}

// get_view's argument text: the query under the key "query".
std::string payload(const Json& query) { return Json{{"query", query}}.dump(); }

// Names in page order, so each comparison checks order as well as membership.
Names names_of(const Json& items) {
  Names names;
  for (const Json& item : items) names.push_back(item.at("name"));
  return names;
}

// Every call fails. On a fresh backend a well-formed query gets as far as the scan lookup and is
// refused with "No scan yet", which shows the reader took it; any other query fails with the
// reader's own text first.
TEST(ViewQueryReader, ObjectAndArrayFormsAndTheirRefusals) {
  Backend backend;
  const std::string prefix = "invalid args `query` for command `get_view`: ";
  const Json object = query_json(1, 0);
  Json array = Json::array();
  // The array form: the object's values in its key order.
  for (const auto& [key, value] : object.items()) array.push_back(value);
  auto with = [](Json query, const std::string& key, Json value) {
    query[key] = std::move(value);
    return query;
  };
  auto without = [](Json query, const std::string& key) {
    query.erase(key);
    return query;
  };
  // The first count elements; 11 leaves out only olderDays, which the reader allows, while 10 is
  // refused.
  auto first = [&array](size_t count) { return Json(Json::array_t(array.begin(), array.begin() + count)); };
  // One element past the struct's 12 fields, refused as too long.
  Json too_long = array;
  too_long.push_back(0);
  struct Row {
    const char* name;
    Json query;
    std::string answer;  // "No scan yet" means the reader took the query
  };
  // olderDays may be left out, but an explicit null is refused; folder may not be left out;
  // numbers must be non-negative integers, so -1 and 3.5 fail, and a string never stands in for a
  // number or a boolean.
  const Row rows[] = {
      {"object", query_json(1, 0), "No scan yet"},
      {"unknown key ignored", with(query_json(1, 0), "colour", "red"), "No scan yet"},
      {"olderDays left out", without(query_json(1, 0), "olderDays"), "No scan yet"},
      {"array of 12", array, "No scan yet"},
      {"array of 11", first(11), "No scan yet"},
      {"olderDays null", with(query_json(1, 0), "olderDays", nullptr),
       prefix + "field `olderDays` of struct ViewQuery: invalid type: found null, expected an unsigned "
                "integer from 0 to 18446744073709551615"},
      {"missing folder", without(query_json(1, 0), "folder"),
       prefix + "missing field `folder` of struct ViewQuery"},
      {"negative offset", with(query_json(1, 0), "offset", -1),
       prefix + "field `offset` of struct ViewQuery: invalid value: found integer -1, expected an unsigned "
                "integer from 0 to 18446744073709551615"},
      {"fractional limit", with(query_json(1, 0), "limit", 3.5),
       prefix + "field `limit` of struct ViewQuery: invalid type: found floating-point number 3.5, expected "
                "an unsigned integer from 0 to 18446744073709551615"},
      {"numeric search", with(query_json(1, 0), "search", 5),
       prefix + "field `search` of struct ViewQuery: invalid type: found integer 5, expected a string"},
      {"string for a boolean", with(query_json(1, 0), "recursive", "true"),
       prefix + "field `recursive` of struct ViewQuery: invalid type: found string \"true\", expected a boolean"},
      {"array of 10", first(10),
       prefix + "invalid length: found an array of 10 elements, expected struct ViewQuery with 12 elements"},
      {"array of 13", too_long,
       prefix + "invalid length: found an array of 13 elements, expected at most 12 elements for struct ViewQuery"},
      {"a string", "query", prefix + "invalid type: found string \"query\", expected struct ViewQuery"},
      {"null", nullptr, prefix + "invalid type: found null, expected struct ViewQuery"},
  };
  for (const Row& row : rows) {
    Result<std::string> answer = backend.call("get_view", payload(row.query));
    ASSERT_FALSE(answer) << row.name;
    EXPECT_EQ(answer.error().text, row.answer) << row.name;
  }
  // A payload without the query key fails before any field is read.
  EXPECT_EQ(backend.call("get_view", "{}").error().text,
            prefix + "command get_view missing required key query");
  // get_item reports its first required key, scanId, in the same form.
  EXPECT_EQ(backend.call("get_item", "{}").error().text,
            "invalid args `scanId` for command `get_item`: command get_item missing required key scanId");
}

// A scanned tree whose listing order, and so whose item ids, are fixed.
class ScannedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two names that differ only in case and are equal in size, so they tie both by size and by
    // lowered name; ids break the tie.
    tree_.file_of_size("docs/Report.txt", 300);
    tree_.file_of_size("docs/report.txt", 300);
    // A target for a case-insensitive substring search ("ABC" finds it).
    tree_.file_of_size("docs/xabcx.log", 10);
    tree_.file_of_size("docs/café.txt", 50);
    // The capital sigma at the end of the word lowers to final sigma, so "οδος 1" matches and
    // "οδοσ" does not.
    tree_.file_of_size("docs/ΟΔΟΣ 1.txt", 60);
    // Its extension is gz, the text after the last dot, so "tar.gz" matches nothing.
    tree_.file_of_size("docs/a.tar.gz", 20);
    // A single leading dot gives no extension; "..bashrc" has extension bashrc, "a." has an empty
    // one and "noext" has none.
    tree_.file_of_size("docs/.bashrc", 5);
    tree_.file_of_size("docs/a.", 6);
    tree_.file_of_size("docs/noext", 7);
    tree_.file_of_size("docs/..bashrc", 8);
    // A hard link to Report.txt: logical 300 like the original, but the allocated metric counts
    // nothing for it, so it drops out under allocated with minSize 1.
    tree_.hard_link("docs/Report.txt", "docs/copy.txt");
    // Only recursive views reach this file; its capital extension matches ".GZ" and "..gz" alike.
    tree_.file_of_size("docs/sub/deep.GZ", 40);
    // A folder with no children, whose view answers total 0.
    tree_.folder("empty");
    // A file that is later queried as if it were a folder.
    tree_.file_of_size("top.bin", 1000);
    // 230 files, more than kMaxPageItems, for the page cap.
    for (int i = 0; i < 230; ++i) tree_.file("many/" + std::to_string(i));
    scan_id_ = backend_.value("start_scan", Json{{"path", tree_.root()}}.dump()).get<uint64_t>();
    const Json status = backend_.wait_for_scan(scan_id_);
    ASSERT_EQ(status.at("phase"), "complete");
    // visited does not count the root, so adding one gives the item count, which is one past the
    // last id.
    item_count_ = status.at("visited").get<uint64_t>() + 1;
    // Learns ids from non-recursive views of the root and of docs; names at these two levels don't
    // collide, so one map holds both.
    for (const char* folder : {"", "docs"}) {
      // The root is id 0; docs's id comes from the first pass.
      const uint64_t id = folder[0] == '\0' ? 0 : ids_.at(folder);
      Json query = query_json(scan_id_, id);
      query["recursive"] = false;
      const Json children = view(query);
      for (const Json& item : children.at("items")) ids_[item.at("name").get<std::string>()] = item.at("id");
    }
  }

  Json view(const Json& query) { return backend_.value("get_view", payload(query)); }
  Result<std::string> call_view(const Json& query) { return backend_.call("get_view", payload(query)); }
  Json query(const std::string& folder) { return query_json(scan_id_, folder.empty() ? 0 : ids_.at(folder)); }

  TempTree tree_;
  // Fixes the listing order of these names, which fixes the ids the scanner gives them and so
  // every tie broken by id.
  OrderedPlatform os_{{"docs", "empty", "top.bin", "many", "Report.txt", "report.txt", "xabcx.log", "café.txt",
                       "ΟΔΟΣ 1.txt", "a.tar.gz", ".bashrc", "a.", "noext", "..bashrc", "copy.txt", "sub"}};
  // The backend scans through os_, so the fixed order applies to its scans.
  Backend backend_{os_};
  uint64_t scan_id_ = 0;
  uint64_t item_count_ = 0;
  std::map<std::string, uint64_t> ids_;
};

TEST_F(ScannedTree, FiltersOrderAndPaging) {
  // Logical sizes descending: Report.txt, report.txt and copy.txt all have 300 and keep id order;
  // the rest run from 60 down to 5.
  const Names by_size = {"Report.txt", "report.txt", "copy.txt", "ΟΔΟΣ 1.txt", "café.txt", "deep.GZ", "a.tar.gz",
                         "xabcx.log",  "..bashrc",   "noext",    "a.",         ".bashrc"};
  // Ascending reverses the sizes, but the three 300-byte ties stay in id order.
  Names by_size_ascending = {".bashrc", "a.", "noext", "..bashrc", "xabcx.log", "a.tar.gz", "deep.GZ", "café.txt",
                             "ΟΔΟΣ 1.txt", "Report.txt", "report.txt", "copy.txt"};
  struct Row {
    const char* name;
    Json changes;  // fields that differ from a recursive size-descending view of docs
    Names items;
    // All matches before paging, even when the page is empty.
    uint64_t total;
  };
  // The sort key matches case-sensitively, so "Name" and "SIZE" sort by size. Name order compares
  // lowered forms by code point: "..bashrc" precedes ".bashrc" because '.' sorts before 'b', and
  // the Greek name comes last. "equal names by id, descending too" keeps Report.txt before
  // report.txt. "minSize is inclusive" keeps ΟΔΟΣ 1.txt at exactly 60. Offset 10 with limit 60
  // returns only the last two of 12.
  const Row rows[] = {
      {"equal sizes by id", {}, by_size, 12},
      {"ascending keeps ties by id", {{"descending", false}}, by_size_ascending, 12},
      {"Name and SIZE mean size", {{"sort", "Name"}}, by_size, 12},
      {"SIZE", {{"sort", "SIZE"}}, by_size, 12},
      {"name, lower-cased, code point order",
       {{"sort", "name"}, {"descending", false}},
       {"..bashrc", ".bashrc", "a.", "a.tar.gz", "café.txt", "copy.txt", "deep.GZ", "noext", "Report.txt",
        "report.txt", "xabcx.log", "ΟΔΟΣ 1.txt"},
       12},
      {"equal names by id, descending too", {{"sort", "name"}, {"search", "report"}}, {"Report.txt", "report.txt"}, 2},
      {"search ignores case", {{"search", "ABC"}}, {"xabcx.log"}, 1},
      {"search beyond ASCII", {{"search", "É"}}, {"café.txt"}, 1},
      {"final sigma", {{"search", "οδος 1"}}, {"ΟΔΟΣ 1.txt"}, 1},
      {"no medial sigma at a word end", {{"search", "οδοσ"}}, {}, 0},
      {"extension with dot and capitals", {{"extension", ".GZ"}}, {"deep.GZ", "a.tar.gz"}, 2},
      {"extension with two dots", {{"extension", "..gz"}}, {"deep.GZ", "a.tar.gz"}, 2},
      {"extension is after the last dot", {{"extension", "tar.gz"}}, {}, 0},
      {"a leading dot is no extension", {{"extension", "bashrc"}}, {"..bashrc"}, 1},
      {"extension lists files of the folder only",
       {{"recursive", false}, {"extension", "txt"}},
       {"Report.txt", "report.txt", "copy.txt", "ΟΔΟΣ 1.txt", "café.txt"},
       5},
      {"children include folders", {{"recursive", false}, {"search", "u"}}, {"sub"}, 1},
      {"minSize is inclusive", {{"minSize", 60}}, {"Report.txt", "report.txt", "copy.txt", "ΟΔΟΣ 1.txt"}, 4},
      {"allocated: a hard-link copy has none",
       {{"minSize", 1}, {"allocated", true}, {"extension", "txt"}, {"sort", "name"}, {"descending", false}},
       {"café.txt", "Report.txt", "report.txt", "ΟΔΟΣ 1.txt"},
       4},
      {"offset and limit", {{"offset", 2}, {"limit", 3}}, {"copy.txt", "ΟΔΟΣ 1.txt", "café.txt"}, 12},
      {"page past the end", {{"offset", 10}, {"limit", 60}}, {"a.", ".bashrc"}, 12},
      {"offset at the end", {{"offset", 12}}, {}, 12},
      {"offset beyond the end", {{"offset", 1000}}, {}, 12},
      {"limit 0", {{"limit", 0}}, {}, 12},
  };
  // Each row starts from the recursive, size-descending docs query and overwrites only its changed
  // fields.
  for (const Row& row : rows) {
    Json query = this->query("docs");
    for (const auto& [key, value] : row.changes.items()) query[key] = value;
    const Json result = view(query);
    EXPECT_EQ(names_of(result.at("items")), row.items) << row.name;
    EXPECT_EQ(result.at("total"), row.total) << row.name;
  }

  // Asking for 1000 returns only kMaxPageItems items, while total still counts all 230.
  Json many = query("many");
  many["limit"] = 1000;
  const Json result = view(many);
  EXPECT_EQ(result.at("items").size(), kMaxPageItems);
  EXPECT_EQ(result.at("total"), 230);

  Json empty = query("empty");
  EXPECT_EQ(view(empty).at("total"), 0) << "a folder without children";
}

TEST_F(ScannedTree, BreadcrumbsFoldersThatAreFilesAndVanishedIds) {
  // The root's breadcrumbs hold only the root, named by the last component of the tree's path, and
  // the root has no parent.
  const Json root = view(query(""));
  EXPECT_EQ(names_of(root.at("breadcrumbs")), Names{last_component(tree_.root()).value()});
  EXPECT_EQ(root.at("folder").at("parent"), nullptr);

  Json sub = query("docs");
  // Index 5 of the size-descending docs page is deep.GZ (see by_size), so its parent is sub's id.
  sub["folder"] = view(query("docs")).at("items")[5].at("parent");  // deep.GZ's folder
  const Json sub_view = view(sub);
  EXPECT_EQ(names_of(sub_view.at("breadcrumbs")), (Names{root.at("folder").at("name"), "docs", "sub"}));
  EXPECT_EQ(sub_view.at("folder"), sub_view.at("breadcrumbs").back());
  EXPECT_EQ(sub_view.at("folder").at("path"), tree_.path("docs/sub"));
  // Collects the answer's keys in order, so the check covers both which keys appear and their
  // order.
  const Names keys = [&] {
    Names names;
    for (const auto& [key, value] : sub_view.items()) names.push_back(key);
    return names;
  }();
  EXPECT_EQ(keys, (Names{"scanId", "folder", "breadcrumbs", "items", "total", "chart"}));

  // A file's id is accepted as a folder: no children, and a chart with no children whose size is
  // the file's 1000 bytes.
  Json file = query("top.bin");
  const Json file_view = view(file);
  EXPECT_EQ(file_view.at("total"), 0);
  EXPECT_EQ(file_view.at("items"), Json::array());
  EXPECT_EQ(file_view.at("breadcrumbs").back().at("name"), "top.bin");
  EXPECT_EQ(file_view.at("chart").at("children"), Json::array());
  EXPECT_EQ(file_view.at("chart").at("size"), 1000);

  const std::string item_payload =
      Json{{"scanId", scan_id_}, {"itemId", ids_.at("top.bin")}}.dump();
  // get_item of the file equals the view's folder entry, both being snapshots of the same item.
  EXPECT_EQ(backend_.value("get_item", item_payload), file_view.at("folder"));

  const uint64_t count = item_count_;
  Json beyond = query("");
  beyond["folder"] = count;
  // The first id past the end is refused by both commands.
  EXPECT_EQ(call_view(beyond).error().text, "Folder no longer available");
  EXPECT_EQ(backend_.call("get_item", Json{{"scanId", scan_id_}, {"itemId", count}}.dump()).error().text,
            "Item no longer available");
  // count - 1 is the last item, which is still accepted.
  beyond["folder"] = count - 1;
  EXPECT_TRUE(call_view(beyond)) << "the last item";
  Json replaced = query("");
  replaced["scanId"] = scan_id_ + 1;
  // Any scan id other than the current scan's is refused as replaced.
  EXPECT_EQ(call_view(replaced).error().text, "This scan has been replaced");
}

// A view's cost follows what its answer weighs, however deep the folder:
// each breadcrumb's path is built from its folder's, and a page item's path
// is built once. Held by the bytes the call allocates, never by a clock.
TEST(ViewCost, ADeepFolderCostsWhatItsAnswerWeighs) {
  TempTree tree;
  const int depth = 1000;
  // A chain of nested folders; visited is depth + 1, one more item than the folders, and the
  // deepest folder gets id depth.
  testing::make_deep_folders(tree.root(), "d", depth, "12345");
  Backend backend;
  const uint64_t scan_id = backend.value("start_scan", Json{{"path", tree.root()}}.dump()).get<uint64_t>();
  ASSERT_EQ(backend.wait_for_scan(scan_id).at("visited"), depth + 1);
  struct Row {
    const char* name;
    ItemId folder;
    bool recursive;
  };
  // The deepest folder needs 1000 breadcrumbs; the recursive root view walks all 1000 folders to
  // find its single item.
  const Row rows[] = {{"the deepest folder", depth, false}, {"every file below the root", 0, true}};
  for (const Row& row : rows) {
    ViewQuery query;
    query.scan_id = scan_id;
    query.folder = row.folder;
    query.sort = "size";
    query.limit = 60;
    query.recursive = row.recursive;
    // Counts only the bytes allocated from here until bytes() is read, so the call is measured
    // apart from the setup.
    testing::AllocationCount count;
    const Result<Json> answer = get_view(backend.app(), query, default_platform());
    const size_t allocated = count.bytes();
    ASSERT_TRUE(answer) << row.name;
    EXPECT_EQ(answer->at("items").size(), 1u) << row.name;
    // A few copies of every byte of the answer, and a little for the work
    // itself: the folders' list, the chart, the matches.
    EXPECT_LT(allocated, 16 * answer->dump().size() + 64 * 1024) << row.name;
  }
}

// Ordering by name compares every match many times over; a name beyond
// ASCII is lower-cased once for the view, not once per comparison.
TEST(ViewCost, NamesBeyondAsciiAreLoweredOncePerView) {
  TempTree tree;
  // The bytes above 0x7F put every name beyond ASCII.
  const std::string stem = "\xC3\x84rger-\xC3\xBC" "ber-die-Stra\xC3\x9F" "e-im-Sommer-des-Jahres-";
  const int files = 3000;
  size_t name_bytes = 0;
  for (int i = 0; i < files; ++i) {
    // The suffix is i * 7919 % 3000, so i = 1 gives 1919; 7919 and 3000 share no factor, so each
    // suffix from 0 to 2999 occurs once, and creation order differs from name order.
    const std::string name = stem + std::to_string(i * 7919 % files);
    tree.file("names/" + name);
    name_bytes += name.size();
  }
  Backend backend;
  const uint64_t scan_id = backend.value("start_scan", Json{{"path", tree.root()}}.dump()).get<uint64_t>();
  ASSERT_EQ(backend.wait_for_scan(scan_id).at("visited"), files + 1);
  for (const bool descending : {false, true}) {
    ViewQuery query;
    query.scan_id = scan_id;
    // Id 1 is the names folder, the first item added below the root.
    query.folder = 1;
    query.sort = "name";
    query.descending = descending;
    query.limit = 60;
    query.recursive = true;
    testing::AllocationCount count;
    const Result<Json> answer = get_view(backend.app(), query, default_platform());
    const size_t allocated = count.bytes();
    ASSERT_TRUE(answer);
    // Suffixes compare as text: ascending starts at "0", and descending starts at "999", because
    // "999" sorts after "2999" ('9' > '2').
    EXPECT_EQ(answer->at("items").front().at("name"), stem + (descending ? "999" : "0"));
    // The lowered names once, beside what a view of ASCII names costs.
    EXPECT_LT(allocated, name_bytes + 16 * answer->dump().size() + 128 * 1024) << "descending " << descending;
  }
}

TEST(ViewFilter, AgeCutoffSecond) {
  using std::chrono::seconds;
  // A fixed clock 700 ms into a whole second; the rows show the cutoff works in whole seconds.
  const std::chrono::system_clock::time_point now{seconds(1700000000) + std::chrono::milliseconds(700)};
  const uint64_t now_s = 1700000000;
  // Modification times are nanoseconds since 1970; 0 means unknown, and an unknown time never
  // passes an active age test.
  auto at_second = [](uint64_t second, uint64_t nanos = 0) { return second * 1000000000 + nanos; };
  struct Row {
    const char* name;
    uint64_t older_days;
    uint64_t modified;
    bool passes;
    std::chrono::system_clock::time_point clock;
  };
  const auto before_1970 = std::chrono::system_clock::time_point{} - seconds(1);
  // With 1 day the cutoff second is now_s - 86400: a time anywhere in that second or later fails,
  // and the last nanosecond of the second before it passes. A cutoff before 1970, a days * 86400
  // that overflows, or a clock before 1970 lets nothing pass. 0 days turns the test off, even for
  // an unknown time and a clock before 1970.
  const Row rows[] = {
      {"unknown time", 1, 0, false, now},
      {"in the cutoff second", 1, at_second(now_s - 86400), false, now},
      {"at the end of the cutoff second", 1, at_second(now_s - 86400, 999999999), false, now},
      {"a second before the cutoff", 1, at_second(now_s - 86401, 999999999), true, now},
      {"newer", 1, at_second(now_s), false, now},
      {"beyond the range", 1, UINT64_MAX, false, now},
      {"cutoff 0", now_s / 86400 + 1, at_second(1), false, now},
      {"days times 86400 overflows", UINT64_MAX / 1000, at_second(1), false, now},
      {"clock before 1970", 1, at_second(1), false, before_1970},
      {"filter off", 0, 0, true, before_1970},
  };
  for (const Row& row : rows) {
    ViewQuery query;
    query.older_days = row.older_days;
    // The clock is read only here, so the cutoff is fixed for the filter's life.
    PreparedFilter filter(query, row.clock);
    ScanItem item;
    item.modified = row.modified;
    ScanData scan("/root", "root", ScanItem{});
    // A one-file scan per row; add_item returns the new id, which indexes back into items.
    EXPECT_EQ(view_filter(filter, scan, scan.items[scan.add_item(0, "file.txt", item)]), row.passes) << row.name;
  }
}

// The page must equal the slice of the fully sorted match list, whatever the
// tree and the query: checked against a plain sort on random trees with
// many ties.
TEST(ViewPaging, PageIsTheSliceOfTheFullySortedMatches) {
  // A fixed seed makes every trial repeatable.
  std::mt19937_64 random(20261215);
  // Few names, with case and sigma variants, so lowered keys tie often and ids decide.
  const std::vector<std::string> names = {"a", "A", "b", "B.txt", "é", "É", "Σσ", "ΣΣ", "ab", "a b", "\xff"};
  for (int trial = 0; trial < 150; ++trial) {
    ScanItem root;
    root.directory = true;
    auto data = ScanData("/root", "root", root);
    std::vector<ItemId> folders = {0};
    // Between 1 and 400 items per trial.
    const int count = 1 + static_cast<int>(random() % 400);
    for (int i = 0; i < count; ++i) {
      ScanItem item;
      const std::string& name = names[random() % names.size()];
      // About one item in five is a folder; folders keep zero sizes and a zero files count.
      item.directory = random() % 5 == 0;
      if (!item.directory) {
        item.logical = random() % 6;
        item.allocated = random() % 4;
        item.files = 1;
      }
      // Parents are chosen among the folders made so far, so the tree grows to random depths.
      const ItemId id = data.add_item(folders[random() % folders.size()], name, item);
      if (item.directory) folders.push_back(id);
    }

    ViewQuery query;
    query.scan_id = 1;
    // Half the trials view the root; the rest view any folder, the root included.
    query.folder = random() % 2 ? 0 : folders[random() % folders.size()];
    // "Name" is no key, so it sorts by size like "size".
    query.sort = std::vector<std::string>{"name", "files", "size", "Name"}[random() % 4];
    query.descending = random() % 2;
    query.allocated = random() % 2;
    query.recursive = random() % 2;
    query.min_size = random() % 3;

    // The reference: every match, fully sorted by the documented order.
    std::vector<ItemId> expected;
    // The reference walk: a non-recursive view lists the folder's children, folders included,
    // while a recursive view descends into folders and lists only non-folders; both apply minSize
    // to the size metric.
    std::vector<ItemId> pending = {query.folder};
    while (!pending.empty()) {
      const ItemId at = pending.back();
      pending.pop_back();
      for (uint32_t child = data.items[at].first_child; child != kNoItem; child = data.items[child].next_sibling) {
        const ScanItem& item = data.items[child];
        if (query.recursive && item.directory) pending.push_back(child);
        if (query.recursive && item.directory) continue;
        if ((query.allocated ? item.allocated : item.logical) >= query.min_size) expected.push_back(child);
      }
      // A non-recursive view stops after the folder's own children.
      if (!query.recursive) break;
    }
    // The reference key is the lowered display form for exactly "name", the files count for
    // "files", and the size metric otherwise; keys of one trial share a type, so Json compares
    // like with like.
    auto key = [&](ItemId id) {
      const ScanItem& item = data.items[id];
      if (query.sort == "name") return Json(lower_case(display_form(data.name(item))));
      if (query.sort == "files") return Json(item.files);
      return Json(query.allocated ? item.allocated : item.logical);
    };
    // Ties go by ascending id in both directions, as compare_items breaks them.
    std::sort(expected.begin(), expected.end(), [&](ItemId a, ItemId b) {
      const Json ka = key(a), kb = key(b);
      if (ka != kb) return query.descending ? kb < ka : ka < kb;
      return a < b;
    });
    // Offsets inside the matches, at their end and beyond it.
    query.offset = random() % 4 == 0 ? 0 : random() % (expected.size() + 3);
    // Limit 60 half the time, otherwise 0 to 259, which can exceed kMaxPageItems.
    query.limit = random() % 2 ? 60 : random() % 260;
    const uint64_t start = std::min<uint64_t>(query.offset, expected.size());
    // With 100 matches, offset 50 and limit 259: start is 50, and end is min(100, 309, 250) = 100.
    const uint64_t end = std::min<uint64_t>({expected.size(), start + query.limit, start + kMaxPageItems});
    std::vector<uint64_t> slice(expected.begin() + start, expected.begin() + end);

    AppState app;
    *app.scan.lock() = std::make_shared<ScanState>(1, SteadyTime{}, std::move(data));
    Result<Json> result = get_view(app, query, default_platform());
    ASSERT_TRUE(result) << result.error().text;
    std::vector<uint64_t> page;
    for (const Json& item : result->at("items")) page.push_back(item.at("id"));
    ASSERT_EQ(page, slice) << "trial " << trial << ", sort " << query.sort << ", offset " << query.offset
                           << ", limit " << query.limit;
    // total counts every match, whatever the offset and limit.
    ASSERT_EQ(result->at("total"), expected.size()) << "trial " << trial;
  }
}

}  // namespace
}  // namespace heathmoor
