#include "guard/channel/thread_lock.h"

#include <windows.h>

namespace daylimit {

struct ThreadLock::Native {
  Native() { ::InitializeCriticalSection(&section); }
  ~Native() { ::DeleteCriticalSection(&section); }
  CRITICAL_SECTION section;
};

ThreadLock::ThreadLock() : native_(std::make_unique<Native>()) {}
ThreadLock::~ThreadLock() = default;
void ThreadLock::Lock() { ::EnterCriticalSection(&native_->section); }
void ThreadLock::Unlock() { ::LeaveCriticalSection(&native_->section); }

}  // namespace daylimit
