#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "scan/scan_records.h"
#include "views/view_query.h"

namespace heathmoor {

// The tests of one query, prepared once: the search text lower-cased, the
// extension without its leading dots and lower-cased, the age cutoff taken
// from the clock reading `now`. Used by one thread at a time (it keeps a
// buffer for lower-cased names).
class PreparedFilter {
 public:
  PreparedFilter(const ViewQuery& query, std::chrono::system_clock::time_point now);

 private:
  friend bool view_filter(PreparedFilter& filter, const ScanData& scan, const ScanItem& item);

  std::string search_;
  std::string extension_;
  bool age_test_ = false;
  uint64_t cutoff_seconds_ = 0;  // 0 lets nothing pass, as does a clock before 1970
  uint64_t min_size_ = 0;
  bool allocated_ = false;
  std::string name_buffer_;
};

// True when the item passes every test that is on: its lower-cased name
// contains the search text; it was last written before the cutoff second
// (now minus the age in days, an unknown time fails); its size metric is at
// least the minimum; it is a file whose extension (the text after the last
// '.', none for ".bashrc", "a." or "..") equals the prepared one.
// Requires: the scan's mutex is held; item is one of scan's.
bool view_filter(PreparedFilter& filter, const ScanData& scan, const ScanItem& item);

}  // namespace heathmoor
