#include "base/json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/allocation_count.h"

namespace heathmoor {
namespace {

// A value nested `depth` levels deep, arrays and objects by turns, with
// scalars, strings and empty containers beside each level.
Json nested(size_t depth) {
  Json value = Json::array({1, "a string longer than any short-string buffer", Json::object()});
  for (size_t level = 0; level < depth; ++level) {
    Json outer = level % 2 == 0 ? Json::object() : Json::array();
    if (outer.is_object()) {
      // Added last: growing an object copies the values already in it.
      outer["empty"] = Json::array();
      outer["level"] = level;
      outer["inner"] = std::move(value);
    } else {
      outer.push_back(std::move(value));
      outer.push_back(Json::array({true, nullptr}));
    }
    value = std::move(outer);
  }
  return value;
}

// A value destroyed where no memory is left, as when a failure unwinds a
// half-made answer, is taken apart without asking for any (one request
// would end the program from the destructor), however deep it is; leak
// checkers see that nothing of it stays behind.
TEST(Json, AValueIsDestroyedWithoutMemoryAtAnyDepth) {
  for (size_t depth : {0, 1, 2, 5, 200'000}) {
    std::optional<Json> value = nested(depth);
    ASSERT_FALSE(value->empty());
    testing::RefusedAllocations none_left(1, /*every_after=*/true);
    value.reset();
    EXPECT_FALSE(none_left.refused()) << depth;
  }
}

}  // namespace
}  // namespace heathmoor
