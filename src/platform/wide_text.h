#pragma once

#include <string>
#include <string_view>

// Native paths on Windows are UTF-16, which may hold unpaired surrogates; the
// program carries them as WTF-8 (UTF-8 that also encodes a lone surrogate as
// its three-byte form), so every name survives the round trip unchanged.
namespace heathmoor {

std::wstring to_wide(std::string_view wtf8);
std::string from_wide(std::wstring_view utf16);

}  // namespace heathmoor
