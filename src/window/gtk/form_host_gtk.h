// Form1 on GTK 3: an undecorated top-level window at its designed place,
// kept off the taskbar and pager, that moves when dragged by any point and
// paints Label1 itself so that its text lands where it would on Windows.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "window/application.h"
#include "window/components.h"
#include "window/form_scaling.h"
#include "window/gtk/main_loop_gtk.h"

namespace daylimit {

class GtkFormHost final : public FormHost {
 public:
  // Makes the window, still hidden. Closing or destroying it ends the loop.
  GtkFormHost(const FormGeometry& geometry, ErrorReporter& reporter, MainLoop& loop);
  ~GtkFormHost() override;
  GtkFormHost(const GtkFormHost&) = delete;
  GtkFormHost& operator=(const GtkFormHost&) = delete;

  std::unique_ptr<Label> CreateLabel() override;
  std::unique_ptr<Timer> CreateTimer(unsigned interval_ms, std::function<void()> on_timer) override;
  void HideApplicationFromTaskbar() override;
  void* NativeHandle() const override { return window_; }

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // Shows the window and asks for it to be activated.
  void Show();

 private:
  class PaintedLabel;

  static gboolean OnDraw(GtkWidget* area, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget* area, GdkEventButton* event, gpointer self);
  static void OnDestroy(GtkWidget* window, gpointer self);

  FormGeometry geometry_;
  ErrorReporter& reporter_;
  MainLoop& loop_;
  GtkWidget* window_;
  GtkWidget* area_;
  GdkRGBA face_{};
  PaintedLabel* label_ = nullptr;
};

}  // namespace daylimit
