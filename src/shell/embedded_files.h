#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace heathmoor {

// One file of the front end's build output, stored as one Brotli stream.
struct EmbeddedFile {
  std::string_view path;  // below the build output folder: "/index.html", "/assets/..."
  const unsigned char* stored;
  std::size_t stored_size;
  std::size_t served_size;  // length of the decompressed file
};

// The hash sources ("'sha256-...'") of the inline scripts of one HTML page.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

// The front end as it was built into the program: constant data, read in
// place, so looking a file up needs no set-up.
struct EmbeddedFileTable {
  std::span<const EmbeddedFile> files;  // sorted by path
  // One hash source per JavaScript file of the table, allowed on every page.
  std::span<const std::string_view> script_hashes;
  // The hash sources of each HTML page's own inline scripts.
  std::span<const PageScriptHashes> inline_script_hashes;
};

// The table generated from dist/ when the program was built.
const EmbeddedFileTable& embedded_front_end();

struct ServedFile {
  std::string path;  // the table's key of the file served
  std::string bytes;
};

// The file that answers a request path, decompressed afresh on every call.
// The query and fragment are cut, one trailing "/" removed, percent-escapes
// decoded and a leading "/" supplied; a path that names no file falls back to
// path + ".html", then path + "/index.html", then "/index.html". Nothing when
// even that is missing or a stream does not decode. Thread-safe.
std::optional<ServedFile> find_embedded_file(const EmbeddedFileTable& table,
                                             std::string_view request_path);

// The script hash sources an HTML page may run: those of every page, then the
// page's own.
std::vector<std::string> script_hashes_for_page(const EmbeddedFileTable& table,
                                                std::string_view page);

}  // namespace heathmoor
