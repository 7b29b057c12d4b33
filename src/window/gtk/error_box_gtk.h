// The application's error box on GTK 3: a modal message dialog with the
// error icon and one OK button. It runs its own nested loop, so the timers go
// on firing while it is open, and the modal grab keeps Form1 from being
// dragged meanwhile.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "window/application.h"
#include "window/gtk/main_loop_gtk.h"

namespace daylimit {

class GtkErrorBox final : public ErrorBox {
 public:
  explicit GtkErrorBox(MainLoop& loop) : loop_(loop) {}

  // The window the box belongs to; none for a box before Form1 exists.
  void SetOwner(GtkWindow* owner) { owner_ = owner; }

  // Texts may carry bytes from the usage files; invalid UTF-8 is shown with
  // replacement characters. Returns at once when the program is ending.
  void Show(const std::string& text, const std::string& caption) override;

 private:
  MainLoop& loop_;
  GtkWindow* owner_ = nullptr;
};

}  // namespace daylimit
