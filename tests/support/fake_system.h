// The real files of this platform with a clock, a date and a shutdown tool
// the test sets and reads back. Nothing here can reach a real shutdown tool.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_system.h"
#include "window/components.h"

namespace daylimit::testing {

struct ShutdownRequest {
  void* owner;
  std::string warning;
};

class FakeSystem : public NativeSystem {
 public:
  FakeSystem();

  std::uint32_t UptimeMilliseconds() override { return uptime_milliseconds; }
  CalendarDate LocalDate() override { return date; }
  DateFormat ShortDateFormat() override { return format; }
  void ReplaceFileContents(const std::string& name, const std::string& bytes) override;
  void WriteInPlace(const std::string& name, const std::string& bytes) override;
  void RequestShutdown(void* owner_window, const std::string& warning) override;

  std::uint32_t uptime_milliseconds = 0;
  CalendarDate date{2024, 3, 5, 2};
  DateFormat format;  // "yyyy/M/d" with "/" unless a test says otherwise
  std::vector<ShutdownRequest> shutdowns;
  // What happened, in order: "write record.txt", "shutdown", and what the
  // fake form adds.
  std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
};

class FakeLabel : public Label {
 public:
  void SetCaption(const std::string& text) override { captions.push_back(text); }
  std::vector<std::string> captions;
};

class FakeTimer : public Timer {
 public:
  FakeTimer(std::string name, unsigned interval, std::function<void()> on_timer,
            std::shared_ptr<std::vector<std::string>> events)
      : name(std::move(name)), interval(interval), on_timer(std::move(on_timer)), events(std::move(events)) {}
  void SetEnabled(bool on) override {
    enabled = on;
    events->push_back(name + (on ? " on" : " off"));
  }
  bool Enabled() const override { return enabled; }
  // Fires the event as the system would: only while enabled. Exceptions
  // reach the test.
  void Fire() {
    if (enabled) on_timer();
  }

  std::string name;
  unsigned interval;
  std::function<void()> on_timer;
  std::shared_ptr<std::vector<std::string>> events;
  bool enabled = true;
};

class FakeFormHost : public FormHost {
 public:
  explicit FakeFormHost(std::shared_ptr<std::vector<std::string>> events) : events_(std::move(events)) {}
  std::unique_ptr<Label> CreateLabel() override;
  std::unique_ptr<Timer> CreateTimer(unsigned interval_ms, std::function<void()> on_timer) override;
  void HideApplicationFromTaskbar() override { events_->push_back("hide from taskbar"); }
  void* NativeHandle() const override { return const_cast<FakeFormHost*>(this); }

  FakeLabel* label = nullptr;
  std::vector<FakeTimer*> timers;

 private:
  std::shared_ptr<std::vector<std::string>> events_;
};

}  // namespace daylimit::testing
