// Gives TForm1 its Win32 label and timers; timer events run through the
// application's error handler.
#include "window/win32/form_host_win32.h"

#include <utility>

#include "window/application.h"
#include "window/win32/label_win32.h"
#include "window/win32/timer_win32.h"

namespace daylimit::win32 {

std::unique_ptr<Label> FormHostWin32::CreateLabel() {
  const RECT bounds{geometry_.label_left, geometry_.label_top, geometry_.label_left + geometry_.label_width,
                    geometry_.label_top + geometry_.label_height};
  return std::make_unique<LabelWin32>(form_, bounds, geometry_.label_font_height);
}

std::unique_ptr<Timer> FormHostWin32::CreateTimer(unsigned interval_ms, std::function<void()> on_timer) {
  // A failing handler is reported and abandoned; the timer keeps firing.
  return std::make_unique<TimerWin32>(
      interval_ms, [&reporter = reporter_, on_timer = std::move(on_timer)] { reporter.Run(on_timer); });
}

void FormHostWin32::HideApplicationFromTaskbar() { application_.HideFromTaskbar(); }

void* FormHostWin32::NativeHandle() const { return form_.handle(); }

}  // namespace daylimit::win32
