#pragma once

#include <string>

#include "base/result.h"
#include "platform/platform.h"
#include "platform/posix_support.h"

// The FreeDesktop.org trash of the POSIX platform (the Trash specification
// 1.0): where the trashes are, and a move into one that renames the very
// file that was checked. Written without GIO's g_file_trash, which takes a
// path and resolves it again, links included, after any check of ours; GIO
// is asked only which mounts it keeps no trash on. Thread-safe; used only
// by the platform layer.
namespace heathmoor {

// True when path lies strictly inside a trash: the home trash
// ($XDG_DATA_HOME/Trash, else $HOME/.local/share/Trash, also in its
// canonical form) or any user's trash at the top of a mount
// ($topdir/.Trash/N, $topdir/.Trash-N, N a user's number). Reads the
// environment on every call.
bool path_in_trash(const std::string& path);

// A move of one entry into the trash, prepared up to the rename: the folder
// that holds the entry is open, reached from "/" one level at a time with
// no link on the way; the trash that can take it by a rename is found (the
// home trash on the home's mount, else the top of the entry's mount when
// the desktop's trash view lists a trash there, never on a memory file
// system or a mount that GIO counts as the system's) and made where
// missing, no folder of it a link;
// and its .trashinfo (the original path, percent-encoded, and the local
// time) is written under a name that neither files/ nor info/ holds yet.
// The path is absolute in the home trash and taken from the mount's top in
// a trash there, as GIO writes it. A name too long to get its .trashinfo
// beside it is shortened in files/; the .trashinfo keeps the original.
// Until commit() succeeds, destroying the move removes that .trashinfo.
class TrashMove {
 public:
  // Fails with the system's text, a sentence of its own when no trash can
  // take the entry, or one that names the folder of the trash that cannot
  // be made or used (a link, a file, another user's). Nothing has been
  // renamed then.
  static Result<TrashMove> prepare(const std::string& path);

  TrashMove(TrashMove&& other) noexcept = default;
  TrashMove& operator=(TrashMove&&) = delete;
  ~TrashMove();

  // The open folder that holds the entry, and its name there.
  int folder() const { return folder_.get(); }
  const std::string& name() const { return name_; }

  // Renames the entry into the trash's files/ folder without replacing
  // anything there, then proves that what arrived is the file `checked`.
  // When another file took the entry's place between the check and the
  // rename, it is put back where it was when its name there is still free,
  // and the move fails. Fails with the system's text when the rename fails;
  // the entry is then where it was.
  Result<void> commit(const FileIdentity& checked);

 private:
  TrashMove() = default;

  FileDescriptor folder_;
  FileDescriptor files_;
  FileDescriptor info_;
  std::string name_;
  std::string trash_name_;  // the entry's name in files/
  std::string info_name_;   // the .trashinfo this move wrote in info/, when it wrote one
  bool keep_info_ = false;
};

}  // namespace heathmoor
