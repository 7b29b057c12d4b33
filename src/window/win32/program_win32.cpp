// The program on Windows: the hidden application window, Form1 with its
// label and timers, the creation handler, then the message loop.
#include "window/program.h"

#include <exception>
#include <memory>

#include "platform/native_system.h"
#include "window/application.h"
#include "window/form1.h"
#include "window/win32/application_window_win32.h"
#include "window/win32/error_box_win32.h"
#include "window/win32/form_host_win32.h"
#include "window/win32/form_window_win32.h"
#include "window/win32/screen_geometry_win32.h"

namespace daylimit {

int RunProgram(int, char**) {
  using namespace win32;
  NativeSystem system;
  // The windows outlive Form1, whose label and timers refer to them.
  std::unique_ptr<ApplicationWindow> application;
  std::unique_ptr<ErrorBoxWin32> error_box;
  std::unique_ptr<ErrorReporter> reporter;
  FormWindow form_window;
  std::unique_ptr<FormHostWin32> host;
  std::unique_ptr<TForm1> form1;
  try {
    const std::string title = ApplicationTitle(ProgramPath());
    application = std::make_unique<ApplicationWindow>(title);
    error_box = std::make_unique<ErrorBoxWin32>(application->handle());
    reporter = std::make_unique<ErrorReporter>(title, *error_box);
    const FormGeometry geometry = ScreenFormGeometry();
    host = std::make_unique<FormHostWin32>(*application, form_window, geometry, *reporter);
    // Label1, Timer1 and Timer2; the timers count from here.
    form1 = std::make_unique<TForm1>(*host, system);
    // Its failures go to the error box, whose loop already delivers ticks;
    // the window is made and shown all the same.
    reporter->Run([&] { form1->FormCreate(); });
    form_window.Create(application->handle(), geometry);
  } catch (const std::exception& error) {
    ShowApplicationError(ErrorBoxText(error.what()));
    return 1;
  }
  return application->Run(form_window.handle());
}

}  // namespace daylimit
