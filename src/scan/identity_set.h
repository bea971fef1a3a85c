#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace heathmoor {

// The identities of the hard-linked files whose allocated space a walk has
// counted. The walk asks about every file of the disk and finds almost none
// of them here, so a question costs one probe of a flat table: no node per
// identity, no division, and a miss usually ends at the first empty slot.
// Not thread-safe.
class IdentitySet {
 public:
  bool contains(const FileIdentity& identity) const;
  // Adds identity unless it is already here.
  void insert(const FileIdentity& identity);

 private:
  size_t slot_of(const FileIdentity& identity) const;
  void grow();

  std::vector<FileIdentity> slots_;
  std::vector<bool> used_;
  size_t size_ = 0;
  unsigned shift_ = 64;  // 64 minus log2 of the slot count, once there are slots
};

}  // namespace heathmoor
