// What Form1 is given on Windows: its label, its timers, the application
// window's taskbar switch and its window handle.
#pragma once

#include "window/components.h"
#include "window/form_scaling.h"
#include "window/win32/application_window_win32.h"
#include "window/win32/form_window_win32.h"

namespace daylimit {
class ErrorReporter;
}

namespace daylimit::win32 {

class FormHostWin32 : public FormHost {
 public:
  FormHostWin32(ApplicationWindow& application, FormWindow& form, const FormGeometry& geometry,
                ErrorReporter& reporter)
      : application_(application), form_(form), geometry_(geometry), reporter_(reporter) {}

  std::unique_ptr<Label> CreateLabel() override;
  std::unique_ptr<Timer> CreateTimer(unsigned interval_ms, std::function<void()> on_timer) override;
  void HideApplicationFromTaskbar() override;
  // Null until Form1's window is made, after FormCreate.
  void* NativeHandle() const override;

 private:
  ApplicationWindow& application_;
  FormWindow& form_;
  FormGeometry geometry_;
  ErrorReporter& reporter_;
};

}  // namespace daylimit::win32
