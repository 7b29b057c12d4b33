// The small component layer TForm1 is written against: what a form offers
// its handlers. Win32 (win32/) and GTK 3 (gtk/) implement it; tests use fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace daylimit {

class Label {
 public:
  virtual ~Label() = default;
  // UTF-8 text, drawn from the top left, not wrapped, clipped.
  virtual void SetCaption(const std::string& text) = 0;
};

class Timer {
 public:
  virtual ~Timer() = default;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
};

class FormHost {
 public:
  virtual ~FormHost() = default;
  virtual std::unique_ptr<Label> CreateLabel() = 0;
  // The timer starts counting at once. Its event runs through the
  // application's error handler: an exception escaping on_timer is shown in
  // the error box and the timer keeps firing.
  virtual std::unique_ptr<Timer> CreateTimer(unsigned interval_ms, std::function<void()> on_timer) = 0;
  // Takes the program off the taskbar and the task switcher.
  virtual void HideApplicationFromTaskbar() = 0;
  // The window's native handle (HWND on Windows), owner of the shutdown tool.
  virtual void* NativeHandle() const = 0;
};

}  // namespace daylimit
