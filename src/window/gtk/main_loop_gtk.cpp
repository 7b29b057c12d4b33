#include "window/gtk/main_loop_gtk.h"

#include <glib-unix.h>

#include <csignal>

namespace daylimit {

MainLoop::MainLoop() {
  // The session's end reaches a desktop program as one of these signals. The
  // answer is always yes: the program just ends, as when its window closes.
  const int signals[] = {SIGTERM, SIGHUP, SIGINT};
  for (std::size_t i = 0; i < signal_sources_.size(); ++i) {
    signal_sources_[i] = g_unix_signal_add(signals[i], &MainLoop::OnSessionEnd, this);
  }
}

MainLoop::~MainLoop() {
  for (const guint source : signal_sources_) {
    if (source != 0) g_source_remove(source);
  }
}

void MainLoop::Run() {
  if (ending_) return;
  running_ = true;
  gtk_main();
  running_ = false;
}

void MainLoop::End() {
  if (ending_) return;
  ending_ = true;
  if (open_box_) gtk_dialog_response(open_box_, GTK_RESPONSE_NONE);
  // gtk_main_quit ends the outer loop even from a box's nested one; the
  // nested loop returns first, then the outer one.
  if (running_) gtk_main_quit();
}

gboolean MainLoop::OnSessionEnd(gpointer self) {
  static_cast<MainLoop*>(self)->End();
  return G_SOURCE_CONTINUE;
}

}  // namespace daylimit
