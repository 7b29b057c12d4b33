// One thread at a time, for what the guard's threads share (the desk of
// requests). NOTE: the Windows compilers' win32 thread model has no
// std::mutex, so each platform gives its own (posix/, win32/).
#pragma once

#include <memory>

namespace daylimit {

class ThreadLock {
 public:
  ThreadLock();
  ~ThreadLock();
  ThreadLock(const ThreadLock&) = delete;
  ThreadLock& operator=(const ThreadLock&) = delete;

  void Lock();
  void Unlock();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Held for as long as it lives.
class HeldLock {
 public:
  explicit HeldLock(ThreadLock& lock) : lock_(lock) { lock_.Lock(); }
  ~HeldLock() { lock_.Unlock(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  ThreadLock& lock_;
};

}  // namespace daylimit
