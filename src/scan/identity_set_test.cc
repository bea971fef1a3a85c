#include "scan/identity_set.h"

#include <gtest/gtest.h>

namespace heathmoor {
namespace {

// Identities that differ only in the volume or in neighbouring file indexes
// are told apart, also after the table has grown many times over.
TEST(IdentitySet, KeepsEveryIdentityAcrossGrowth) {
  IdentitySet set;
  EXPECT_FALSE(set.contains(FileIdentity{0, 0}));
  for (uint64_t index = 0; index < 5000; ++index) {
    set.insert(FileIdentity{1, index});
    set.insert(FileIdentity{1, index});
  }
  set.insert(FileIdentity{0, 0});
  for (uint64_t index = 0; index < 5000; ++index) {
    ASSERT_TRUE(set.contains(FileIdentity{1, index})) << index;
    ASSERT_FALSE(set.contains(FileIdentity{2, index})) << index;
  }
  EXPECT_TRUE(set.contains(FileIdentity{0, 0}));
  EXPECT_FALSE(set.contains(FileIdentity{1, 5000}));
}

}  // namespace
}  // namespace heathmoor
