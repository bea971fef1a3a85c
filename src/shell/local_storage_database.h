#pragma once

#include <string>

namespace heathmoor {

// What is wrong with the local storage database at `path`,
// judged by SQLite itself as WebKit would open it, with the committed changes
// in its "-wal" file counted; empty when WebKit can read every value it holds.
// Sound is a database that SQLite finds whole (its integrity check) and that
// holds no table, as one that WebKit made and never wrote to, or only WebKit's
// table, with a text key and a BLOB value in every row. WebKit takes any other
// database for one it cannot use and replaces it with an empty one.
//
// SQLite sees the files through a view of its own that can only read them: it
// opens each one read-only, takes no lock, keeps its write-ahead log index in
// memory, and creates, changes or removes nothing, not even the "-shm" file
// that a read-only connection would otherwise make or rebuild. So a process
// that writes the database at the same moment may make the verdict wrong,
// never the files. Any thread.
std::string local_storage_database_fault(const std::string& path);

}  // namespace heathmoor
