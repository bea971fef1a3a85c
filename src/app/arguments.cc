#include "app/arguments.h"

namespace heathmoor {
namespace {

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

}  // namespace

Arguments::Arguments(std::string_view command, const Payload& payload)
    : command_(command), bytes_(payload.kind == Payload::Kind::bytes) {
  if (bytes_) return;
  try {
    Json parsed = Json::parse(payload.data);
    // A payload that is not a JSON object holds no keys: every argument is
    // then missing.
    if (parsed.is_object()) object_ = std::move(parsed);
  } catch (const Json::parse_error& failure) {
    unreadable_ = failure.what();
  }
}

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
  if (json.is_number_unsigned()) return json.get<uint64_t>();
  // A negative integer has the right type but a value out of range.
  return mismatch(key, json, json.is_number_integer(), "an unsigned integer from 0 to 18446744073709551615");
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
    if (!element.is_number_unsigned()) {
      return mismatch(key, element, element.is_number_integer(),
                      "an unsigned integer from 0 to 18446744073709551615");
    }
    numbers.push_back(element.get<uint64_t>());
  }
  return numbers;
}

Error Arguments::mismatch(std::string_view key, const Json& found, bool type_fits,
                          std::string_view expected) const {
  const char* what = type_fits ? "invalid value" : "invalid type";
  return error(key, std::string(what) + ": found " + describe(found) + ", expected " +
                        std::string(expected));
}

Error Arguments::error(std::string_view key, const std::string& detail) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + detail};
}

}  // namespace heathmoor
