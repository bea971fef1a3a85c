/*
 * Tests the two commands that answer without a scan, through the Backend command interface and
 * their JSON answers. Cleanup targets are checked against fake homes built in temporary trees,
 * with FakeEnvironment supplying the environment variables over a platform. Drives are checked
 * twice: once on this machine against /proc/self/mountinfo, and once on a mount table made by a
 * PlatformWrapper override.
 */
#include "scan/locations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "testing/command_call.h"
#include "testing/platforms.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

using testing::Backend;
using testing::FakeEnvironment;
using testing::OrderedPlatform;
using testing::TempTree;

// The three fields each target is compared by; explanations are checked on their own, and
// operator<< lets a failed comparison print readable rows.
struct Shown {
  std::string label;
  std::string path;
  std::string kind;
  friend bool operator==(const Shown&, const Shown&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << shown.label << " | " << shown.path << " | " << shown.kind;
  }
};

// Keeps the answer's order, so comparing with an expected vector also checks the order of the
// targets.
std::vector<Shown> shown(const Json& targets) {
  std::vector<Shown> all;
  for (const Json& target : targets) all.push_back({target.at("label"), target.at("path"), target.at("kind")});
  return all;
}

// Left out here: the Guest, System and lowercase "default" profiles, which are neither "Default"
// nor "Profile ...", the file "Profile 1", Brave's Cache reached through a link, and the Firefox
// profile xyz.dev, which has no cache2.
TEST(CleanupTargets, BrowserProfilesFirefoxAndDownloadsOfAFakeHome) {
  TempTree tree;
  for (const char* cache : {"Cache", "Code Cache", "GPUCache"}) tree.folder(std::string("cache/google-chrome/Default/") + cache);
  tree.folder("cache/google-chrome/Profile 3/Cache");
  tree.folder("cache/google-chrome/Profile 3/GPUCache");
  for (const char* profile : {"Guest Profile", "System Profile", "default"}) {
    tree.folder(std::string("cache/google-chrome/") + profile + "/Cache");
  }
  tree.file("cache/google-chrome/Profile 1", "a file, not a profile");
  tree.folder("elsewhere");
  tree.symlink(tree.path("elsewhere"), "cache/BraveSoftware/Brave-Browser/Default/Cache");
  tree.folder("cache/BraveSoftware/Brave-Browser/Default/GPUCache");
  tree.folder("cache/mozilla/firefox/abc.default/cache2");
  tree.folder("cache/mozilla/firefox/xyz.dev");
  tree.folder("tmp");
  tree.folder("home/Downloads");
  OrderedPlatform ordered({"Default", "Profile 3", "abc.default"});
  FakeEnvironment os({{"HOME", tree.path("home")}, {"XDG_CACHE_HOME", tree.path("cache")}, {"TMPDIR", tree.path("tmp")}},
                     ordered);
  Backend backend(os);

  // The argument object is not used by the command, so an unexpected key changes nothing.
  const Json targets = backend.value("cleanup_targets", "{\"ignored\":1}");
  const std::string chrome = tree.path("cache/google-chrome/");
  const std::vector<Shown> expected = {
      {"User temporary files", tree.path("tmp"), "cleanup"},
      {"Chrome \u00B7 Default \u00B7 Cache", chrome + "Default/Cache", "cleanup"},
      {"Chrome \u00B7 Default \u00B7 Code Cache", chrome + "Default/Code Cache", "cleanup"},
      {"Chrome \u00B7 Default \u00B7 GPUCache", chrome + "Default/GPUCache", "cleanup"},
      {"Chrome \u00B7 Profile 3 \u00B7 Cache", chrome + "Profile 3/Cache", "cleanup"},
      {"Chrome \u00B7 Profile 3 \u00B7 GPUCache", chrome + "Profile 3/GPUCache", "cleanup"},
      {"Brave \u00B7 Default \u00B7 GPUCache", tree.path("cache/BraveSoftware/Brave-Browser/Default/GPUCache"),
       "cleanup"},
      {"Firefox \u00B7 abc.default", tree.path("cache/mozilla/firefox/abc.default/cache2"), "cleanup"},
      {"Downloads", tree.path("home/Downloads"), "large"},
  };
  // Profile 3 has no Code Cache, so it yields two Chrome entries, not three.
  EXPECT_EQ(shown(targets), expected);
  // Asserted before indexing, so that targets[8] below cannot run past the end.
  ASSERT_EQ(targets.size(), expected.size());
  // Compares whole dumps, so the keys must come in exactly this order with no extra key.
  EXPECT_EQ(targets[0].dump(), Json({{"label", "User temporary files"},
                                     {"path", tree.path("tmp")},
                                     {"kind", "cleanup"},
                                     {"explanation", "Review files not modified for at least seven days. Active "
                                                     "files may be skipped."}})
                                   .dump());
  EXPECT_EQ(targets[1].at("explanation"),
            "Cached assets only. History, cookies, passwords, and sessions are outside this location. Close the "
            "browser before cleanup.");
  // Index 7 is the Firefox entry and index 8 is Downloads, as in expected.
  EXPECT_EQ(targets[7].at("explanation"), "Firefox disk cache only. Close Firefox before cleanup.");
  EXPECT_EQ(targets[8].at("explanation"), "Large and old files to review. Age does not mean unused.");
}

TEST(CleanupTargets, DefaultsAndTheUserDirsDownloadFolder) {
  TempTree tree;
  tree.folder("home/.cache/mozilla/firefox/p1/cache2");
  tree.folder("home/Downloads");
  tree.folder("home/Fetched");
  tree.folder("config");
  const std::string home = tree.path("home");
  struct Row {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string user_dirs;  // written to config/user-dirs.dirs unless empty
    std::vector<Shown> expected;
  };
  // With TMPDIR unset or relative, the temporary folder is /tmp on this machine, not a folder in
  // the tree.
  const Shown temporary{"User temporary files", "/tmp", "cleanup"};
  const Shown firefox{"Firefox \u00B7 p1", home + "/.cache/mozilla/firefox/p1/cache2", "cleanup"};
  // In order: the cache and Downloads default to folders below HOME; relative TMPDIR and
  // XDG_CACHE_HOME count as unset; "$HOME/Fetched/" gives home/Fetched without the trailing "/";
  // spaces around "=" are accepted; a download folder of "$HOME/" drops Downloads; without HOME
  // only /tmp remains.
  const Row rows[] = {
      {"cache home and Downloads below HOME", {{"HOME", home}}, "",
       {temporary, firefox, {"Downloads", home + "/Downloads", "large"}}},
      {"relative variables count as unset", {{"HOME", home}, {"TMPDIR", "tmp"}, {"XDG_CACHE_HOME", "cache"}}, "",
       {temporary, firefox, {"Downloads", home + "/Downloads", "large"}}},
      {"user-dirs below HOME",
       {{"HOME", home}, {"XDG_CONFIG_HOME", tree.path("config")}},
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched/\"\n",
       {temporary, firefox, {"Downloads", home + "/Fetched", "large"}}},
      {"user-dirs absolute", {{"HOME", home}, {"XDG_CONFIG_HOME", tree.path("config")}},
       "  XDG_DOWNLOAD_DIR = \"" + home + "/Downloads\"\n", {temporary, firefox, {"Downloads", home + "/Downloads", "large"}}},
      {"user-dirs turned off", {{"HOME", home}, {"XDG_CONFIG_HOME", tree.path("config")}},
       "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", {temporary, firefox}},
      {"no HOME", {}, "", {temporary}},
  };
  for (const Row& row : rows) {
    // Clears the previous row's user-dirs file; on the first pass it does not exist yet, and the
    // failed remove is ignored.
    std::remove(tree.path("config/user-dirs.dirs").c_str());
    if (!row.user_dirs.empty()) tree.file("config/user-dirs.dirs", row.user_dirs);
    FakeEnvironment os(row.environment, default_platform());
    Backend backend(os);
    EXPECT_EQ(shown(backend.value("cleanup_targets")), row.expected) << row.name;
  }
}

// The temporary folder named through a link with a trailing "/" would
// offer a card whose scan goes through the link.
TEST(CleanupTargets, ALinkNamedWithATrailingSeparatorIsNoLocation) {
  TempTree tree;
  tree.folder("real");
  tree.symlink(tree.path("real"), "tmplink");
  // Both spellings end at the link; with no HOME set, the answer must be empty.
  for (const std::string& tmpdir : {tree.path("tmplink/"), tree.path("tmplink/.")}) {
    FakeEnvironment os({{"TMPDIR", tmpdir}}, default_platform());
    Backend backend(os);
    EXPECT_EQ(backend.value("cleanup_targets"), Json::array()) << tmpdir;
  }
}

// Fields of /proc/self/mountinfo: the mount point is the fifth, the type
// follows the " - " separator.
std::multimap<std::string, std::string> mount_types() {
  // A multimap, because mounts stacked on one mount point each have their own line.
  std::multimap<std::string, std::string> types;
  std::ifstream table("/proc/self/mountinfo");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string field, mount_point;
    // After five fields, mount_point holds the fifth.
    for (int i = 0; i < 5 && fields >> field; ++i) mount_point = field;
    // Skips the optional fields up to the "-" separator.
    while (fields >> field && field != "-") {
    }
    // The field after the separator is the file system type.
    fields >> field;
    types.emplace(mount_point, field);
  }
  return types;
}

TEST(ListDrives, ThisMachinesLocalFileSystems) {
  Backend backend;
  // The arguments are not used by the command.
  const Json drives = backend.value("list_drives", "[1,2]");
  ASSERT_TRUE(drives.is_array());
  const auto types = mount_types();
  bool root_listed = false;
  for (const Json& drive : drives) {
    // "path" must be the first key of each drive's object.
    EXPECT_EQ(drive.dump().find("{\"path\":"), 0u);
    const std::string path = drive.at("path");
    // Every mount stacked at this path is checked, not just the first one.
    auto [first, last] = types.equal_range(path);
    for (auto at = first; at != last; ++at) {
      for (const char* pseudo : {"tmpfs", "proc", "overlay", "sysfs", "devtmpfs", "cgroup2"}) {
        EXPECT_NE(at->second, pseudo) << path;
      }
    }
    EXPECT_GT(drive.at("total").get<uint64_t>(), 0u) << path;
    EXPECT_LE(drive.at("free").get<uint64_t>(), drive.at("total").get<uint64_t>()) << path;
    root_listed = root_listed || path == "/";
  }
  // Checked after the listed drives: a root on overlay or tmpfs, as in a container, is no drive,
  // so its absence is skipped rather than failed.
  const std::string root_type = types.count("/") ? types.find("/")->second : "";
  if (root_type == "overlay" || root_type == "tmpfs") {
    GTEST_SKIP() << "the root file system is " << root_type << ", which is no drive";
  }
  EXPECT_TRUE(root_listed) << drives.dump();
}

// The choice among mounts, on a mount table of the test's making.
TEST(ListDrives, OneEntryPerLocalBlockDeviceByMountPoint) {
  struct Mounts : PlatformWrapper {
    using PlatformWrapper::PlatformWrapper;
    std::vector<MountedFileSystem> mounted_file_systems() override {
      // Only "/" and "/srv" are expected: /srv/bind shares /srv's device, and /proc, the loop
      // device, the network share, the tmpfs, the optical disc and both RAM disks are excluded.
      return {
          {"/srv/bind", "/dev/sdb1", "ext4", false, false, 0x811},
          {"/", "/dev/sda2", "ext4", false, false, 0x802},
          {"/srv", "/dev/sdb1", "ext4", false, false, 0x811},
          {"/proc", "proc", "proc", true, false, std::nullopt},
          {"/snap/core", "/dev/loop3", "squashfs", false, false, 0x703},
          {"/net", "server:/share", "nfs", false, true, std::nullopt},
          {"/media/usb", "/dev/sdc1", "vfat", false, false, 0x821},
          {"/run/user/0", "tmpfs", "tmpfs", true, false, std::nullopt},
          // Optical discs and RAM disks are no drives to clean up.
          {"/media/cdrom", "/dev/sr0", "iso9660", false, false, 0xB00},
          {"/mnt/ram", "/dev/ram0", "ext2", false, false, 0x100},
          {"/var/compressed", "/dev/zram0", "ext4", false, false, 0xFC00},
      };
    }
    // A drive whose space cannot be read is left out of the answer, which is why /media/usb is
    // missing.
    std::optional<VolumeSpace> volume_space(const std::string& path) override {
      if (path == "/media/usb") return std::nullopt;  // a card reader without a card
      return VolumeSpace{1000, 400};
    }
  } os(default_platform());
  std::vector<std::string> paths;
  for (const DriveInfo& drive : list_drives(os)) paths.push_back(drive.path);
  // "/" comes before "/srv" although the table lists /srv/bind first, because the answer is
  // ordered by mount point.
  EXPECT_EQ(paths, (std::vector<std::string>{"/", "/srv"}));
}

}  // namespace
}  // namespace heathmoor
