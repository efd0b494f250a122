/*
 * Forwards every call to a SharedRecursiveMutex opened under kName.
 */
#include "core/locks/ZRMutexEx.h"

ZRMutexEx::ZRMutexEx() : mutex_(kName) {}

void ZRMutexEx::lock() { mutex_.lock(); }
void ZRMutexEx::unlock() { mutex_.unlock(); }
bool ZRMutexEx::shared() const { return mutex_.shared(); }
