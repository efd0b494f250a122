/*
 * Uses the same counting as the storage base: the count starts at one, and the stream deletes
 * itself when Release brings it to zero.
 */
#include "webfs/CBaseStream.h"

long CBaseStream::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

long CBaseStream::Release() {
  long left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}
