/*
 * Gives every storage an atomic reference count and a default answer for each slot: kNotSupported,
 * or an empty name or path. A concrete storage then overrides only what it serves. The count
 * starts at one, and Release deletes the object when the count reaches zero.
 */
#include "webfs/CBaseStorage.h"

#include "webfs/AtStatus.h"

// Relaxed ordering is enough when adding, because the caller already holds a reference, so the
// object cannot be deleted meanwhile.
long CBaseStorage::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

long CBaseStorage::Release() {
  // acq_rel makes all writes done under other references visible to the thread that drops the last
  // reference and runs delete.
  long left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

int CBaseStorage::Create(const std::string&, int, unsigned) { return AtStatus::kNotSupported; }
int CBaseStorage::Open(const std::string&, int, unsigned) { return AtStatus::kNotSupported; }
int CBaseStorage::OpenStream(const std::string&, AtPtr<IAtStream>&, unsigned) { return AtStatus::kNotSupported; }
int CBaseStorage::CreateStream(const std::string&, AtPtr<IAtStream>&, unsigned) { return AtStatus::kNotSupported; }
int CBaseStorage::DeleteStream(const std::string&) { return AtStatus::kNotSupported; }
std::string CBaseStorage::GetName() { return {}; }
std::string CBaseStorage::GetPath() { return {}; }
int CBaseStorage::RenameStream(const std::string&, const std::string&) { return AtStatus::kNotSupported; }
int CBaseStorage::StreamExists(const std::string&) { return AtStatus::kNotSupported; }
int CBaseStorage::EnumStreams(std::vector<std::string>&) { return AtStatus::kNotSupported; }
int CBaseStorage::Flush() { return AtStatus::kNotSupported; }
int CBaseStorage::Close() { return AtStatus::kNotSupported; }
int CBaseStorage::Revert() { return AtStatus::kNotSupported; }
int CBaseStorage::Commit() { return AtStatus::kNotSupported; }
