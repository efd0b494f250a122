/*
 * Forwards both calls to a std::recursive_mutex, so one thread can nest them.
 */
#include "core/locks/ZRMutex.h"

void ZRMutex::lock() { mutex_.lock(); }
void ZRMutex::unlock() { mutex_.unlock(); }
