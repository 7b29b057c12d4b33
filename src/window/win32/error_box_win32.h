// The application's error box: a modal MessageBox owned by the application
// window. Its own loop goes on delivering timer events while it is open.
#pragma once

#include <windows.h>

#include "window/application.h"

namespace daylimit::win32 {

class ErrorBoxWin32 : public ErrorBox {
 public:
  explicit ErrorBoxWin32(HWND owner) : owner_(owner) {}
  // text and caption: bytes in the ANSI code page.
  void Show(const std::string& text, const std::string& caption) override;

 private:
  HWND owner_;
};

// The box for a failure before the program could start: "Application Error".
void ShowApplicationError(const std::string& text);

}  // namespace daylimit::win32
