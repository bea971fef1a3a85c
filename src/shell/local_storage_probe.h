#pragma once

#include <cstdint>
#include <string>

namespace heathmoor {

// Whether WebKit can be trusted with the local storage kept in `folder` (the
// website data manager's localstorage folder: one SQLite database per origin,
// "<origin>.localstorage", with its "-wal" and "-shm" files beside it).
//
// WebKit reads a database it cannot open or parse as empty, lets the page
// write its values over it, and may throw away a file it finds corrupt; a
// write that cannot reach the disk does not fail in the page either. So the
// store is examined before WebKit sees it, and only read:
// - every folder on the way to `folder` that exists must be a folder that
//   this process may search and write, and for one that does not exist yet
//   (a first start), the nearest one that does;
// - every entry of `folder` must be a regular file, not a link, that this
//   process can open for reading and writing; a database must be one that
//   SQLite finds sound and shaped as WebKit writes it, its log counted (see
//   local_storage_database_fault), or be empty with an empty log; a "-wal"
//   file must hold a write-ahead log header whose checksum holds (or be
//   empty);
// - the file system must have at least kMinimumRoom bytes free for this
//   process, room for the values and the log of their changes.
// Nothing is created, changed or removed. Not thread-safe against another
// process changing the folder at the same moment, which no probe can be.
struct LocalStorageProbe {
  bool usable = true;
  // Why not, for the program's standard error stream; empty when usable.
  std::string reason;
};

inline constexpr std::uint64_t kMinimumRoom = 1024 * 1024;

LocalStorageProbe probe_local_storage(const std::string& folder);

}  // namespace heathmoor
