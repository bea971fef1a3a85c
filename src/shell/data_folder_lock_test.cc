#include "shell/data_folder_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/temp_tree.h"

namespace heathmoor {
namespace {

// Another run of the program: a child process that holds `folder` until it
// is killed, as a crash ends it. Returns once the child holds the folder.
pid_t hold_in_another_process(const std::string& folder) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const char held = hold_data_folder(folder).usable ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    while (true) ::pause();
  }
  ::close(ready[1]);
  char held = 'n';
  const bool told = ::read(ready[0], &held, 1) == 1;
  ::close(ready[0]);
  return told && held == 'y' ? child : -1;
}

// Whether a program started now could lock `folder`'s lock file (a forked
// child would share this process's lock).
bool another_program_could_hold(const std::string& folder) {
  const std::string lock = folder + "/lock";
  const pid_t child = ::fork();
  if (child == 0) {
    ::execlp("flock", "flock", "--nonblock", lock.c_str(), "true", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataFolderLockTest, OneProcessHoldsTheFolderUntilItEndsHoweverItEnds) {
  testing::TempTree tree;
  const std::string folder = tree.path("data/heathmoor");
  const pid_t other = hold_in_another_process(folder);
  ASSERT_GT(other, 0);
  // The first start made the folder, privately, with its lock file.
  struct stat facts{};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 0777, 0700u);

  const LocalStorageProbe refused = hold_data_folder(folder);
  EXPECT_FALSE(refused.usable);
  EXPECT_EQ(refused.reason, folder + "/lock: held by Heathmoor running in another session");

  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_TRUE(hold_data_folder(folder).usable);
  // A window opened again by this process holds it still.
  EXPECT_TRUE(hold_data_folder(folder).usable);
  EXPECT_FALSE(another_program_could_hold(folder));
}

TEST(DataFolderLockTest, AFolderThatCannotBeMadeIsRefusedWithItsReason) {
  testing::TempTree tree;
  tree.file("data", "a file in the folder's way");
  const LocalStorageProbe refused = hold_data_folder(tree.path("data/heathmoor"));
  EXPECT_FALSE(refused.usable);
  EXPECT_EQ(refused.reason, tree.path("data/heathmoor") + ": Not a directory");
}

}  // namespace
}  // namespace heathmoor
