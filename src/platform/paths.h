#pragma once

#include <optional>
#include <string>
#include <string_view>

// How native paths are spelled on this operating system. Pure text rules:
// nothing here touches the file system.
namespace heathmoor {

// True for a path that names a place without a current folder.
bool is_absolute_path(std::string_view path);

// The form in which a path is examined: repeated separators and "."
// components dropped, no trailing separator ("/a//b/./" gives "/a/b"; the
// root stays "/"). The system would follow a link named "link/" or
// "link/." and refuse a file named "file/", so every level of a path is
// examined in this form. A ".." stays: only the file system knows where it
// leads.
std::string normal_form(std::string_view path);

// The folder that holds path, by components, in its normal form; nothing for
// the root and for a path without components.
std::optional<std::string> parent_path(std::string_view path);

// True for a path that names nothing: one that holds a NUL byte. The system
// reads a path only up to its first NUL, so such a path is refused whole
// (as a location that does not exist), never taken for the shorter one.
bool names_nothing(std::string_view path);

// True when path names a place strictly below folder, compared component by
// component (a text prefix is not enough: /a/bc is not below /a/b). A ".."
// below folder could lead back out of it, so such a path is never below.
bool is_strictly_below(std::string_view path, std::string_view folder);

// folder joined with one entry name.
std::string join_path(std::string_view folder, std::string_view name);
// The same, written into joined: a string that held a path before keeps its
// room, so joining costs no allocation when the new path fits.
void join_path_into(std::string& joined, std::string_view folder, std::string_view name);

// The last component of path, or nothing for the root.
std::optional<std::string> last_component(std::string_view path);

// What the user sees of a native path or name: valid UTF-8 text, in which
// each byte of a sequence that is not UTF-8 is written as a NUL character
// followed by \xHH (two upper-case hex digits) and, on Windows, an unpaired
// surrogate as a NUL character followed by \uDXXX. A path never holds a NUL,
// so the page tells these escapes from a name's own text, and a display form
// sent back as a path names nothing rather than another file.
std::string display_form(std::string_view native);

}  // namespace heathmoor
