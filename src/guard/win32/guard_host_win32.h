// The guard's host on Windows: its log is the event log (its own source,
// daylimit-guard) and, in the foreground, standard error as well; its state
// folder is made for SYSTEM and the administrators alone; a stop is an
// event that the service's control handler or the console's sets.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "guard/guard.h"
#include "guard/guard_options.h"
#include "platform/win32/wide_text.h"

namespace daylimit::win32 {

class GuardHostWin32 : public GuardHost {
 public:
  GuardHostWin32(std::string state_folder, HANDLE stop, bool to_console);
  ~GuardHostWin32() override;
  GuardHostWin32(const GuardHostWin32&) = delete;
  GuardHostWin32& operator=(const GuardHostWin32&) = delete;

  void Info(const std::string& line) override { Write(EVENTLOG_INFORMATION_TYPE, line); }
  void Failure(const std::string& line) override { Write(EVENTLOG_ERROR_TYPE, line); }
  void MakeStateFolder() override;
  bool WaitForStop(std::uint32_t milliseconds) override;

 private:
  void Write(WORD type, const std::string& line);

  const WideText state_folder_;
  const HANDLE stop_;
  const bool to_console_;
  HANDLE event_source_;
  struct LocalMemory {
    void operator()(void* memory) const { ::LocalFree(memory); }
  };
  std::unique_ptr<void, LocalMemory> folder_security_;
};

// conf.dat and the state folder in the data folder the installer makes:
// %ProgramData%\daylimit\conf.dat and %ProgramData%\daylimit\guard.
GuardOptions DefaultGuardOptions();

// The guard with record.txt in the state folder, until stop is set.
void RunGuardUntil(const GuardOptions& options, HANDLE stop, bool to_console);

}  // namespace daylimit::win32
