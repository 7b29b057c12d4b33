// The status window: the usage state in its fields, the logic in its event
// handlers. A FormHost gives it its label and timers on each platform.
#pragma once

#include <memory>

#include "usage/system.h"
#include "usage/usage_state.h"
#include "window/components.h"

namespace daylimit {

class TForm1 {
 public:
  // Creates Label1, Timer1 and Timer2 in that order; both timers count from
  // here, before FormCreate runs.
  TForm1(FormHost& host, System& system);

  // Takes the program off the taskbar, then runs the start-up accounting.
  void FormCreate();
  // Every second: today's total, the status text, the limit.
  void Timer1Timer();
  // Every fifteen minutes: saves the total of the last tick.
  void Timer2Timer();

  UsageState Usage;
  std::unique_ptr<Label> Label1;
  std::unique_ptr<Timer> Timer1;
  std::unique_ptr<Timer> Timer2;

 private:
  void EnforceLimit();

  FormHost& host_;
  System& system_;
};

}  // namespace daylimit
