/*
 * Reads a command's typed arguments from its payload and turns every failure into one message
 * form: "invalid args `key` for command `name`: detail". The constructor parses a JSON payload
 * once and remembers whether it was bytes or unreadable. Every typed getter goes through find,
 * which reports those states or a missing key before the getter checks the value's type.
 * view_query reads a whole struct, from an object by key or from an array by position, and reports
 * only the first field that fails.
 */
#include "app/arguments.h"

#include <optional>
#include <tuple>
#include <utility>

namespace heathmoor {
namespace {

// Names the value's kind and, for scalars, adds its JSON text; for example, -3 gives "integer -3"
// and true gives "boolean true".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean " + value.dump();
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer " + value.dump();
    case Json::value_t::number_float: return "floating-point number " + value.dump();
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value of another kind";
  }
}

// The upper bound is the largest value a uint64_t holds.
constexpr std::string_view kUnsignedExpected = "an unsigned integer from 0 to 18446744073709551615";

// The value of an unsigned integer argument. The reader keeps the sign of
// JSON's -0 and calls it a signed integer, yet it is the integer 0.
std::optional<uint64_t> unsigned_value(const Json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  // Any other negative integer, any floating-point number (even 1.0) and every non-number give
  // nothing.
  if (value.is_number_integer() && value.get<int64_t>() == 0) return 0;
  return std::nullopt;
}

std::string mismatch_detail(const Json& found, bool type_fits, std::string_view expected) {
  // type_fits picks the prefix; for example, -1 against kUnsignedExpected gives "invalid value:
  // found integer -1, expected an unsigned integer from 0 to ...".
  const char* what = type_fits ? "invalid value" : "invalid type";
  return std::string(what) + ": found " + describe(found) + ", expected " + std::string(expected);
}

// Reads one field of a struct; each reader answers the detail of a mismatch.
std::optional<std::string> read_field(const Json& value, uint64_t& field) {
  if (std::optional<uint64_t> number = unsigned_value(value)) {
    field = *number;
    return std::nullopt;
  }
  // A negative integer has the right type but is out of range, so it reads "invalid value"; a
  // float or string reads "invalid type".
  return mismatch_detail(value, value.is_number_integer(), kUnsignedExpected);
}

std::optional<std::string> read_field(const Json& value, std::string& field) {
  if (value.is_string()) {
    field = value.get<std::string>();
    return std::nullopt;
  }
  return mismatch_detail(value, false, "a string");
}

std::optional<std::string> read_field(const Json& value, bool& field) {
  if (value.is_boolean()) {
    field = value.get<bool>();
    return std::nullopt;
  }
  return mismatch_detail(value, false, "a boolean");
}

// These counts match the twelve pairs of the tuple below; an array of 11 elements leaves
// older_days unread.
constexpr size_t kViewQueryFields = 12;
constexpr size_t kViewQueryRequiredFields = 11;  // all but "olderDays"

// The detail of the first field of value that cannot be read, or nothing.
std::optional<std::string> read_view_query(const Json& value, ViewQuery& query) {
  // Declaration order, which is also the order of the array form.
  const auto fields = std::make_tuple(
      std::pair("scanId", &query.scan_id), std::pair("folder", &query.folder),
      std::pair("search", &query.search), std::pair("extension", &query.extension),
      std::pair("minSize", &query.min_size), std::pair("sort", &query.sort),
      std::pair("descending", &query.descending), std::pair("offset", &query.offset),
      std::pair("limit", &query.limit), std::pair("recursive", &query.recursive),
      std::pair("allocated", &query.allocated), std::pair("olderDays", &query.older_days));

  // Length is checked before any field is read; for example, an array of 10 elements fails here
  // with its count.
  if (value.is_array() && value.size() < kViewQueryRequiredFields) {
    return "invalid length: found an array of " + std::to_string(value.size()) +
           " elements, expected struct ViewQuery with 12 elements";
  }
  if (value.is_array() && value.size() > kViewQueryFields) {
    return "invalid length: found an array of " + std::to_string(value.size()) +
           " elements, expected at most 12 elements for struct ViewQuery";
  }
  // Null, scalars and strings are neither form and fail as a wrong type.
  if (!value.is_array() && !value.is_object()) return mismatch_detail(value, false, "struct ViewQuery");

  std::optional<std::string> fault;
  size_t position = 0;
  auto read = [&](const auto& field) {
    // position advances even after a fault, so each field keeps its array index. Once fault is
    // set, the remaining fields are skipped, so only the first failure is reported.
    const size_t index = position++;
    if (fault) return;
    const Json* member = nullptr;
    if (value.is_array()) {
      if (index < value.size()) member = &value[index];
    } else if (auto found = value.find(field.first); found != value.end()) {
      member = &*found;
    }
    if (member == nullptr) {
      // Index 11 and above is only "olderDays", the one optional field, whether it is absent from
      // an object or past the end of an array.
      if (index >= kViewQueryRequiredFields) return;  // "olderDays" stays 0
      fault = std::string("missing field `") + field.first + "` of struct ViewQuery";
      return;
    }
    if (std::optional<std::string> detail = read_field(*member, *field.second)) {
      fault = std::string("field `") + field.first + "` of struct ViewQuery: " + *detail;
    }
  };
  // The comma fold calls read on the fields left to right, in tuple order.
  std::apply([&](const auto&... field) { (read(field), ...); }, fields);
  return fault;
}

}  // namespace

Arguments::Arguments(std::string_view command, const Payload& payload)
    : command_(command), bytes_(payload.kind == Payload::Kind::bytes) {
  // A bytes payload is never parsed; find reports it for every key asked for.
  if (bytes_) return;
  try {
    Json parsed = Json::parse(payload.data);
    // A payload that is not a JSON object holds no keys: every argument is
    // then missing.
    if (parsed.is_object()) object_ = std::move(parsed);
  } catch (const Json::parse_error& failure) {
    // The parser's message is kept so that each later lookup reports it rather than a missing key.
    unreadable_ = failure.what();
  }
}

// Checks run in a fixed order (bytes payload, unreadable JSON, then absent key), so only the first
// applicable reason is reported.
Result<const Json*> Arguments::find(std::string_view key) const {
  if (bytes_) {
    return error(key, "command " + command_ + " expected a value for key " + std::string(key) +
                          " but the IPC call used a bytes payload");
  }
  if (!unreadable_.empty()) return error(key, "the payload is not JSON: " + unreadable_);
  auto found = object_.find(key);
  if (found == object_.end()) {
    return error(key, "command " + command_ + " missing required key " + std::string(key));
  }
  return &*found;
}

Result<uint64_t> Arguments::unsigned_integer(std::string_view key) const {
  Result<const Json*> value = find(key);
  if (!value) return value.error();
  const Json& json = **value;
  if (std::optional<uint64_t> number = unsigned_value(json)) return *number;
  // A negative integer has the right type but a value out of range.
  return mismatch(key, json, json.is_number_integer(), kUnsignedExpected);
}

Result<std::optional<uint64_t>> Arguments::optional_unsigned_integer(std::string_view key) const {
  // Only an absent key in a readable JSON payload gives an empty optional. A bytes or unreadable
  // payload falls through so that its error is still reported, and a present key must hold an
  // unsigned integer.
  if (!bytes_ && unreadable_.empty() && !object_.contains(key)) return std::optional<uint64_t>();
  Result<uint64_t> value = unsigned_integer(key);
  if (!value) return value.error();
  return std::optional<uint64_t>(*value);
}

Result<std::string> Arguments::string(std::string_view key) const {
  Result<const Json*> value = find(key);
  if (!value) return value.error();
  const Json& json = **value;
  if (json.is_string()) return json.get<std::string>();
  return mismatch(key, json, false, "a string");
}

Result<std::vector<uint64_t>> Arguments::unsigned_integers(std::string_view key) const {
  Result<const Json*> value = find(key);
  if (!value) return value.error();
  const Json& json = **value;
  if (!json.is_array()) return mismatch(key, json, false, "a sequence of unsigned integers");
  std::vector<uint64_t> numbers;
  numbers.reserve(json.size());
  for (const Json& element : json) {
    std::optional<uint64_t> number = unsigned_value(element);
    // One bad element fails the whole list, and the message describes that element rather than the
    // array.
    if (!number) return mismatch(key, element, element.is_number_integer(), kUnsignedExpected);
    numbers.push_back(*number);
  }
  return numbers;
}

Result<ViewQuery> Arguments::view_query(std::string_view key) const {
  Result<const Json*> value = find(key);
  if (!value) return value.error();
  ViewQuery query;
  // The struct's fault detail is wrapped with the argument's key and the command name.
  if (std::optional<std::string> fault = read_view_query(**value, query)) return error(key, *fault);
  return query;
}

Error Arguments::mismatch(std::string_view key, const Json& found, bool type_fits,
                          std::string_view expected) const {
  return error(key, mismatch_detail(found, type_fits, expected));
}

Error Arguments::error(std::string_view key, const std::string& detail) const {
  // Every argument error shares this prefix; for example: invalid args `scanId` for command
  // `scan_status`: ...
  return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail};
}

}  // namespace heathmoor
