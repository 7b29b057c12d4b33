// The real System of the platform the program is built for. The usage code
// sees only System; this class is implemented once per platform
// (posix/native_system_posix.cpp, win32/native_system_win32.cpp).
#pragma once

#include "usage/system.h"

namespace daylimit {

class NativeSystem : public System {
 public:
  std::uint32_t UptimeMilliseconds() override;
  CalendarDate LocalDate() override;
  DateFormat ShortDateFormat() override;
  bool FileExists(const std::string& name) override;
  std::unique_ptr<InputFile> OpenForReading(const std::string& name) override;
  void CreateEmptyFile(const std::string& name) override;
  void ReplaceFileContents(const std::string& name, const std::string& bytes) override;
  void WriteInPlace(const std::string& name, const std::string& bytes) override;
  void RequestShutdown(void* owner_window, const std::string& warning) override;
};

}  // namespace daylimit
