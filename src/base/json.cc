#include "base/json.h"

#include <memory>
#include <string>

namespace heathmoor {
namespace {

using Array = Json::array_t;
using Object = Json::object_t;

bool is_container_with_values(const Json& value) noexcept {
  return (value.is_array() || value.is_object()) && !value.empty();
}

Json take_last(Array& values) noexcept {
  Json last = std::move(values.back());
  values.pop_back();
  return last;
}

Json take_last(Object& values) noexcept {
  Json last = std::move(values.back().second);
  values.pop_back();
  return last;
}

// Requires: container is an array or an object with values.
Json take_last(Json& container) noexcept {
  if (Array* values = container.get_ptr<Array*>()) return take_last(*values);
  return take_last(*container.get_ptr<Object*>());
}

Json& value_at(Json& container, size_t index) noexcept {
  if (Array* values = container.get_ptr<Array*>()) return (*values)[index];
  return (container.get_ptr<Object*>()->begin() + static_cast<std::ptrdiff_t>(index))->second;
}

// Puts value first among the container's values. Requires: a value was just
// taken from the container, so the room for one more is there and adding
// never reallocates; an object's empty key needs no memory either.
void put_first(Json& container, Json value) noexcept {
  if (Array* values = container.get_ptr<Array*>()) {
    values->push_back(std::move(value));
  } else {
    container.get_ptr<Object*>()->emplace_back(std::string(), std::move(value));
  }
  value_at(container, 0).swap(value_at(container, container.size() - 1));
}

// Empties a container with values and everything under it, one value at a
// time, last first. Going down into a container, the one above it is kept
// in the room that taking that container's last value made, as its first
// value: so the way back up costs no memory of its own, and the whole takes
// time in proportion to the number of values.
void take_apart(Json& top) noexcept {
  Json current = std::move(top);
  size_t depth = 0;  // containers above current, each kept first in the one below
  while (true) {
    const size_t above = depth > 0 ? 1 : 0;
    if (current.size() == above) {
      if (depth == 0) break;
      Json up = std::move(value_at(current, 0));
      current = std::move(up);  // what it replaces holds nothing more
      --depth;
      continue;
    }
    Json value = take_last(current);
    while (is_container_with_values(value)) {
      Json next = take_last(value);
      put_first(value, std::move(current));
      current = std::move(value);
      ++depth;
      value = std::move(next);
    }
  }
}

template <typename Values>
void take_apart_values(Values& values) noexcept {
  while (!values.empty()) {
    Json value = take_last(values);
    if (is_container_with_values(value)) take_apart(value);
  }
}

// What the library made with its allocator, the standard one for this type.
template <typename T>
void release(T* made) noexcept {
  std::allocator<T> allocator;
  std::allocator_traits<std::allocator<T>>::destroy(allocator, made);
  std::allocator_traits<std::allocator<T>>::deallocate(allocator, made, 1);
}

}  // namespace
}  // namespace heathmoor

template <>
void nlohmann::ordered_json::json_value::destroy(nlohmann::detail::value_t t) {
  switch (t) {
    case value_t::object:
      if (object == nullptr) return;
      heathmoor::take_apart_values(*object);
      heathmoor::release(object);
      break;
    case value_t::array:
      if (array == nullptr) return;
      heathmoor::take_apart_values(*array);
      heathmoor::release(array);
      break;
    case value_t::string:
      if (string != nullptr) heathmoor::release(string);
      break;
    case value_t::binary:
      if (binary != nullptr) heathmoor::release(binary);
      break;
    default:
      break;
  }
}
