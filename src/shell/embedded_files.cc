/*
 * Serves front-end files from the table built into the program. A request path is normalised, then
 * up to four candidate keys are tried in turn by binary search over the sorted paths. The first
 * key found has its Brotli stream decompressed into a fresh string. Separately, it gathers the
 * script hash sources an HTML page may run.
 */
#include "shell/embedded_files.h"

#include <algorithm>

#include <brotli/decode.h>

#include "shell/percent_decoding.h"

namespace heathmoor {
namespace {

std::string normalised_request_path(std::string_view request) {
  // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the name.
  request = request.substr(0, request.find_first_of("?#"));
  // Only one trailing slash goes, so "/docs/" becomes "/docs" and its fallback is
  // "/docs/index.html", not "/docs//index.html".
  if (!request.empty() && request.back() == '/') request.remove_suffix(1);
  std::string path = percent_decoded(request);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

const EmbeddedFile* find_exact(const EmbeddedFileTable& table, std::string_view path) {
  // The binary search needs the table sorted in the same byte order that string_view's < uses;
  // otherwise present files are missed.
  auto found = std::lower_bound(table.files.begin(), table.files.end(), path,
                                [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  if (found == table.files.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::string> decompressed(const EmbeddedFile& file) {
  // The buffer is exactly served_size, so a stream that needs more room fails, and one that
  // decodes shorter is rejected by the length check.
  std::string bytes(file.served_size, '\0');
  std::size_t decoded = bytes.size();
  BrotliDecoderResult result = BrotliDecoderDecompress(
      file.stored_size, file.stored, &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.served_size) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<ServedFile> find_embedded_file(const EmbeddedFileTable& table,
                                             std::string_view request_path) {
  std::string path = normalised_request_path(request_path);
  // For example, "/about" misses and then "/about.html" hits.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* file = find_exact(table, candidate)) {
      std::optional<std::string> bytes = decompressed(*file);
      // A key that is found but does not decode ends the search instead of falling through to the
      // next candidate.
      if (!bytes) return std::nullopt;
      return ServedFile{std::string(file->path), std::move(*bytes)};
    }
  }
  return std::nullopt;
}

std::vector<std::string> script_hashes_for_page(const EmbeddedFileTable& table,
                                                std::string_view page) {
  // The shared hashes come first and the page's own follow; pages match by exact key, such as
  // "/index.html".
  std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
  for (const PageScriptHashes& own : table.inline_script_hashes) {
    if (own.page == page) hashes.insert(hashes.end(), own.hashes.begin(), own.hashes.end());
  }
  return hashes;
}

}  // namespace heathmoor
