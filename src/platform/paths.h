#pragma once

#include <optional>
#include <string>
#include <string_view>

// How native paths are spelled on this operating system. Pure text rules:
// nothing here touches the file system.
namespace heathmoor {

// True for a path that names a place without a current folder.
bool is_absolute_path(std::string_view path);

// The folder that holds path, by components; nothing for the root and for a
// path without components.
std::optional<std::string> parent_path(std::string_view path);

// True when path names a place strictly below folder, compared component by
// component (a text prefix is not enough: /a/bc is not below /a/b). A ".."
// below folder could lead back out of it, so such a path is never below.
bool is_strictly_below(std::string_view path, std::string_view folder);

// folder joined with one entry name.
std::string join_path(std::string_view folder, std::string_view name);

// The last component of path, or nothing for the root.
std::optional<std::string> last_component(std::string_view path);

// What the user sees of a native path or name: valid UTF-8 text, in which
// every byte sequence that is not UTF-8 became U+FFFD.
std::string display_form(std::string_view native);

}  // namespace heathmoor
