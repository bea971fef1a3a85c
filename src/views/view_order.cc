/*
 * Maps the query's sort text to a key by exact match, defaulting to size, and copies its direction
 * and size metric.
 */
#include "views/view_order.h"

namespace heathmoor {

ViewOrder view_order(const ViewQuery& query) {
  ViewOrder order;
  if (query.sort == "name") {
    order.key = SortKey::name;
  } else if (query.sort == "files") {
    order.key = SortKey::files;
  }
  order.descending = query.descending;
  order.allocated = query.allocated;
  return order;
}

}  // namespace heathmoor
