#pragma once

#include <nlohmann/json.hpp>

namespace heathmoor {

// Objects keep their keys in insertion order, so each record's writer fixes
// the key order of its JSON form. dump() writes compact JSON: quotation mark
// and backslash escaped, control characters as \b \t \n \f \r or \u00xx,
// everything else as its UTF-8 bytes.
using Json = nlohmann::ordered_json;

}  // namespace heathmoor

// The library's destructor takes a container apart on a stack that it
// allocates, so that deep values cannot overflow the call stack. Where memory
// has run out, which is just when a failure unwinds a half-made answer, that
// allocation throws out of a noexcept destructor and ends the program. This
// replacement takes values apart as deep and as large without allocating (see
// json.cc). It is declared here, before any value of the type is destroyed,
// which is why every use of Json comes through this header.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "the replaced destructor of json_value is written for nlohmann/json 3.11");
template <>
void nlohmann::ordered_json::json_value::destroy(nlohmann::detail::value_t t);
