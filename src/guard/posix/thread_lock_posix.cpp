#include "guard/channel/thread_lock.h"

#include <mutex>

namespace daylimit {

struct ThreadLock::Native {
  std::mutex mutex;
};

ThreadLock::ThreadLock() : native_(std::make_unique<Native>()) {}
ThreadLock::~ThreadLock() = default;
void ThreadLock::Lock() { native_->mutex.lock(); }
void ThreadLock::Unlock() { native_->mutex.unlock(); }

}  // namespace daylimit
