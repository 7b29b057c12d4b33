// A form timer on GLib: a timeout source on the main context that counts from
// the moment it is created or enabled, and runs its event through the
// application's error handler.
#pragma once

#include <glib.h>

#include <functional>

#include "window/application.h"
#include "window/components.h"

namespace daylimit {

class GlibTimer final : public Timer {
 public:
  GlibTimer(unsigned interval_ms, std::function<void()> on_timer, ErrorReporter& reporter);
  ~GlibTimer() override;
  GlibTimer(const GlibTimer&) = delete;
  GlibTimer& operator=(const GlibTimer&) = delete;

  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return source_ != nullptr; }

 private:
  static gboolean OnTimeout(gpointer self);
  void Start();
  void Stop();

  unsigned interval_ms_;
  std::function<void()> on_timer_;
  ErrorReporter& reporter_;
  GSource* source_ = nullptr;
};

}  // namespace daylimit
