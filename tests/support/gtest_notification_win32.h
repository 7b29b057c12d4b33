// GoogleTest's Notification on a Win32 event, for the Windows compilers of
// the win32 thread model: GoogleTest's own uses std::mutex, which that model
// lacks in GCC 12. The Windows test build includes this before any other
// header (tests/CMakeLists.txt); GoogleTest then takes it instead of its own.
#pragma once

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { ::CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { ::SetEvent(event_); }
  void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;
};

}  // namespace testing::internal
