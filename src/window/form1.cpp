#include "window/form1.h"

#include "usage/usage_clock.h"
#include "window/form1_design.h"

namespace daylimit {

TForm1::TForm1(FormHost& host, System& system) : host_(host), system_(system) {
  Label1 = host_.CreateLabel();
  Timer1 = host_.CreateTimer(design::kTimer1Interval, [this] { Timer1Timer(); });
  Timer2 = host_.CreateTimer(design::kTimer2Interval, [this] { Timer2Timer(); });
}

void TForm1::FormCreate() {
  host_.HideApplicationFromTaskbar();
  StartUpAccounting(Usage, system_);
}

void TForm1::Timer1Timer() {
  CountToday(Usage, system_);
  // The text is set before the limit is read, so a bad limit still leaves
  // the running total on screen.
  Label1->SetCaption(StatusText(Usage.TotalSeconds));
  if (LimitReached(DailyLimit(Usage), Usage.TotalSeconds)) EnforceLimit();
}

void TForm1::Timer2Timer() { SaveTotal(Usage, system_); }

void TForm1::EnforceLimit() {
  // Timers first: a failed write below leaves the program idle, not retrying
  // the shutdown every second.
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  SaveTotal(Usage, system_);
  RequestShutdown(system_, host_.NativeHandle());
}

}  // namespace daylimit
