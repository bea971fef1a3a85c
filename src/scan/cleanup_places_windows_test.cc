/*
 * Tests the Windows clean-up targets end to end through cleanup_targets, with a fake environment
 * over a temporary tree. It checks which folders become targets, how their labels read, and how
 * their paths are joined.
 */
#include "scan/locations.h"

#include <gtest/gtest.h>

#include "testing/command_call.h"
#include "testing/platforms.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::FakeEnvironment;
using testing::TempTree;

// Renders each target as "label | path | kind", so a whole list compares in one expectation and a
// mismatch shows every field.
std::vector<std::string> labels_and_paths(const std::vector<CleanupTarget>& targets) {
  std::vector<std::string> shown;
  for (const CleanupTarget& target : targets) shown.push_back(target.label + " | " + target.path + " | " + target.kind);
  return shown;
}

TEST(WindowsCleanupTargets, LocalAppDataAndUserProfileAsTheyAreJoined) {
  TempTree tree;
  const std::string local = tree.folder("Local");
  tree.folder("Local/Temp");
  tree.folder("Local/Google/Chrome/User Data/Profile 3/Cache");
  tree.folder("Local/Google/Chrome/User Data/Profile 3/GPUCache");
  // Guest Profile fails the profile test, so its Cache is never offered; Profile 3 has no Code
  // Cache folder, so it yields two targets, not three.
  tree.folder("Local/Google/Chrome/User Data/Guest Profile/Cache");
  tree.folder("Local/Mozilla/Firefox/Profiles/abc.default/cache2");
  // A Firefox profile without cache2 yields no target, because push_cleanup_target drops a path
  // that is not a folder.
  tree.folder("Local/Mozilla/Firefox/Profiles/no-cache");
  tree.folder("Home/Downloads");
  testing::OrderedPlatform ordered;
  FakeEnvironment os({{"LOCALAPPDATA", local}, {"USERPROFILE", tree.path("Home")}}, ordered);

  // join_path puts a backslash between the parts but leaves the slashes written inside a browser's
  // folder as they are.
  const std::string chrome = local + "\\Google/Chrome/User Data\\Profile 3\\";
  EXPECT_EQ(labels_and_paths(cleanup_targets(os)),
            (std::vector<std::string>{
                "User temporary files | " + local + "\\Temp | cleanup",
                "Chrome \u00B7 Profile 3 \u00B7 Cache | " + chrome + "Cache | cleanup",
                "Chrome \u00B7 Profile 3 \u00B7 GPUCache | " + chrome + "GPUCache | cleanup",
                "Firefox \u00B7 abc.default | " + local + "\\Mozilla/Firefox/Profiles\\abc.default\\cache2 | cleanup",
                "Downloads | " + tree.path("Home") + "\\Downloads | large",
            }));

  // Without LOCALAPPDATA only Downloads remains, because every other place comes from that
  // variable.
  FakeEnvironment without_local({{"USERPROFILE", tree.path("Home")}}, ordered);
  EXPECT_EQ(labels_and_paths(cleanup_targets(without_local)),
            std::vector<std::string>{"Downloads | " + tree.path("Home") + "\\Downloads | large"});
}

}  // namespace
}  // namespace heathmoor
