#pragma once

#include <nlohmann/json.hpp>

namespace heathmoor {

// Objects keep their keys in insertion order, so each record's writer fixes
// the key order of its JSON form. dump() writes compact JSON: quotation mark
// and backslash escaped, control characters as \b \t \n \f \r or \u00xx,
// everything else as its UTF-8 bytes.
using Json = nlohmann::ordered_json;

}  // namespace heathmoor
