#include "window/gtk/timer_gtk.h"

#include <utility>

namespace daylimit {

GlibTimer::GlibTimer(unsigned interval_ms, std::function<void()> on_timer, ErrorReporter& reporter)
    : interval_ms_(interval_ms), on_timer_(std::move(on_timer)), reporter_(reporter) {
  Start();
}

GlibTimer::~GlibTimer() { Stop(); }

void GlibTimer::SetEnabled(bool enabled) {
  if (enabled == Enabled()) return;
  if (enabled) {
    Start();
  } else {
    Stop();
  }
}

void GlibTimer::Start() {
  source_ = g_timeout_source_new(interval_ms_);
  // A failed event leaves an error box open in a nested loop; the timer must
  // go on firing there, which GLib allows only to sources that may recurse.
  g_source_set_can_recurse(source_, TRUE);
  g_source_set_callback(source_, &GlibTimer::OnTimeout, this, nullptr);
  g_source_attach(source_, nullptr);
}

void GlibTimer::Stop() {
  if (!source_) return;
  // Safe from inside the timer's own event: GLib keeps the source alive until
  // its dispatch returns.
  g_source_destroy(source_);
  g_source_unref(source_);
  source_ = nullptr;
}

gboolean GlibTimer::OnTimeout(gpointer self) {
  auto* timer = static_cast<GlibTimer*>(self);
  timer->reporter_.Run(timer->on_timer_);
  return G_SOURCE_CONTINUE;
}

}  // namespace daylimit
