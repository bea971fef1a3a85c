#include "recycle/file_manager_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/utf8_display.h"
#include "testing/comparison_calls.h"
#include "testing/desktop_platforms.h"
#include "testing/desktop_sandbox.h"
#include "testing/recycle_calls.h"
#include "testing/session_bus.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::Backend;
using testing::TempTree;
using testing::item_id;

Result<std::string> reveal(Backend& backend, uint64_t scan_id, ItemId id) {
  return backend.call("reveal_item", Json{{"scanId", scan_id}, {"itemId", id}}.dump());
}

std::string error_of(Result<std::string> answer) {
  EXPECT_FALSE(answer) << *answer;
  return answer ? "" : answer.error().text;
}

TEST(RevealItem, TheFileManagerShowsTheItemByItsUri) {
  testing::desktop_sandbox();
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running());
  testing::FakeFileManager file_manager;
  ASSERT_TRUE(file_manager.ready());
  TempTree tree;
  const std::string file = tree.file("odd name #1 \xC3\xA9.txt", "x");
  Backend backend;
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());

  EXPECT_EQ(*reveal(backend, scan_id, item_id(backend, file)), "null");
  EXPECT_EQ(file_manager.next_call(), "file://" + tree.root() + "/odd%20name%20%231%20%C3%A9.txt|");
  EXPECT_EQ(*reveal(backend, scan_id, 0), "null") << "the scanned folder itself";
  EXPECT_EQ(file_manager.next_call(), "file://" + tree.root() + "|");
}

// A handler of the user's own, registered for folders, opens the folder
// that holds the item. Its own process, since GIO reads the application
// database once.
TEST(RevealItem, WithoutAFileManagerServiceTheFolderIsOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing::DesktopSandbox& sandbox = testing::desktop_sandbox();
  TempTree tree;
  const std::string file = tree.file("sub/shown.txt", "x");
  TempTree data;
  data.file("applications/folder-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=Folder opener\nExec=xdg-open %f\nMimeType=inode/directory;\n");
  data.file("applications/mimeapps.list", "[Default Applications]\ninode/directory=folder-opener.desktop\n");
  EXPECT_EXIT(
      {
        testing::ScopedVariable home("XDG_DATA_HOME", data.root());
        Backend backend;
        const uint64_t scan_id = testing::scan_folder(backend, tree.root());
        const size_t before = sandbox.opened().size();
        bool answered = false;
        {
          testing::PrivateSessionBus bus;
          answered = bus.running() && reveal(backend, scan_id, item_id(backend, file)) && // nobody owns the name
                     sandbox.wait_until_opened(before + 1).size() == before + 1;
        }
        answered = answered && reveal(backend, scan_id, item_id(backend, tree.path("sub")));  // no session bus
        const std::vector<std::string> opened = sandbox.wait_until_opened(before + 2);
        std::_Exit(answered && opened.size() == before + 2 && opened[before] == tree.path("sub") &&
                           opened[before + 1] == tree.root()
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The sandbox's application database is empty: the folder cannot be opened
// either, and the answer says what was tried and why it failed. The name is
// in its display form, as the rows show it: a byte that is no UTF-8 marked,
// the override and the newline left for the page to show as escapes.
TEST(RevealItem, WithoutAFileManagerOrAFolderHandlerTheFailureIsAnswered) {
  const testing::DesktopSandbox& sandbox = testing::desktop_sandbox();
  TempTree tree;
  const std::string file = tree.file("sub/sh\xE2\x80\xAEown\n\xFF.txt", "x");
  Backend backend;
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  const size_t before = sandbox.opened().size();
  const std::string failure = error_of(reveal(backend, scan_id, item_id(backend, file)));
  const std::string expected =
      "Could not show sh\xE2\x80\xAEown\n"s + kEscapeMark +
      "\\xFF.txt in the file manager: no file manager offers to select it, and its folder did not open (";
  EXPECT_EQ(failure.substr(0, expected.size()), expected);
  EXPECT_GT(failure.size(), expected.size() + 1) << failure << ": with GIO's reason";
  EXPECT_EQ(sandbox.opened().size(), before) << "xdg-open is not the opener";
}

TEST(RevealItem, OnlyAnItemThatCanStillBeFoundIsRevealed) {
  testing::desktop_sandbox();
  TempTree tree;
  const std::string gone = tree.file("gone.txt", "x");
  const std::string moved = tree.file("reveal-moved.txt", "x");
  Backend backend;
  EXPECT_EQ(error_of(reveal(backend, 1, 0)), "No scan yet");
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  const ItemId count = testing::current_scan(backend)->data.lock()->items.size();
  ASSERT_TRUE(testing::recycle(backend, scan_id, {item_id(backend, moved)}));
  fs::remove(gone);

  EXPECT_EQ(error_of(reveal(backend, scan_id, count)), kUnknownItem);
  EXPECT_EQ(error_of(reveal(backend, scan_id, item_id(backend, gone))), kItemGone);
  EXPECT_EQ(error_of(reveal(backend, scan_id, item_id(backend, moved))), kItemGone) << "moved to the trash";
  EXPECT_EQ(error_of(reveal(backend, scan_id + 1, 0)), "This scan has been replaced");
}

TEST(RevealItem, ARevealThreadThatFailsIsReported) {
  testing::desktop_sandbox();
  TempTree tree;
  testing::ThrowingFileManager os;
  Backend backend(os);
  const uint64_t scan_id = testing::scan_folder(backend, tree.root());
  EXPECT_EQ(error_of(reveal(backend, scan_id, 0)), kFileManagerFailed);
}

// The sandbox's application database is empty: GIO finds no handler for the
// trash and says so at once, where xdg-open answered success and failed later.
TEST(OpenRecycleBin, WithoutAHandlerForTheTrashTheFailureIsAnswered) {
  const testing::DesktopSandbox& sandbox = testing::desktop_sandbox();
  testing::PrivateSessionBus bus;
  ASSERT_TRUE(bus.running());
  Backend backend;
  const size_t before = sandbox.opened().size();
  const std::string failure = error_of(backend.call("open_recycle_bin"));
  const std::string prefix = "Could not open the Trash: ";
  EXPECT_EQ(failure.substr(0, prefix.size()), prefix);
  EXPECT_GT(failure.size(), prefix.size()) << "with GIO's reason";
  EXPECT_EQ(failure.find("os error"), std::string::npos) << failure << ": GIO's text, not a failed start";
  EXPECT_EQ(sandbox.opened().size(), before) << "xdg-open is not the opener";
}

// A handler of the user's own, registered for trash: URIs, is started with
// the trash's URI. Its own process, since GIO reads the application database
// once.
TEST(OpenRecycleBin, TheTrashHandlerIsStartedOnTheTrash) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testing::DesktopSandbox& sandbox = testing::desktop_sandbox();
  TempTree data;
  data.file("applications/trash-opener.desktop",
            "[Desktop Entry]\nType=Application\nName=Trash opener\nExec=xdg-open %u\n"
            "MimeType=x-scheme-handler/trash;\n");
  data.file("applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/trash=trash-opener.desktop\n");
  EXPECT_EXIT(
      {
        testing::ScopedVariable home("XDG_DATA_HOME", data.root());
        Backend backend;
        const size_t before = sandbox.opened().size();
        const bool answered = backend.call("open_recycle_bin") && sandbox.wait_until_opened(before + 1).size() > before;
        std::_Exit(answered && sandbox.opened()[before] == "trash:///" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace heathmoor
