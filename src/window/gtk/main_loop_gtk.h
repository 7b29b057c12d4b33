// The program's main loop on GTK 3 and the ways it ends: Form1 closed or
// destroyed, or the session ending (SIGTERM, SIGHUP, SIGINT). Ending saves
// nothing; an error box that is open at that moment is closed with it.
#pragma once

#include <gtk/gtk.h>

#include <array>

namespace daylimit {

class MainLoop {
 public:
  MainLoop();
  ~MainLoop();
  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Runs until End; returns at once when the program is already ending.
  void Run();
  // Ends the loop, also from inside an error box's nested loop.
  void End();
  bool Ending() const { return ending_; }

  // The box whose nested loop End has to stop as well, or null.
  void SetOpenBox(GtkDialog* box) { open_box_ = box; }

 private:
  static gboolean OnSessionEnd(gpointer self);

  bool ending_ = false;
  bool running_ = false;
  GtkDialog* open_box_ = nullptr;
  std::array<guint, 3> signal_sources_{};
};

}  // namespace daylimit
