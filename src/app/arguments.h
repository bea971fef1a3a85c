#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.h"
#include "base/json.h"
#include "base/result.h"
#include "views/view_query.h"

namespace heathmoor {

// Reads a command's arguments from its payload by their exact keys. Each
// failure is the argument error the page sees:
//   invalid args `KEY` for command `COMMAND`: DETAIL
// where DETAIL says that the key is missing, that the call used a bytes
// payload, or what was found where what was expected.
class Arguments {
 public:
  Arguments(std::string_view command, const Payload& payload);

  // A JSON integer from 0 to 2^64 - 1; -0 is 0. Wherever a ViewQuery field
  // or a list element is such an integer, the same holds.
  Result<uint64_t> unsigned_integer(std::string_view key) const;
  // An argument that may be left out (then nothing), but never null.
  Result<std::optional<uint64_t>> optional_unsigned_integer(std::string_view key) const;
  Result<std::string> string(std::string_view key) const;
  // An array of unsigned integers, of any length.
  Result<std::vector<uint64_t>> unsigned_integers(std::string_view key) const;
  // An object with every field by its exact key ("olderDays" may be left
  // out, never null; other keys are ignored), or an array of the first 11 or
  // all 12 fields in declaration order.
  Result<ViewQuery> view_query(std::string_view key) const;

 private:
  // The value under key, or the error for a missing key or a bytes payload.
  Result<const Json*> find(std::string_view key) const;
  // type_fits: the value is of the expected JSON type but out of range.
  Error mismatch(std::string_view key, const Json& found, bool type_fits, std::string_view expected) const;
  Error error(std::string_view key, const std::string& detail) const;

  std::string command_;
  bool bytes_ = false;
  std::string unreadable_;  // the parser's message when the payload is not JSON
  Json object_;
};

}  // namespace heathmoor
