#pragma once

#include <string>
#include <string_view>

namespace heathmoor {

// The content type of a served file, from its name's extension, or for an
// extension the front end never produces, from its first bytes.
std::string content_type_for(std::string_view path, std::string_view bytes);

}  // namespace heathmoor
