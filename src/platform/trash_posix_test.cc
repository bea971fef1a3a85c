#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8_display.h"
#include "testing/desktop_sandbox.h"
#include "testing/session_bus.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::Mounted;
using testing::ScopedVariable;
using testing::TempTree;
using testing::contents_of;

Result<void> accept_all(const LinkMetadata&, const FileIdentity&) { return {}; }

// gio prints each byte outside printable ASCII, and the backslash, as \xNN.
std::string unescaped(std::string_view printed) {
  std::string bytes;
  for (size_t at = 0; at < printed.size(); ++at) {
    if (printed.substr(at, 2) == "\\x" && at + 4 <= printed.size()) {
      bytes += static_cast<char>(std::stoi(std::string(printed.substr(at + 2, 2)), nullptr, 16));
      at += 3;
    } else {
      bytes += printed[at];
    }
  }
  return bytes;
}

// A client of the Trash: GIO (its trash lives in gvfs, started on a
// session bus of the listing's own, whose services are found in the
// system's folders, which the sandbox hides) or trash-cli.
enum class TrashClient { gio, trash_cli };

// A path as trash-cli prints it: each invalid sequence that could begin a
// character, and each other byte that is no UTF-8, as one U+FFFD.
std::string as_trash_cli_prints(std::string_view path) {
  std::string text;
  for (size_t at = 0; at < path.size();) {
    const std::string_view piece = path.substr(at, utf8_piece_length(path, at));
    text += is_valid_utf8(piece) ? piece : std::string_view("\xEF\xBF\xBD");
    at += piece.size();
  }
  return text;
}

// The original path of each entry below `below` that the client lists, in
// order.
std::vector<std::string> listed_paths(TrashClient client, const std::string& below) {
  std::vector<std::string> command = {"trash-list"};
  std::string_view before_path = "0000-00-00 00:00:00 ";  // the deletion time
  if (client == TrashClient::gio) {
    command = {"env", "XDG_DATA_DIRS=/usr/local/share:/usr/share", "dbus-run-session", "--",
               "gio", "list", "--attributes=trash::orig-path", "trash://"};
    before_path = "trash::orig-path=";
  }
  testing::ChildProcess listing(command);
  std::vector<std::string> paths;
  while (std::optional<std::string> line = listing.read_line()) {
    const size_t at = client == TrashClient::gio ? line->find(before_path) : 0;
    if (at == std::string::npos || line->size() < at + before_path.size()) continue;
    std::string path = line->substr(at + before_path.size());
    if (client == TrashClient::gio) path = unescaped(path);
    if (path.starts_with(below + "/")) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(Trash, InTheTrashMeansInsideAHomeOrAMountTopTrash) {
  testing::desktop_sandbox();
  TempTree tree;
  const std::string uid = std::to_string(::geteuid());
  tree.folder("home/.local/share/Trash/files");
  tree.folder("data/Trash/files");
  tree.symlink(tree.path("home"), "home-link");
  tree.folder("plain/.Trash-" + uid + "/files");
  const std::string mount = tree.folder("mount");
  if (!testing::bind_mount(tree.folder("mounted"), mount)) GTEST_SKIP() << "mounting needs root";
  Mounted unmount{mount};
  tree.folder("mount/.Trash-" + uid + "/files");
  tree.folder("mount/.Trash/" + uid + "/files");
  tree.folder("mount/.Trash/other/files");
  tree.folder("mount/.Trash-1000/files");
  tree.folder("mount/.Trash/1000/files");
  tree.folder("mount/.Trash-other/files");

  Platform& os = default_platform();
  struct Row {
    const char* label;
    std::string home;  // HOME; XDG_DATA_HOME is relative, so ignored, unless data is set
    std::string data;
    std::string path;
    bool in_trash;
  };
  const Row rows[] = {
      {"home trash", tree.path("home"), "", tree.path("home/.local/share/Trash/files/a.txt"), true},
      {"the home trash itself", tree.path("home"), "", tree.path("home/.local/share/Trash"), false},
      {"beside the home trash", tree.path("home"), "", tree.path("home/.local/share/Trashy/a.txt"), false},
      {"XDG_DATA_HOME's trash", tree.path("home"), tree.path("data"), tree.path("data/Trash/files/a.txt"), true},
      {"HOME's trash while XDG_DATA_HOME is set", tree.path("home"), tree.path("data"),
       tree.path("home/.local/share/Trash/files/a.txt"), false},
      {"home named through a link", tree.path("home-link"), "", tree.path("home/.local/share/Trash/files/a.txt"),
       true},
      {".Trash-uid at a mount's top", "/nonexistent", "", tree.path("mount/.Trash-" + uid + "/files/a.txt"), true},
      {".Trash/uid at a mount's top", "/nonexistent", "", tree.path("mount/.Trash/" + uid + "/info/a.trashinfo"),
       true},
      {"another user's .Trash-N at a mount's top", "/nonexistent", "", tree.path("mount/.Trash-1000/files/a.txt"),
       true},
      {"another user's .Trash/N at a mount's top", "/nonexistent", "",
       tree.path("mount/.Trash/1000/info/a.txt.trashinfo"), true},
      {"a .Trash folder named for no user", "/nonexistent", "", tree.path("mount/.Trash/other/files/a.txt"), false},
      {"a .Trash- folder named for no user", "/nonexistent", "", tree.path("mount/.Trash-other/files/a.txt"),
       false},
      {".Trash-uid below a mount's top", "/nonexistent", "", tree.path("plain/.Trash-" + uid + "/files/a.txt"),
       false},
  };
  for (const Row& row : rows) {
    ScopedVariable home("HOME", row.home);
    ScopedVariable data("XDG_DATA_HOME", row.data.empty() ? "relative/data" : row.data);
    EXPECT_EQ(os.is_in_trash(row.path), row.in_trash) << row.label;
  }
}

// What a file manager needs to restore the file: its original path,
// percent-encoded, and when it was trashed; a name taken in files/ or info/
// is never reused.
TEST(Trash, EachMoveGetsANameOfItsOwnAndItsTrashInfo) {
  testing::desktop_sandbox();
  TempTree tree;
  ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
  const std::string first = tree.file("one/100% report é.txt", "first");
  const std::string second = tree.file("two/100% report é.txt", "second");
  const std::string third = tree.file("three/100% report é.txt", "third");
  tree.file("data/Trash/files/100% report é.3.txt", "no .trashinfo of its own");
  Platform& os = default_platform();
  for (const std::string& path : {first, second, third}) ASSERT_TRUE(os.move_to_trash(path, accept_all)) << path;

  const std::string trash = tree.path("data/Trash");
  EXPECT_EQ(contents_of(trash + "/files/100% report é.txt"), "first");
  EXPECT_EQ(contents_of(trash + "/files/100% report é.2.txt"), "second");
  EXPECT_EQ(contents_of(trash + "/files/100% report é.4.txt"), "third");
  EXPECT_FALSE(fs::exists(trash + "/info/100% report é.3.txt.trashinfo"));
  const std::string info = contents_of(trash + "/info/100% report é.2.txt.trashinfo");
  // "[Trash Info]", the old path, and a local time of the form
  // YYYY-MM-DDThh:mm:ss. (GCC 12's <regex> warns under the sanitizers.)
  const std::string head = "[Trash Info]\nPath=";
  const std::string date_key = "\nDeletionDate=";
  ASSERT_TRUE(info.starts_with(head)) << info;
  const size_t date_at = info.find(date_key);
  ASSERT_NE(date_at, std::string::npos) << info;
  EXPECT_EQ(info.substr(head.size(), date_at - head.size()), tree.path("two/100%25%20report%20%C3%A9.txt"));
  const std::string date = info.substr(date_at + date_key.size());
  const std::string shape = "####-##-##T##:##:##\n";
  ASSERT_EQ(date.size(), shape.size()) << info;
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_TRUE(shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == shape[i])
        << info;
  }
  EXPECT_EQ(fs::status(trash + "/info").permissions(), fs::perms::owner_all) << "made for the user alone";
}

// A refusing check, a link on the way, a file system without a trash: the
// file stays where it is and no .trashinfo is left behind.
TEST(Trash, AMoveThatCannotHappenLeavesEverythingAsItWas) {
  testing::desktop_sandbox();
  TempTree tree;
  ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
  const std::string refused = tree.file("refused.txt", "x");
  tree.file("real/linked.txt", "x");
  tree.symlink(tree.path("real"), "link");
  const std::string tmpfs = tree.folder("tmpfs");
  const bool mounted = testing::mount_tmpfs(tmpfs);
  Mounted unmount{mounted ? tmpfs : ""};
  if (mounted) tree.file("tmpfs/in-memory.txt", "x");
  Platform& os = default_platform();

  auto refuse = [](const LinkMetadata&, const FileIdentity&) -> Result<void> { return Error{"refused by the check"}; };
  Result<void> answer = os.move_to_trash(refused, refuse);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "refused by the check");
  // Another program moves the file away after the last check, when its
  // .trashinfo is already written.
  const std::string moved = tree.file("moved.txt", "x");
  auto move_away = [&](const LinkMetadata&, const FileIdentity&) -> Result<void> {
    fs::rename(moved, moved + ".elsewhere");
    return {};
  };
  answer = os.move_to_trash(moved, move_away);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(moved + ".elsewhere"));
  answer = os.move_to_trash(tree.path("link/linked.txt"), accept_all);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "Too many levels of symbolic links (os error 40)");
  if (mounted) {
    answer = os.move_to_trash(tree.path("tmpfs/in-memory.txt"), accept_all);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "Trashing on system internal mounts is not supported");
    EXPECT_TRUE(fs::exists(tree.path("tmpfs/in-memory.txt")));
    EXPECT_FALSE(fs::exists(tree.path("tmpfs/.Trash-" + std::to_string(::geteuid()))));
  }
  EXPECT_TRUE(fs::exists(refused));
  EXPECT_TRUE(fs::exists(tree.path("real/linked.txt")));
  EXPECT_TRUE(fs::is_empty(tree.path("data/Trash/info")));
  EXPECT_TRUE(fs::is_empty(tree.path("data/Trash/files")));
}

// Writes into a new file at path until its file system takes no byte more
// (what it keeps back for its own records aside); true when it got there.
bool fill_up(const std::string& path) {
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) return false;
  const std::string block(4096, 'x');
  size_t size = block.size();
  while (size > 0) {
    if (::write(file, block.data(), size) < 0) {
      if (errno != ENOSPC) break;
      size /= 2;  // the last few blocks, then the bytes left in the last one
    }
  }
  ::close(file);
  return size == 0;
}

// On a file system with no space left, the Trash cannot write the record
// that it keeps beside each file: the answer says so in the system's words,
// the file stays where it was, and no empty or partial record is left, on
// a disk and in memory, in a Trash used before and in one still to be made.
TEST(Trash, AFullFileSystemAnswersNoSpaceAndMovesNothing) {
  testing::desktop_sandbox();
  for (const bool disk : {true, false}) {
    for (const bool used_before : {true, false}) {
      const std::string label = std::string(disk ? "ext4" : "tmpfs") + (used_before ? ", Trash used before" : "");
      TempTree tree;
      const std::string full = tree.folder("full");
      const bool mounted = disk ? testing::make_volume_image(tree.path("volume.img")) &&
                                      testing::mount_image(tree.path("volume.img"), full)
                                : testing::mount_tmpfs(full);
      if (!mounted) GTEST_SKIP() << "mounting needs root and, for ext4, a loop device";
      Mounted unmount{full};
      ScopedVariable home("HOME", full);
      ScopedVariable data("XDG_DATA_HOME", tree.path("full/data"));
      const std::string trash = tree.path("full/data/Trash");
      if (used_before) {
        tree.folder("full/data/Trash/files");
        tree.folder("full/data/Trash/info");
      }
      const std::string file = tree.file("full/kept.txt", "kept");
      ASSERT_TRUE(fill_up(tree.path("full/filler"))) << label;

      Result<void> answer = default_platform().move_to_trash(file, accept_all);
      ASSERT_FALSE(answer) << label;
      EXPECT_TRUE(answer.error().text.ends_with("No space left on device (os error 28)")) << label << ": "
                                                                                         << answer.error().text;
      EXPECT_EQ(contents_of(file), "kept") << label;
      for (const char* folder : {"/files", "/info"}) {
        EXPECT_TRUE(!fs::exists(trash + folder) || fs::is_empty(trash + folder)) << label << folder;
      }
    }
  }
}

// A volume of its own takes the file into the trash at its top:
// $topdir/.Trash/$uid only where the administrator made $topdir/.Trash a
// sticky folder, and neither it nor $uid in it is a link (a link could lead
// the files anywhere), else $topdir/.Trash-$uid; the clients list it there.
TEST(Trash, AFileOfAnotherVolumeGoesToTheTrashAtItsTop) {
  testing::desktop_sandbox();
  const std::string uid = std::to_string(::geteuid());
  enum class Shared { none, sticky, not_sticky, link_to_sticky, sticky_with_own_link };
  struct Row {
    const char* label;
    Shared shared;      // what $topdir/.Trash is
    std::string trash;  // relative to the mount's top
  };
  const Row rows[] = {
      {"no shared trash", Shared::none, ".Trash-" + uid},
      {"a sticky shared trash", Shared::sticky, ".Trash/" + uid},
      {"a shared trash that is not sticky", Shared::not_sticky, ".Trash-" + uid},
      {"a shared trash that is a link to a sticky folder", Shared::link_to_sticky, ".Trash-" + uid},
      {"a sticky shared trash whose $uid is a link", Shared::sticky_with_own_link, ".Trash-" + uid},
  };
  const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
  for (const Row& row : rows) {
    TempTree tree;
    ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    const std::string mount = tree.folder("mount");
    if (!testing::make_volume_image(tree.path("volume.img")) || !testing::mount_image(tree.path("volume.img"), mount)) {
      GTEST_SKIP() << "mounting a volume needs root and a loop device";
    }
    Mounted unmount{mount};
    // Where a link leads: a sticky folder that would pass for a shared trash.
    const std::string elsewhere = tree.folder("mount/elsewhere");
    fs::permissions(elsewhere, sticky);
    const std::string shared = mount + "/.Trash";
    if (row.shared == Shared::sticky || row.shared == Shared::sticky_with_own_link) {
      fs::permissions(tree.folder("mount/.Trash"), sticky);
    }
    if (row.shared == Shared::not_sticky) fs::permissions(tree.folder("mount/.Trash"), fs::perms::all);
    if (row.shared == Shared::link_to_sticky) fs::create_directory_symlink(elsewhere, shared);
    if (row.shared == Shared::sticky_with_own_link) fs::create_directory_symlink(elsewhere, shared + "/" + uid);
    const std::string file = tree.file("mount/sub/away.txt", "away");
    Platform& os = default_platform();
    ASSERT_TRUE(os.move_to_trash(file, accept_all)) << row.label;
    const std::string trash = mount + "/" + row.trash;
    EXPECT_EQ(contents_of(trash + "/files/away.txt"), "away") << row.label;
    EXPECT_NE(contents_of(trash + "/info/away.txt.trashinfo").find("\nPath=sub/away.txt\n"), std::string::npos)
        << row.label;
    EXPECT_TRUE(os.is_in_trash(trash + "/files/away.txt")) << row.label;
    EXPECT_FALSE(fs::exists(file)) << row.label;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << row.label;
    EXPECT_EQ(listed_paths(TrashClient::gio, tree.root()), std::vector<std::string>{file}) << row.label;
    EXPECT_EQ(listed_paths(TrashClient::trash_cli, tree.root()), std::vector<std::string>{file}) << row.label;
  }
}

// A volume's trash names each file from the volume's top, as GIO does
// (the home trash names it by its absolute path): mounted elsewhere, the
// volume's entries still lead to where their files were on it.
TEST(Trash, AVolumesTrashNamesItsFilesFromTheVolumesTop) {
  testing::desktop_sandbox();
  TempTree tree;
  ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
  const std::string image = tree.path("volume.img");
  const std::string first = tree.folder("first");
  if (!testing::make_volume_image(image) || !testing::mount_image(image, first)) {
    GTEST_SKIP() << "mounting a volume needs root and a loop device";
  }
  Mounted unmount_first{first};
  const std::string file = tree.file("first/sub/100% away €.txt", "away");
  ASSERT_TRUE(default_platform().move_to_trash(file, accept_all));
  const std::string info = contents_of(first + "/.Trash-" + std::to_string(::geteuid()) + "/info/100% away €.txt.trashinfo");
  EXPECT_NE(info.find("\nPath=sub/100%25%20away%20%E2%82%AC.txt\n"), std::string::npos) << info;

  testing::unmount(first);
  const std::string second = tree.folder("second");
  ASSERT_TRUE(testing::mount_image(image, second));
  Mounted unmount_second{second};
  const std::vector<std::string> expected = {second + "/sub/100% away €.txt"};
  EXPECT_EQ(listed_paths(TrashClient::gio, tree.root()), expected);
  EXPECT_EQ(listed_paths(TrashClient::trash_cli, tree.root()), expected);
}

// A name too long for its .trashinfo to fit the name limit (246 to 255
// bytes) gets a shorter one of its own in files/, cut between characters
// (of a name that is no UTF-8, between bytes), keeping its extension and a
// stem that begins as the original does; the .trashinfo keeps the original
// path, and that is what the clients of the Trash list.
TEST(Trash, ALongNameGetsAShorterOneInTheTrashAndKeepsItsPath) {
  testing::desktop_sandbox();
  TempTree tree;
  ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
  std::string euros;  // three bytes each: a cut at the limit would fall inside one
  for (int i = 0; i < 83; ++i) euros += "€";
  const std::string continuations(250, '\xB0');  // bytes that only ever follow a lead byte
  const std::string names[] = {std::string(242, 'a') + ".txt", std::string(251, 'b') + ".txt", "ab" + euros + ".txt",
                               continuations, continuations.substr(4) + ".txt"};
  std::vector<std::string> originals;
  for (const std::string& name : names) originals.push_back(tree.file("one/" + name));
  originals.push_back(tree.file("two/" + names[1]));  // the same long name once more
  originals.push_back(tree.file("two/" + names[4]));
  Platform& os = default_platform();
  for (const std::string& path : originals) {
    std::ofstream(path) << path;
    ASSERT_TRUE(os.move_to_trash(path, accept_all)) << path.size() - tree.path("one/").size() << " bytes";
  }

  size_t entries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree.path("data/Trash/files"))) {
    ++entries;
    const std::string name = entry.path().filename();
    const std::string original = fs::path(contents_of(entry.path())).filename();
    EXPECT_LE(name.size() + std::string_view(".trashinfo").size(), size_t{NAME_MAX}) << name;
    EXPECT_EQ(name.ends_with(".txt"), original.ends_with(".txt")) << name;
    EXPECT_EQ(is_valid_utf8(name), is_valid_utf8(original)) << name;
    EXPECT_EQ(name.substr(0, 200), original.substr(0, 200));
    EXPECT_TRUE(fs::exists(tree.path("data/Trash/info/" + name + ".trashinfo"))) << name;
  }
  EXPECT_EQ(entries, originals.size());
  EXPECT_EQ(std::distance(fs::directory_iterator(tree.path("data/Trash/info")), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(entries))
      << "no .trashinfo without its file";
  std::sort(originals.begin(), originals.end());
  EXPECT_EQ(listed_paths(TrashClient::gio, tree.root()), originals);
  std::vector<std::string> printed;
  for (const std::string& path : originals) printed.push_back(as_trash_cli_prints(path));
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(listed_paths(TrashClient::trash_cli, tree.root()), printed);
}

// A folder on the way to the trash that is a file, a link or another
// user's is named in the answer, with the system's words where it has
// them: the system's alone ("Not a directory") read as if they were about
// the file. The file stays, and nothing is written where a link leads.
TEST(Trash, AFolderOfTheTrashThatCannotBeUsedIsNamed) {
  testing::desktop_sandbox();
  const std::string uid = std::to_string(::geteuid());
  enum class Make { file, link, foreign_folder };
  struct Row {
    const char* label;
    bool on_volume;     // the file and its trash at the top of a volume, else in the home trash
    std::string wrong;  // the folder, below the tree or the volume's top
    Make make;
    std::string reason;
  };
  const std::string not_a_folder = "Not a directory (os error 20)";
  const Row rows[] = {
      {"XDG_DATA_HOME a file", false, "data", Make::file, not_a_folder},
      {"the home trash a file", false, "data/Trash", Make::file, not_a_folder},
      {"files/ a file", false, "data/Trash/files", Make::file, not_a_folder},
      {"info/ a file", false, "data/Trash/info", Make::file, not_a_folder},
      {"files/ a link", false, "data/Trash/files", Make::link, "it is a link"},
      {"info/ a link", false, "data/Trash/info", Make::link, "it is a link"},
      {".Trash-uid a link", true, ".Trash-" + uid, Make::link, "it is a link"},
      {".Trash-uid/info a link", true, ".Trash-" + uid + "/info", Make::link, "it is a link"},
      {".Trash-uid another user's", true, ".Trash-" + uid, Make::foreign_folder, "it belongs to another user"},
  };
  for (const Row& row : rows) {
    TempTree tree;
    ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    const std::string volume = tree.folder("volume");
    const bool mounted = row.on_volume && testing::make_volume_image(tree.path("volume.img")) &&
                         testing::mount_image(tree.path("volume.img"), volume);
    Mounted unmount{mounted ? volume : ""};
    if (row.on_volume && !mounted) {
      std::cout << "skipped, as mounting a volume needs root and a loop device: " << row.label << "\n";
      continue;
    }
    const std::string base = row.on_volume ? volume : tree.root();
    const std::string file = tree.file(row.on_volume ? "volume/kept.txt" : "kept.txt", "kept");
    const std::string elsewhere = tree.folder(row.on_volume ? "volume/elsewhere" : "elsewhere");
    const std::string wrong = base + "/" + row.wrong;
    fs::create_directories(fs::path(wrong).parent_path());
    if (row.make == Make::file) tree.file(wrong.substr(tree.root().size() + 1), "not a folder");
    if (row.make == Make::link) fs::create_directory_symlink(elsewhere, wrong);
    if (row.make == Make::foreign_folder) {
      fs::create_directory(wrong);
      if (::chown(wrong.c_str(), 65534, 65534) != 0) {
        std::cout << "skipped, as giving a folder to another user needs root: " << row.label << "\n";
        continue;
      }
    }
    Result<void> answer = default_platform().move_to_trash(file, accept_all);
    ASSERT_FALSE(answer) << row.label;
    EXPECT_EQ(answer.error().text, "The Trash cannot use " + wrong + ": " + row.reason) << row.label;
    EXPECT_EQ(contents_of(file), "kept") << row.label;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << row.label;
  }
}

// The options of the mount at folder, those that mount(8) keeps in its own
// record (x-gvfs-notrash) included.
std::string mount_options(const std::string& folder) {
  testing::ChildProcess findmnt({"findmnt", "--mtab", "--noheadings", "--output", "OPTIONS", "--mountpoint", folder});
  return findmnt.read_line().value_or("");
}

// Where no trash that the desktop's trash view lists for the file's place
// can take it by a rename, the file stays and the answer says why, as GIO
// answers: a bind mount of a folder (which gets no trash of its own, and
// cannot rename into its file system's home trash across the mounts), a
// btrfs subvolume that is no mount of its own, a mount that GIO counts as
// the system's (an overlay, whose lower layer would keep the file's bytes
// anyway) or that is marked x-gvfs-notrash, a home whose trash cannot
// exist.
TEST(Trash, AFileNoListedTrashCanTakeStaysAndTheAnswerSaysWhy) {
  testing::desktop_sandbox();
  const std::string uid = std::to_string(::geteuid());
  struct Fixture {
    std::vector<std::string> mounts;
    std::string file;
    std::vector<std::string> no_trash_in;  // folders that must have got no trash
    std::optional<ScopedVariable> home, data;
    std::string answer;  // in place of the row's, for an answer that names a folder of the tree
    ~Fixture() {
      for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) testing::unmount(*mount);
    }
  };
  struct Row {
    const char* label;
    // Makes the file in tree; false when this machine cannot mount it.
    std::function<bool(TempTree&, Fixture&)> make;
    std::string answer;
  };
  auto volume = [](TempTree& tree, Fixture& fixture, bool btrfs, const std::string& options = "") {
    const std::string image = tree.path("volume.img");
    const std::string mount = tree.folder("volume");
    const bool made = btrfs ? testing::make_btrfs_image(image) : testing::make_volume_image(image);
    if (!made || !testing::mount_image(image, mount, options)) return false;
    fixture.mounts.push_back(mount);
    fixture.no_trash_in.push_back(mount);
    return true;
  };
  auto bind = [](TempTree& tree, Fixture& fixture, const std::string& folder) {
    if (!testing::bind_mount(folder, tree.folder("bind"))) return false;
    fixture.mounts.push_back(tree.path("bind"));
    fixture.file = tree.file("bind/kept.txt", "kept");
    fixture.no_trash_in.push_back(folder);
    return true;
  };
  const Row rows[] = {
      {"a bind mount of a folder on the home trash's file system",
       [&](TempTree& tree, Fixture& fixture) { return bind(tree, fixture, tree.folder("source")); },
       "Unable to trash this file across filesystem boundaries"},
      {"a bind mount of a folder of another volume",
       [&](TempTree& tree, Fixture& fixture) {
         return volume(tree, fixture, false) && bind(tree, fixture, tree.folder("volume/source"));
       },
       "Trashing on system internal mounts is not supported"},
      {"a btrfs subvolume inside its parent's mount",
       [&](TempTree& tree, Fixture& fixture) {
         if (!testing::kernel_has_btrfs() || !volume(tree, fixture, true)) return false;
         EXPECT_TRUE(testing::make_btrfs_subvolume(tree.path("volume/subvolume")));
         fixture.file = tree.file("volume/subvolume/kept.txt", "kept");
         fixture.no_trash_in.push_back(tree.path("volume/subvolume"));
         return true;
       },
       "Trashing on system internal mounts is not supported"},
      {"a file of an overlay's lower layer",
       [&](TempTree& tree, Fixture& fixture) {
         // The upper layer on a tmpfs, since no overlay takes one on an
         // overlay (as / is in many containers).
         const std::string layers = tree.folder("layers");
         if (!testing::mount_tmpfs(layers)) return false;
         fixture.mounts.push_back(layers);
         tree.file("lower/kept.txt", "kept");
         const std::string overlay = tree.folder("overlay");
         if (!testing::mount_overlay(tree.path("lower"), tree.folder("layers/upper"), tree.folder("layers/work"),
                                     overlay)) {
           return false;
         }
         fixture.mounts.push_back(overlay);
         fixture.file = tree.path("overlay/kept.txt");
         fixture.no_trash_in = {overlay, tree.path("layers/upper")};
         return true;
       },
       "Trashing on system internal mounts is not supported"},
      {"a volume marked x-gvfs-notrash",
       [&](TempTree& tree, Fixture& fixture) {
         if (!volume(tree, fixture, false, "x-gvfs-notrash")) return false;
         fixture.file = tree.file("volume/kept.txt", "kept");
         // Where mount(8) keeps no record of its own, nothing marks the volume.
         return mount_options(tree.path("volume")).find("x-gvfs-notrash") != std::string::npos;
       },
       "Trashing on system internal mounts is not supported"},
      {"a home on the volume whose XDG_DATA_HOME is a regular file elsewhere",
       [&](TempTree& tree, Fixture& fixture) {
         if (!volume(tree, fixture, false)) return false;
         fixture.home.emplace("HOME", tree.folder("volume/home"));
         fixture.data.emplace("XDG_DATA_HOME", tree.file("data-file"));
         fixture.file = tree.file("volume/home/kept.txt", "kept");
         fixture.answer = "The Trash cannot use " + tree.path("data-file") + ": Not a directory (os error 20)";
         return true;
       },
       ""},
  };
  for (const Row& row : rows) {
    TempTree tree;
    ScopedVariable data("XDG_DATA_HOME", tree.path("data"));
    Fixture fixture;
    if (!row.make(tree, fixture)) {
      std::cout << "skipped, as this machine cannot mount it: " << row.label << "\n";
      continue;
    }
    Result<void> answer = default_platform().move_to_trash(fixture.file, accept_all);
    ASSERT_FALSE(answer) << row.label;
    EXPECT_EQ(answer.error().text, fixture.answer.empty() ? row.answer : fixture.answer) << row.label;
    EXPECT_EQ(contents_of(fixture.file), "kept") << row.label;
    for (const std::string& folder : fixture.no_trash_in) {
      EXPECT_FALSE(fs::exists(folder + "/.Trash-" + uid)) << row.label << ": " << folder;
    }
    EXPECT_FALSE(fs::exists(tree.path("data/Trash/info/kept.txt.trashinfo"))) << row.label;
    EXPECT_EQ(listed_paths(TrashClient::gio, tree.root()), std::vector<std::string>{}) << row.label;
    EXPECT_EQ(listed_paths(TrashClient::trash_cli, tree.root()), std::vector<std::string>{}) << row.label;
  }
}

}  // namespace
}  // namespace heathmoor
