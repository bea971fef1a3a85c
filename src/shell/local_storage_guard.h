#pragma once

#include <string>

namespace heathmoor {

// Keeps WebKit from losing the local storage in `store` (the website data
// manager's localstorage folder: "<origin>.localstorage" databases, each with
// its "-wal" write-ahead log).
//
// WebKit counts a database that it cannot open as empty, and removes an
// empty one as it lets it go: a disk that fills while the program runs so
// had it throw every stored value away. So each database and its log also
// have a second name in `guard`, which WebKit does not know; removing the
// first name then frees nothing, and the next start puts the file back.
//
// Run at start-up, before WebKit opens the store, on a store that has been
// found sound:
// - a database that has gone from `store` while its second name remains is
//   linked back, with its log when that has gone too;
// - every database of `store` then gets a fresh second name, and so does its
//   log, made empty first when missing: SQLite keeps that file for as long
//   as the database is open, so what the run commits to it has its second
//   name from the start.
// A second name is replaced by renaming a new link over it, so it names the
// old file or the new one at every moment; the old one is then a log that
// SQLite deleted once it had written it into its database, or a file that
// the store holds no more. Nothing of `store` is ever removed or changed but
// a missing log, which is made empty.
//
// Returns what could not be done, for the program's standard error stream;
// empty when all went well.
std::string guard_local_storage(const std::string& store, const std::string& guard);

}  // namespace heathmoor
