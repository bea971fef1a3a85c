/*
 * Keeps a second set of hard links, in the guard folder, to the local storage databases and their
 * "-wal" logs. It first creates the guard folder, then links back any database, with its log, that
 * has gone from the store. Next, for each database in the store, it makes sure a log exists and
 * points the guard's names at the store's current files. All problems are joined into one message,
 * which is empty when there were none.
 */
#include "shell/local_storage_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace heathmoor {
namespace {

constexpr std::string_view kDatabaseSuffix = ".localstorage";
constexpr std::string_view kLogSuffix = "-wal";
constexpr std::string_view kNewLinkSuffix = ".new";

class Problems {
 public:
  // Each problem reads "path: what: system message", joined to the previous ones by "; ".
  void add(const std::string& path, const char* what, int error) { add(path, std::string(what) + ": " + std::strerror(error)); }
  void add(const std::string& path, const std::string& what) {
    text_ += (text_.empty() ? "" : "; ") + path + ": " + what;
  }
  std::string text() const { return text_; }

 private:
  std::string text_;
};

// The regular files of `folder` whose names end in ".localstorage".
std::vector<std::string> databases_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return names;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    struct stat facts{};
    // lstat means a symbolic link named ".localstorage" is not counted.
    if (name.ends_with(kDatabaseSuffix) && ::lstat((folder + "/" + std::string(name)).c_str(), &facts) == 0 &&
        S_ISREG(facts.st_mode)) {
      names.emplace_back(name);
    }
  }
  ::closedir(entries);
  return names;
}

std::optional<struct stat> facts_of(const std::string& path) {
  struct stat facts{};
  if (::lstat(path.c_str(), &facts) != 0) return std::nullopt;
  return facts;
}

bool same_file(const struct stat& one, const struct stat& other) {
  // Two hard links to one file share a device and inode.
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Makes `second` a name of the file `first` names, in one rename.
void link_over(const std::string& first, const std::string& second, Problems& problems) {
  std::optional<struct stat> was = facts_of(second);
  std::optional<struct stat> is = facts_of(first);
  // The function returns early when first is gone or second already names the same inode, so
  // repeated runs relink nothing.
  if (!is || (was && same_file(*was, *is))) return;
  const std::string made = second + std::string(kNewLinkSuffix);
  ::unlink(made.c_str());  // our own link, left by a run that ended between the two steps
  // Linking under a temporary name and then renaming replaces second in one step, so it is never
  // missing. Hard links need one file system, so a guard on another one fails here.
  if (::link(first.c_str(), made.c_str()) != 0) {
    problems.add(second, "cannot link", errno);
    return;
  }
  if (::rename(made.c_str(), second.c_str()) != 0) {
    problems.add(second, "cannot replace", errno);
    ::unlink(made.c_str());
  }
}

// Links `kept` back as `lost` when `lost` has gone.
bool link_back(const std::string& kept, const std::string& lost, Problems& problems) {
  // link never overwrites, so an existing database in the store is never replaced.
  if (facts_of(lost) || !facts_of(kept)) return false;
  if (::link(kept.c_str(), lost.c_str()) == 0) return true;
  problems.add(lost, "cannot put back", errno);
  return false;
}

// A log that SQLite would otherwise create as it opens the database.
void make_log(const std::string& log, mode_t mode, Problems& problems) {
  // O_EXCL leaves an existing log untouched, and the new log copies the database's permission
  // bits. With the log present, link_over can guard it from the start.
  int made = ::open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
  if (made >= 0) {
    ::close(made);
  } else if (errno != EEXIST) {
    problems.add(log, "cannot make", errno);
  }
}

// `folder` and those above it that are missing, as WebKit makes its own
// folders: on a first start there are none yet.
bool make_folders(const std::string& folder, Problems& problems) {
  // Each prefix is made in turn, for example "/home", "/home/u", then "/home/u/g" once slash is
  // npos. EEXIST is accepted even for a non-folder, which is caught below.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string step = folder.substr(0, slash);
    if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      problems.add(step, "cannot make", errno);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::string guard_local_storage(const std::string& store, const std::string& guard) {
  Problems problems;
  if (!make_folders(guard, problems)) return problems.text();
  std::optional<struct stat> folder = facts_of(guard);
  if (!folder || !S_ISDIR(folder->st_mode)) {
    problems.add(guard, "not a folder");
    return problems.text();
  }
  for (const std::string& name : databases_in(guard)) {
    const std::string database = store + "/" + name;
    // Only databases missing from the store are restored.
    if (facts_of(database)) continue;
    if (::mkdir(store.c_str(), 0700) != 0 && errno != EEXIST) {
      problems.add(store, "cannot make", errno);
      // Without the store folder no link can land, so restoring stops.
      break;
    }
    // The log comes back only with its database, so the two stay a pair.
    if (link_back(guard + "/" + name, database, problems)) {
      link_back(guard + "/" + name + std::string(kLogSuffix), database + std::string(kLogSuffix), problems);
    }
  }
  // This pass runs after restoring, so restored files are checked too; link_over finds they share
  // inodes and skips them.
  for (const std::string& name : databases_in(store)) {
    const std::string database = store + "/" + name;
    const std::string log = database + std::string(kLogSuffix);
    if (std::optional<struct stat> facts = facts_of(database)) make_log(log, facts->st_mode, problems);
    link_over(database, guard + "/" + name, problems);
    link_over(log, guard + "/" + name + std::string(kLogSuffix), problems);
  }
  return problems.text();
}

}  // namespace heathmoor
