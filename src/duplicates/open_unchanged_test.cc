/*
 * Tests open_unchanged, which takes an ItemView recorded by a scan and is expected to open the
 * file only while it is still the same plain file: same length, write time and identity, reached
 * through no link. view_of builds that item from the real platform the way a scan would, and
 * error_of turns any result into one string so table rows compare directly. Each case runs through
 * both the default platform and a PlatformWrapper, and both must give the same answer.
 * BreakAfterOpen injects failures after a successful open and counts live OpenFile objects, to
 * show that no failure path leaves a file open.
 */
#include "duplicates/open_unchanged.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "scan/location.h"
#include "testing/system.h"
#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

// The item a scan records for the file at path.
ItemView view_of(const std::string& path) {
  Platform& os = default_platform();
  ItemView view;
  view.name = fs::path(path).filename().string();
  view.path = view.native_path = path;
  view.logical = os.link_metadata(path)->length;
  // The write time is stored in nanoseconds, so the one-microsecond "touched" change below still
  // differs from the recorded value.
  view.modified = filetime_to_nanos(os.link_metadata(path)->last_write);
  view.identity = os.file_identity(path)->identity;
  return view;
}

std::string error_of(const Result<std::unique_ptr<OpenFile>>& opened) {
  // A success reads as "opened", so each row states its expected outcome as a single text.
  return opened ? "opened" : opened.error().text;
}

TEST(OpenUnchanged, ItemsThatAreNoPlainScannedFileAreNotEligible) {
  ItemView missing;
  missing.native_path = missing.path = "/no/such/place/file";
  missing.logical = 3;
  // Length and identity are filled in, so in each copy below only the one field changed decides
  // that it is not eligible.
  missing.identity = FileIdentity{1, 2};

  ItemView folder = missing;
  folder.directory = true;
  ItemView hard_link_copy = missing;
  // The test expects this exact note text to mark the item as ineligible.
  hard_link_copy.note = "Hard link: allocated space counted at its first scanned path";
  ItemView without_identity = missing;
  without_identity.identity.reset();
  // The path does not exist: any look at the file system would answer a
  // location text instead.
  for (const ItemView* item : {&folder, &hard_link_copy, &without_identity}) {
    // The path does not exist, so getting kNotEligible rather than a location error shows
    // eligibility is judged from the item before the file system.
    EXPECT_EQ(error_of(open_unchanged(default_platform(), *item)), kNotEligible);
  }
}

TEST(OpenUnchanged, OpensOnlyTheFileThatWasScannedUnchanged) {
  struct Row {
    const char* label;
    std::function<void(TempTree&, const std::string&)> change;
    std::string error;
  };
  const Row rows[] = {
      {"unchanged", [](TempTree&, const std::string&) {}, "opened"},
      {"longer", [](TempTree& tree, const std::string&) { tree.file("dir/file.bin", "0123456789!"); },
       std::string(kFileChanged)},
      {"touched",
       [](TempTree&, const std::string& path) {
         // Only the time moves; length and identity stay as scanned, yet the row expects
         // kFileChanged.
         fs::last_write_time(path, fs::last_write_time(path) + std::chrono::microseconds(1));
       },
       std::string(kFileChanged)},
      {"recreated with the same size and time",
       [](TempTree& tree, const std::string& path) {
         // Written beside the old file, so it certainly gets another inode.
         const std::string other = tree.file("dir/other.bin", "0123456789");
         // Same size and same time as the scanned file, so after the rename only the identity can
         // tell them apart.
         fs::last_write_time(other, fs::last_write_time(path));
         fs::rename(other, path);
       },
       std::string(kIdentityChanged)},
      {"deleted", [](TempTree&, const std::string& path) { fs::remove(path); },
       std::string(kLocationInaccessible)},
      {"replaced by a link",
       [](TempTree& tree, const std::string& path) {
         fs::rename(path, tree.path("dir/moved.bin"));
         // The relative link still leads to the scanned contents, so the expected kLocationLinked
         // shows the link is refused rather than followed.
         fs::create_symlink("moved.bin", path);
       },
       std::string(kLocationLinked)},
      {"folder replaced by a link",
       [](TempTree& tree, const std::string&) {
         fs::rename(tree.path("dir"), tree.path("real"));
         // Here the link sits at a parent level while the file itself is untouched, and it must
         // still be refused.
         fs::create_symlink("real", tree.path("dir"));
       },
       std::string(kLocationLinked)},
      {"replaced by a folder",
       [](TempTree&, const std::string& path) {
         fs::remove(path);
         // This row and the FIFO row expect the raw OS error text rather than a named constant.
         fs::create_directory(path);
       },
       "Is a directory (os error 21)"},
      {"replaced by a FIFO without a writer",
       [](TempTree&, const std::string& path) {
         fs::remove(path);
         // No process opens the FIFO for writing; the row expects an error answer, not a wait.
         testing::make_fifo(path);
       },
       "Operation not supported (os error 95)"},
  };
  // The real platform opens in one pass where it can; a wrapper has no such
  // way, so open_unchanged examines every level. Both must answer the same.
  PlatformWrapper level_by_level(default_platform());
  for (const Row& row : rows) {
    // Each row gets a fresh tree because every change alters the file for good.
    TempTree tree;
    const std::string path = tree.file("dir/file.bin", "0123456789");
    const ItemView scanned = view_of(path);
    row.change(tree, path);
    // The cast gives both pointers one type so they fit in one braced list.
    for (Platform* os : {&default_platform(), static_cast<Platform*>(&level_by_level)}) {
      const char* way = os == &level_by_level ? " (level by level)" : " (one pass)";
      Result<std::unique_ptr<OpenFile>> opened = open_unchanged(*os, scanned);
      EXPECT_EQ(error_of(opened), row.error) << row.label << way;
      if (opened) {
        char contents[10];
        // Reading the ten scanned bytes confirms the open file has the original contents.
        ASSERT_TRUE((*opened)->read_exact(contents, 10));
        EXPECT_EQ(std::string(contents, 10), "0123456789");
      }
    }
  }
}

// Breaks one step after the open and counts the files left open.
class BreakAfterOpen : public PlatformWrapper {
 public:
  // none breaks nothing; metadata and identity make those queries on the open file fail;
  // link_swapped_in makes the path read as a symlink once something has been opened.
  enum class Step { none, metadata, identity, link_swapped_in };
  explicit BreakAfterOpen(Step step) : PlatformWrapper(default_platform()), step_(step) {}

  OsResult<std::unique_ptr<OpenFile>> open_file(const std::string& path) override {
    auto opened = PlatformWrapper::open_file(path);
    if (!opened) return opened;
    opened_ = true;
    // Wrapping the real file in File lets its lifetime be counted.
    return std::unique_ptr<OpenFile>(std::make_unique<File>(*this, std::move(*opened)));
  }

  // From the open on, the file's path reads as a link.
  OsResult<LinkMetadata> link_metadata(const std::string& path) override {
    auto metadata = PlatformWrapper::link_metadata(path);
    // Before any open the metadata passes through unchanged, so only checks made after the open
    // see the link.
    if (step_ == Step::link_swapped_in && opened_ && metadata) {
      metadata->attributes = kAttributeReparsePoint;
      metadata->reparse_tag = kReparseTagSymlink;
    }
    return metadata;
  }

  // File's constructor raises this count and its destructor lowers it, so the count is the number
  // of files still open.
  int open_files = 0;

 private:
  class File : public OpenFile {
   public:
    File(BreakAfterOpen& owner, std::unique_ptr<OpenFile> real) : owner_(owner), real_(std::move(real)) {
      ++owner_.open_files;
    }
    ~File() override { --owner_.open_files; }
    OsResult<LinkMetadata> metadata() override {
      // These texts match the expected errors in the rows below.
      if (owner_.step_ == Step::metadata) return OsError{"Input/output error (os error 5)", "uncategorized error"};
      return real_->metadata();
    }
    OsResult<FileIdentity> identity() override {
      if (owner_.step_ == Step::identity) return OsError{"Stale file handle (os error 116)", "uncategorized error"};
      return real_->identity();
    }
    OsResult<size_t> read(char* buffer, size_t size) override { return real_->read(buffer, size); }
    OsResult<bool> still_linked() override { return real_->still_linked(); }
    OsResult<bool> unchanged_since_open() override { return real_->unchanged_since_open(); }

   private:
    BreakAfterOpen& owner_;
    std::unique_ptr<OpenFile> real_;
  };

  Step step_;
  bool opened_ = false;
};

TEST(OpenUnchanged, EveryFailureAfterTheOpenClosesTheFile) {
  using Step = BreakAfterOpen::Step;
  struct Row {
    Step step;
    std::string error;
  };
  TempTree tree;
  const ItemView scanned = view_of(tree.file("file.bin", "abc"));
  for (const Row& row : {Row{Step::metadata, "Input/output error (os error 5)"},
                         Row{Step::identity, "Stale file handle (os error 116)"},
                         Row{Step::link_swapped_in, std::string(kLocationLinked)}}) {
    BreakAfterOpen os(row.step);
    EXPECT_EQ(error_of(open_unchanged(os, scanned)), row.error);
    // Zero means the File created by open_file was destroyed on the failure path.
    EXPECT_EQ(os.open_files, 0) << row.error;
  }

  BreakAfterOpen os(Step::none);
  {
    Result<std::unique_ptr<OpenFile>> opened = open_unchanged(os, scanned);
    ASSERT_TRUE(opened);
    EXPECT_EQ(os.open_files, 1);
  }
  // The one file handed to the caller is counted while held and closed when the result leaves
  // scope.
  EXPECT_EQ(os.open_files, 0) << "the caller's file closes when dropped";
}

}  // namespace
}  // namespace heathmoor
