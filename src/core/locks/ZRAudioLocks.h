#pragma once
// The meeting code names the lock classes inside its own namespace; they are
// the same classes (one named "ZRMutexEx" object for everybody).
#include "core/locks/ZRAutoLock.h"
#include "core/locks/ZRMutex.h"
#include "core/locks/ZRMutexBase.h"
#include "core/locks/ZRMutexEx.h"

namespace ZR_Audio {
using ZRMutexBase = ::ZRMutexBase;
using ZRMutex = ::ZRMutex;
using ZRMutexEx = ::ZRMutexEx;
using ZRAutoLock = ::ZRAutoLock;
}  // namespace ZR_Audio
