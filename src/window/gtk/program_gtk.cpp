// The program on a Linux desktop: GTK 3 stands in for the application object
// and its message loop. Form1's components are made first (the timers count
// from then on), FormCreate runs, then the window is shown and the loop runs
// until the window is closed or the session ends.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/native_system.h"
#include "window/application.h"
#include "window/form1.h"
#include "window/gtk/error_box_gtk.h"
#include "window/gtk/form_host_gtk.h"
#include "window/gtk/main_loop_gtk.h"
#include "window/gtk/screen_scaling_gtk.h"
#include "window/program.h"

namespace daylimit {

namespace {

// The program file itself, as the title is named after it; the name it was
// started by where the system does not say.
std::string ProgramFilePath(int argc, char** argv) {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) return std::string(path, length);
  return argc > 0 && argv[0] ? argv[0] : "";
}

constexpr const char* kApplicationErrorCaption = "Application Error";

}  // namespace

int RunProgram(int argc, char** argv) {
  const std::string title = ApplicationTitle(ProgramFilePath(argc, argv));

  // NOTE: only X11 lets a program place its own window and keep it off the
  // taskbar, so it is preferred wherever it is there (XWayland too).
  gdk_set_allowed_backends("x11,*");
  // NOTE: the window's place and size are screen pixels. GDK's own window
  // scaling would move the window as well as enlarge it; instead Form1 scales
  // itself by the screen's resolution and stays at its place.
  g_setenv("GDK_SCALE", "1", TRUE);
  // NOTE: unless told otherwise, GDK opens OpenGL at start to choose its
  // visuals, which maps Mesa and LLVM (some 50 MB) into a program that draws
  // with cairo alone. GDK_GL is read once, by gtk_init, and its value
  // replaces any other: set whole, it also overrides a user's GDK_GL=always.
  g_setenv("GDK_GL", "disable", TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: cannot open the display\n", title.c_str());
    return 1;
  }

  MainLoop loop;
  GtkErrorBox error_box(loop);
  ErrorReporter reporter(title, error_box);
  NativeSystem system;
  GtkFormHost host(FormGeometryForScreen(gdk_screen_get_default()), reporter, loop);

  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>(host, system);
  } catch (const std::exception& error) {
    // Not the application's error handler: without its components there is
    // no program to carry on with.
    error_box.Show(ErrorBoxText(error.what()), kApplicationErrorCaption);
    return 1;
  }

  error_box.SetOwner(host.window());
  reporter.Run([&form] { form->FormCreate(); });
  if (!loop.Ending()) {
    host.Show();
    loop.Run();
  }
  // Nothing is saved at the end; the form, its timers and the window go.
  return 0;
}

}  // namespace daylimit
