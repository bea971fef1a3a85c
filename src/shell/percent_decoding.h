#pragma once

#include <string>
#include <string_view>

namespace heathmoor {

// text with every "%XX" escape replaced by its byte; a "%" that starts no
// valid escape stays as it is.
std::string percent_decoded(std::string_view text);

}  // namespace heathmoor
