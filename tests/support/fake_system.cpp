/*
 * Records what is done to the system and the form in an event list, so that a test can check the
 * order of steps. File writes are logged and then carried out for real by NativeSystem, while a
 * shutdown is only recorded.
 */
#include "support/fake_system.h"

namespace daylimit::testing {

FakeSystem::FakeSystem() {
  format.short_date_pattern = "yyyy/M/d";
  format.date_separator = "/";
}

void FakeSystem::ReplaceFileContents(const std::string& name, const std::string& bytes) {
  events->push_back("write " + name);
  NativeSystem::ReplaceFileContents(name, bytes);
}

void FakeSystem::WriteInPlace(const std::string& name, const std::string& bytes) {
  events->push_back("write " + name);
  NativeSystem::WriteInPlace(name, bytes);
}

void FakeSystem::RequestShutdown(void* owner_window, const std::string& warning) {
  events->push_back("shutdown");
  shutdowns.push_back({owner_window, warning});
}

std::unique_ptr<Label> FakeFormHost::CreateLabel() {
  auto made = std::make_unique<FakeLabel>();
  // The caller owns the label; this raw pointer lets the test read it and is valid only while the
  // caller keeps it.
  label = made.get();
  events_->push_back("create Label1");
  return made;
}

std::unique_ptr<Timer> FakeFormHost::CreateTimer(unsigned interval_ms, std::function<void()> on_timer) {
  // Numbered from 1 in order of creation: with one timer already made, the next is Timer2.
  const std::string name = "Timer" + std::to_string(timers.size() + 1);
  auto made = std::make_unique<FakeTimer>(name, interval_ms, std::move(on_timer), events_);
  timers.push_back(made.get());
  events_->push_back("create " + name);
  return made;
}

}  // namespace daylimit::testing
