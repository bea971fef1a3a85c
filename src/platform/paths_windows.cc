#include "platform/paths.h"

#include <vector>

#include "platform/utf8_display.h"

namespace heathmoor {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A path cut into its root (drive, share, extended-length or device prefix
// with what it names) and its names.
struct ParsedPath {
  // none covers every path without one of the recognised roots, including "C:folder" and
  // "\folder".
  enum class Root { none, drive, share, extended, device } root = Root::none;
  std::string root_text;  // as it will be written back: backslashes, ending in one
  // Server, share, device and volume names other than a drive letter are compared in the case they
  // were written in.
  std::string root_key;   // compared between paths: a drive letter in lower case
  std::vector<std::string_view> names;
};

// The next name of rest up to a separator; the extended-length form takes
// the path as it stands, so there only the backslash separates.
std::string_view take_name(std::string_view& rest, bool extended) {
  size_t end = 0;
  while (end < rest.size() && !(extended ? rest[end] == '\\' : is_separator(rest[end]))) ++end;
  std::string_view name = rest.substr(0, end);
  // The one separator after the name is consumed too, so a doubled separator yields an empty name,
  // which parse skips.
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return name;
}

ParsedPath parse(std::string_view path) {
  ParsedPath parsed;
  std::string_view rest = path;
  bool extended = false;
  if (path.size() >= 4 && path.substr(0, 4) == "\\\\?\\") {
    extended = true;
    rest.remove_prefix(4);
    if (rest.size() >= 4 && (rest.substr(0, 4) == "UNC\\")) {
      rest.remove_prefix(4);
      const std::string_view server = take_name(rest, true);
      const std::string_view share = take_name(rest, true);
      parsed.root = ParsedPath::Root::share;
      parsed.root_text = "\\\\?\\UNC\\" + std::string(server) + "\\" + std::string(share) + "\\";
      parsed.root_key = parsed.root_text;
    } else {
      std::string_view volume = take_name(rest, true);
      parsed.root = ParsedPath::Root::extended;
      parsed.root_text = "\\\\?\\" + std::string(volume) + "\\";
      parsed.root_key = parsed.root_text;
      // Only a volume of a letter and a colon gets a lowered key, so \\?\C: and \\?\c: match each
      // other.
      if (volume.size() == 2 && is_letter(volume[0]) && volume[1] == ':') {
        parsed.root_key = "\\\\?\\" + std::string(1, ascii_lower(volume[0])) + ":\\";
      }
    }
  } else if (path.size() >= 4 && path.substr(0, 4) == "\\\\.\\") {
    rest.remove_prefix(4);
    const std::string_view device = take_name(rest, false);
    parsed.root = ParsedPath::Root::device;
    parsed.root_text = "\\\\.\\" + std::string(device) + "\\";
    parsed.root_key = parsed.root_text;
  } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // Two backslashes not followed by ? or . take the next two names as server and share.
    // "\\server\share" alone then has no names, and so no parent.
    rest.remove_prefix(2);
    const std::string_view server = take_name(rest, false);
    const std::string_view share = take_name(rest, false);
    parsed.root = ParsedPath::Root::share;
    parsed.root_text = "\\\\" + std::string(server) + "\\" + std::string(share) + "\\";
    parsed.root_key = parsed.root_text;
  } else if (path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
    // Without its separator, "C:folder" falls through with no root and is read whole as one name.
    rest.remove_prefix(3);
    parsed.root = ParsedPath::Root::drive;
    parsed.root_text = std::string(1, path[0]) + ":\\";
    parsed.root_key = std::string(1, ascii_lower(path[0])) + ":\\";
  }
  // Repeated separators and "." say nothing, except in the extended-length
  // form, where the system takes "." as a name.
  while (!rest.empty()) {
    const std::string_view name = take_name(rest, extended);
    if (name.empty() || (!extended && name == ".")) continue;
    parsed.names.push_back(name);
  }
  return parsed;
}

}  // namespace

bool is_absolute_path(std::string_view path) {
  // Any two leading backslashes count, checked without parse; a path that starts with forward
  // slashes never does.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return true;
  return path.size() >= 3 && is_letter(path[0]) && path[1] == ':' && is_separator(path[2]);
}

std::string normal_form(std::string_view path) {
  const ParsedPath parsed = parse(path);
  // root_text already ends in a backslash. A path with no root and no names gives an empty string,
  // not ".".
  std::string normal = parsed.root_text;
  for (size_t i = 0; i < parsed.names.size(); ++i) {
    if (i > 0) normal += '\\';
    normal += parsed.names[i];
  }
  return normal;
}

bool names_nothing(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::optional<std::string> parent_path(std::string_view path) {
  ParsedPath parsed = parse(path);
  if (parsed.names.empty()) return std::nullopt;
  if (parsed.root == ParsedPath::Root::none && parsed.names.size() == 1) return std::nullopt;
  parsed.names.pop_back();
  std::string parent = parsed.root_text;
  for (size_t i = 0; i < parsed.names.size(); ++i) {
    if (i > 0) parent += '\\';
    parent += parsed.names[i];
  }
  return parent;
}

bool is_strictly_below(std::string_view path, std::string_view folder) {
  const ParsedPath inner = parse(path);
  const ParsedPath outer = parse(folder);
  // Root kind and key must both match, so \\?\C:\Data\a.txt is never below C:\Data.
  if (inner.root != outer.root || inner.root_key != outer.root_key) return false;
  if (inner.names.size() <= outer.names.size()) return false;
  for (size_t i = 0; i < inner.names.size(); ++i) {
    // Names past the root compare byte for byte, and any ".." after the folder's names rejects the
    // path.
    if (i < outer.names.size() ? inner.names[i] != outer.names[i] : inner.names[i] == "..") return false;
  }
  return true;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined;
  join_path_into(joined, folder, name);
  return joined;
}

void join_path_into(std::string& joined, std::string_view folder, std::string_view name) {
  joined.assign(folder);
  // A folder ending in either separator gets no other, and name is appended as given.
  if (joined.empty() || !is_separator(joined.back())) joined += '\\';
  joined += name;
}

std::optional<std::string> last_component(std::string_view path) {
  const ParsedPath parsed = parse(path);
  if (parsed.names.empty()) return std::nullopt;
  return std::string(parsed.names.back());
}

std::string display_form(std::string_view native) {
  return utf8_display_form(native, Surrogates::one_unit);
}

}  // namespace heathmoor
