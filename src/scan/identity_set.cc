#include "scan/identity_set.h"

#include <utility>

namespace heathmoor {
namespace {

constexpr size_t kFirstSlots = 1024;

uint64_t hash_of(const FileIdentity& identity) {
  // Multiplying by an odd constant spreads neighbouring file indexes (the
  // files of one folder often have them) over the high bits, which pick the
  // slot.
  return (identity.file_index ^ identity.volume_serial * 0xC2B2AE3D27D4EB4FULL) * 0x9E3779B97F4A7C15ULL;
}

}  // namespace

size_t IdentitySet::slot_of(const FileIdentity& identity) const {
  return static_cast<size_t>(hash_of(identity) >> shift_);
}

bool IdentitySet::contains(const FileIdentity& identity) const {
  if (size_ == 0) return false;
  const size_t mask = slots_.size() - 1;
  for (size_t slot = slot_of(identity); used_[slot]; slot = (slot + 1) & mask) {
    if (slots_[slot] == identity) return true;
  }
  return false;
}

void IdentitySet::insert(const FileIdentity& identity) {
  // At most half full, so probes stay short.
  if (2 * (size_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t slot = slot_of(identity);
  for (; used_[slot]; slot = (slot + 1) & mask) {
    if (slots_[slot] == identity) return;
  }
  slots_[slot] = identity;
  used_[slot] = true;
  ++size_;
}

void IdentitySet::grow() {
  std::vector<FileIdentity> old_slots = std::exchange(slots_, {});
  std::vector<bool> old_used = std::exchange(used_, {});
  const size_t count = old_slots.empty() ? kFirstSlots : 2 * old_slots.size();
  slots_.resize(count);
  used_.resize(count);
  shift_ = 64;
  for (size_t bits = count; bits > 1; bits /= 2) --shift_;
  size_ = 0;
  for (size_t slot = 0; slot < old_slots.size(); ++slot) {
    if (old_used[slot]) insert(old_slots[slot]);
  }
}

}  // namespace heathmoor
