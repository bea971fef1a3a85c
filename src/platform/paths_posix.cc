/*
 * Implements the POSIX path text rules by cutting a path into its names with components and
 * writing them back with joined. Only a leading '/' marks a path absolute, and that flag is kept
 * apart from the names, so the root survives an empty list.
 */
#include "platform/paths.h"

#include "platform/utf8_display.h"

#include <vector>

namespace heathmoor {
namespace {

// The names of a path, without the empty and "." components that repeated
// or trailing separators and "./" produce.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> names;
  size_t start = 0;
  // Running until start passes the size reads the text after the last '/'. For example, "/a//b/./"
  // yields a and b, and its empty and "." names are dropped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return names;
}

// names joined below the root of an absolute path, or as a relative path
// ("." when there are none).
std::string joined(const std::vector<std::string_view>& names, bool absolute) {
  std::string path = absolute ? "/" : "";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path += '/';
    path += names[i];
  }
  // An absolute path with no names stays "/"; only a relative one becomes ".".
  return path.empty() ? "." : path;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normal_form(std::string_view path) {
  // An empty path stays empty instead of becoming ".".
  if (path.empty()) return std::string();
  return joined(components(path), is_absolute_path(path));
}

std::optional<std::string> parent_path(std::string_view path) {
  std::vector<std::string_view> names = components(path);
  // A lone relative name such as "a" has no parent, and neither do "/" and "". "/a" gives "/", and
  // "/a/b/.." gives "/a/b".
  if (names.empty() || (!is_absolute_path(path) && names.size() == 1)) return std::nullopt;
  names.pop_back();
  return joined(names, is_absolute_path(path));
}

bool names_nothing(std::string_view path) { return path.find('\0') != std::string_view::npos; }

bool is_strictly_below(std::string_view path, std::string_view folder) {
  if (is_absolute_path(path) != is_absolute_path(folder)) return false;
  const std::vector<std::string_view> names = components(path);
  const std::vector<std::string_view> folder_names = components(folder);
  if (names.size() <= folder_names.size()) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    // The folder's names must match exactly, case included, and any ".." past them rejects the
    // path.
    if (i < folder_names.size() ? names[i] != folder_names[i] : names[i] == "..") return false;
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
  // A folder that already ends in '/', as the root does, gets no second one.
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
}

std::optional<std::string> last_component(std::string_view path) {
  std::vector<std::string_view> names = components(path);
  if (names.empty()) return std::nullopt;
  return std::string(names.back());
}

std::string display_form(std::string_view native) {
  return utf8_display_form(native, Surrogates::invalid_bytes);
}

}  // namespace heathmoor
