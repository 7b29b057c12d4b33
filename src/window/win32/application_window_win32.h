// The application's hidden window. It owns Form1, would carry the program's
// taskbar button, owns the error boxes, and ends the program when it is told
// to close or the session ends. It is never shown.
#pragma once

#include <string>

#include "window/win32/window_base_win32.h"

namespace daylimit::win32 {

class ApplicationWindow : public WindowBase<ApplicationWindow> {
 public:
  // title: the application's title, bytes in the ANSI code page.
  explicit ApplicationWindow(const std::string& title);

  // Replaces the extended style with WS_EX_TOOLWINDOW alone: the window has
  // not been shown yet, so the program never appears on the taskbar or in
  // the task switcher.
  void HideFromTaskbar();

  // Shows the main form in its normal state, activates it, then dispatches
  // messages until the program is told to end. Returns the exit code.
  int Run(HWND main_form);

  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) noexcept;
};

// What both the application window and Form1 do with the messages that end
// the program: a close request or the end of the session quits the loop, and
// the session may always end. Returns false for any other message.
bool HandleEndingMessage(UINT message, WPARAM wparam, LRESULT& result);

// The path of the running program in the ANSI code page.
std::string ProgramPath();

}  // namespace daylimit::win32
